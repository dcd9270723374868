// Interleaves 8-bit single-channel planes into one colour image, as glTF packs several material maps into the
// channels of one texture. A plane's row length is its byte count divided by the height, so rows may be padded; the
// samples are kept as they are (they are material data, not colours).
#pragma once

#include <cstdint>
#include <span>

#include "Platform/Imaging/Bitmap.h"

namespace surfkit {

using PlaneBytes = std::span<const std::uint8_t>;

// An 8-bit RGB bitmap of width x height from the red, green and blue planes; null when the size is empty or a plane
// holds fewer than height rows of width bytes.
platform::imaging::BitmapPtr packedImage(int width, int height, PlaneBytes red, PlaneBytes green, PlaneBytes blue);
// The same with a fourth, alpha plane: 8-bit RGBA, alpha not premultiplied.
platform::imaging::BitmapPtr packedImage(int width, int height, PlaneBytes red, PlaneBytes green, PlaneBytes blue,
                                         PlaneBytes alpha);

} // namespace surfkit
