// The environment images of the core package, made by the build: an equirectangular Radiance image of a procedural
// cloudy sky, with a soft sun behind broken clouds, a blue zenith fading to a pale hazy horizon, and a dark ground.
// Directions map to pixels as the renderer reads them (u = 0.5 + atan2(x, -z) / 2 pi, v = acos(y) / pi). The same
// sky at every size, so the preview image is the reference one made smaller.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Imaging/Bitmap.h"

namespace lumatex::resources {

// Linear RGB radiance, 32-bit floats, width x height (twice as wide as high).
platform::imaging::BitmapPtr makeCloudySky(int width, int height);

// A Radiance ".hdr" file of a 3-channel float bitmap.
std::vector<std::uint8_t> encodeRadiance(const platform::imaging::Bitmap& bitmap);

} // namespace lumatex::resources
