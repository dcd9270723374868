// Codec internals (platform::imaging::detail): helpers shared by the encoders.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/ImageCodec.h"

namespace platform::imaging::detail {

[[noreturn]] void throwEncoding(const char* format, const std::string& reason);

// The colour or grey channels as 8-bit values without alpha: 1 channel for 1 or 2, 3 for 3 or 4.
BitmapPtr opaqueEightBit(const Bitmap& bitmap);

} // namespace platform::imaging::detail
