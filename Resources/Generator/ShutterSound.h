// The camera shutter click the 3D view plays when its camera position is saved: a WAV file (16-bit mono PCM,
// 44.1 kHz) of two short decaying bursts of noise, the shutter opening and closing. The same bytes on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace lumatex::resources {

std::vector<std::uint8_t> makeShutterSound();

} // namespace lumatex::resources
