// Engine internals of the renderer (namespace detail): the texels a texture is made of, level 0 from a bitmap and
// each smaller mipmap level from the one above it, made on the CPU in parallel rows. A software GL makes mipmaps
// on the thread that asks for them, compiling a blit program for every texel format on first use; made here, a map
// goes up as plain copies of its levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Imaging/Bitmap.h"

namespace platform::render::detail {

// How texel values are stored: 8-bit and 16-bit normalised integers, or half floats.
enum class TexelKind { unorm8, unorm16, half };

struct TexelLevel {
    int width = 0, height = 0;
    int channels = 4; // 1, 2 or 4
    TexelKind kind = TexelKind::unorm8;
    // Colour encoded as sRGB (8-bit only): levels average the light, not the encoded values.
    bool srgb = false;
    std::vector<std::uint8_t> texels; // rows bottom to top as GL counts them, which is the bitmap's top row first

    std::size_t texelBytes() const { return static_cast<std::size_t>(channels) * (kind == TexelKind::unorm8 ? 1 : 2); }
};

// Level 0 of a bitmap's texture. encoded: the bitmap's colour is read as sRGB-encoded colour (a colour slot).
// 8-bit bitmaps keep their one or two channels (the texture's swizzle makes them grey and alpha) and their four;
// three become four with alpha 1, and encoded grey becomes encoded RGBA (GL has no encoded grey). 16-bit data keeps
// its channels the same way; 16-bit colour is made linear into half floats, as GL has no 16-bit sRGB; float
// bitmaps become half floats, RGBA.
TexelLevel baseTexelLevel(const imaging::Bitmap& bitmap, bool encoded);

// The next mipmap level: half the size in each direction, rounded down (at least 1), each texel the mean of the
// 2 x 2 texels from twice its position (a level one texel across takes its one column or row twice), sRGB colour
// averaged as linear light.
TexelLevel nextTexelLevel(const TexelLevel& level);

// IEEE half-float bits of a float (rounded to nearest even; beyond the range infinity), and back.
std::uint16_t halfFromFloat(float value);
float floatFromHalf(std::uint16_t bits);

} // namespace platform::render::detail
