/*
 * Builds the texel data of a texture's levels on the CPU: one function lays out the first level
 * from a bitmap, another makes the next smaller level from the one before. The first step either
 * copies the bitmap's bytes whole or widens them to four channels, and records the outcome in the
 * level's channels, kind and srgb fields. The halving step works from those fields, the size and
 * the texels alone, so it needs no bitmap. Encoded colour is averaged as light: sRGB bytes go
 * through two lookup tables, while 16-bit colour is already linear in the first level. Rows are
 * shared out to workers, each writing its own part of the output.
 */
#include "Platform/Render/TextureLevels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "Platform/Foundation/WorkerPool.h"

namespace platform::render::detail {

using imaging::Bitmap;
using imaging::ComponentType;

namespace {

// The sRGB decoding curve, straight near black and a power above. Both callers divide by the
// largest stored value first, so c lies from 0 to 1.
float srgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// The light of each encoded byte.
const std::array<float, 256>& linearOfByte() {
    // Built once, on the first call; the language guards a local static's initialisation, and
    // later calls just read it.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<std::size_t>(i)] = srgbToLinear(static_cast<float>(i) / 255.0f);
        return t;
    }();
    return table;
}

// The encoded byte of a light from 0 to 1, in steps finer than a fifth of a byte's anywhere on the curve.
constexpr int kLightSteps = 16384;
const std::array<std::uint8_t, kLightSteps + 1>& byteOfLinear() {
    static const std::array<std::uint8_t, kLightSteps + 1> table = [] {
        std::array<std::uint8_t, kLightSteps + 1> t{};
        // The loop includes kLightSteps itself, so full light has its own entry, the last. Light
        // 0.5 is entry 8192 and holds byte 188.
        for (int i = 0; i <= kLightSteps; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
                std::lround(std::clamp(linearToSrgb(static_cast<float>(i) / kLightSteps), 0.0f, 1.0f) * 255.0f));
        return t;
    }();
    return table;
}

std::uint8_t byteOfMean(float sum, float count) {
    // Rounds to nearest with halves going up: four values summing to 42 give 10.5, stored as 11.
    // The clamp keeps the cast within a byte.
    return static_cast<std::uint8_t>(std::lround(std::clamp(sum / count, 0.0f, 255.0f)));
}

// Rows of the bitmap in parallel: row(y, out) writes one level-0 row.
template <typename Row> void eachRow(const TexelLevel& level, Row row, std::size_t grain) {
    // Rows may run at the same time and in no set order, so row(y) must write nothing outside row
    // y. Callers hand on the level straight after this, so they rely on all rows being finished
    // when it returns.
    foundation::parallelFor(static_cast<std::size_t>(level.height), grain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y)
            row(static_cast<int>(y));
    });
}

// A level of the bitmap's size with room for its texels, which are the bitmap's own bytes when asIs.
TexelLevel sizedLevel(const Bitmap& bitmap, int channels, TexelKind kind, bool srgb, bool asIs) {
    TexelLevel level;
    level.width = bitmap.width();
    level.height = bitmap.height();
    level.channels = channels;
    level.kind = kind;
    level.srgb = srgb;
    // The size of a texel is asked of the level itself, so its fields have to be filled in before
    // this.
    level.texels.resize(static_cast<std::size_t>(level.width) * static_cast<std::size_t>(level.height) *
                        level.texelBytes());
    // One copy for the whole image: the caller may ask for it only when the bitmap has the same
    // channels and component size as the level, with its rows back to back.
    if (asIs) std::memcpy(level.texels.data(), bitmap.data(), level.texels.size());
    return level;
}

TexelLevel bytesLevel(const Bitmap& bitmap, bool encoded) {
    const int channels = bitmap.channels();
    // GL has no encoded grey, and no three-byte texel a software GL copies as it is.
    const bool expand = channels == 3 || (channels <= 2 && encoded);
    // Encoded bitmaps of one to three channels are widened, so a level marked srgb has four
    // channels; the averaging of later levels counts on alpha being the fourth.
    TexelLevel level = sizedLevel(bitmap, expand ? 4 : channels, TexelKind::unorm8, encoded, !expand);
    if (!expand) return level;
    const bool grey = channels <= 2, alpha = bitmap.hasAlpha();
    const auto ch = static_cast<std::size_t>(channels);
    const auto w = static_cast<std::size_t>(level.width);
    eachRow(
        level,
        [&](int y) {
            const std::uint8_t* p = bitmap.row(y);
            std::uint8_t* q = level.texels.data() + static_cast<std::size_t>(y) * w * 4;
            for (std::size_t x = 0; x < w; ++x, p += ch, q += 4) {
                q[0] = p[0];
                q[1] = grey ? p[0] : p[1];
                q[2] = grey ? p[0] : p[2];
                // Alpha is the last component of the source texel: p[1] for grey with alpha.
                // Without alpha the texel is opaque.
                q[3] = alpha ? p[ch - 1] : 255;
            }
        },
        64);
    return level;
}

TexelLevel wideLevel(const Bitmap& bitmap, bool encoded) {
    const int channels = bitmap.channels();
    const bool sixteen = bitmap.componentType() == ComponentType::UInt16;
    // 16-bit data goes up as it is stored; 16-bit colour is made linear (there is no 16-bit sRGB), floats are
    // floats.
    const bool asIs = sixteen && !encoded && channels != 3;
    // Halves have four channels whatever the source had, and srgb stays false because the values
    // are linear by the time they are stored. Three-channel 16-bit data also goes this way,
    // unlinearised.
    TexelLevel level =
        sizedLevel(bitmap, asIs ? channels : 4, asIs ? TexelKind::unorm16 : TexelKind::half, false, asIs);
    if (asIs) return level;
    const bool grey = channels <= 2, alpha = bitmap.hasAlpha(), linearise = encoded && sixteen;
    const auto ch = static_cast<std::size_t>(channels);
    const auto w = static_cast<std::size_t>(level.width);
    eachRow(
        level,
        [&](int y) {
            const std::uint8_t* row = bitmap.row(y);
            auto* out = reinterpret_cast<std::uint16_t*>(level.texels.data()) + static_cast<std::size_t>(y) * w * 4;
            for (std::size_t x = 0; x < w; ++x) {
                float v[4] = {0, 0, 0, 1};
                for (std::size_t c = 0; c < ch; ++c) {
                    if (sixteen) {
                        std::uint16_t u;
                        // Copied bytewise, so the row needs no particular alignment for the wider
                        // type.
                        std::memcpy(&u, row + (x * ch + c) * 2, 2);
                        v[c] = u / 65535.0f;
                    } else {
                        std::memcpy(&v[c], row + (x * ch + c) * 4, 4);
                    }
                }
                // Grey is spread over the three colours before linearising; for grey with alpha,
                // v[1] is the alpha and must not land in green.
                float q[4] = {v[0], grey ? v[0] : v[1], grey ? v[0] : v[2], alpha ? v[ch - 1] : 1.0f};
                if (linearise) {
                    for (int c = 0; c < 3; ++c)
                        q[c] = srgbToLinear(q[c]);
                }
                for (int c = 0; c < 4; ++c)
                    out[x * 4 + static_cast<std::size_t>(c)] = halfFromFloat(q[c]);
            }
        },
        16);
    return level;
}

// Each texel of `to` from the 2 x 2 texels of `from` at twice its position: read turns a stored value of channel c
// into what is averaged, write turns the sum of four back into a stored value.
template <typename Value, typename Read, typename Write>
void averageRows(const TexelLevel& from, TexelLevel& to, Read read, Write write) {
    const auto channels = static_cast<std::size_t>(from.channels);
    const auto* source = reinterpret_cast<const Value*>(from.texels.data());
    auto* target = reinterpret_cast<Value*>(to.texels.data());
    const auto fromWidth = static_cast<std::size_t>(from.width), toWidth = static_cast<std::size_t>(to.width);
    eachRow(
        to,
        [&](int y) {
            // Clamping matters when a side is already 1: a 4 x 1 level reads row 0 twice, so the
            // sum still has four terms and dividing by four holds. From a width of 5 the target is
            // 2 wide and reads columns 0 to 3.
            const auto y0 = static_cast<std::size_t>(std::min(2 * y, from.height - 1));
            const auto y1 = static_cast<std::size_t>(std::min(2 * y + 1, from.height - 1));
            const Value* r0 = source + y0 * fromWidth * channels;
            const Value* r1 = source + y1 * fromWidth * channels;
            Value* out = target + static_cast<std::size_t>(y) * toWidth * channels;
            for (std::size_t x = 0; x < toWidth; ++x) {
                const std::size_t x0 = std::min(2 * x, fromWidth - 1) * channels;
                const std::size_t x1 = std::min(2 * x + 1, fromWidth - 1) * channels;
                for (std::size_t c = 0; c < channels; ++c) {
                    const float sum =
                        read(r0[x0 + c], c) + read(r0[x1 + c], c) + read(r1[x0 + c], c) + read(r1[x1 + c], c);
                    out[x * channels + c] = write(sum, c);
                }
            }
        },
        32);
}

} // namespace

// Works on the float's bits: the sign is set aside, and the magnitudes, which order like integers,
// are sorted into infinity or NaN, too large, subnormal and normal.
std::uint16_t halfFromFloat(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) // infinity or NaN
        return static_cast<std::uint16_t>(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
    // 0x477ff000 is 65520, halfway between 65504 and the next step, 65536; the tie goes to even,
    // which is infinity.
    if (magnitude >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u); // rounds beyond 65504
    if (magnitude < 0x38800000u) {
        // A subnormal half (or zero): the value in units of 2^-24, rounded to nearest even.
        const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f;
        // Below 2^-14 the scaled value is under 1024. If it rounds up to 1024, the bits are 0x400,
        // the smallest normal half, so the carry needs no special case.
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(std::nearbyint(scaled)));
    }
    // Rebias the exponent and round the 13 dropped mantissa bits to nearest even.
    const std::uint32_t rebased = magnitude - 0x38000000u;
    // Adding 0x0fff carries only when the dropped bits exceed half; the extra 1 for an odd last
    // kept bit tips an exact half upwards too. A carry out of the mantissa raises the exponent, as
    // it should.
    const std::uint32_t rounded = rebased + 0x0fffu + ((rebased >> 13) & 1u);
    return static_cast<std::uint16_t>(sign | (rounded >> 13));
}

float floatFromHalf(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1fu, mantissa = bits & 0x3ffu;
    if (exponent == 0) {
        const float value = static_cast<float>(mantissa) / 16777216.0f;
        // Negating keeps the sign of zero, which a test on the value would lose.
        return sign ? -value : value;
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    // 112 is the difference of the exponent biases, 127 - 15: 0x3c00 has exponent 15, which
    // becomes 127, giving 1.0.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

TexelLevel baseTexelLevel(const Bitmap& bitmap, bool encoded) {
    return bitmap.componentType() == ComponentType::UInt8 ? bytesLevel(bitmap, encoded) : wideLevel(bitmap, encoded);
}

// A 1 x 1 level yields another 1 x 1 level, so the caller has to count the levels and stop. The
// result has texels of its own; the source is left unchanged.
TexelLevel nextTexelLevel(const TexelLevel& level) {
    TexelLevel next;
    // Halves round down but stay at least 1: 5 x 3 is followed by 2 x 1, then 1 x 1.
    next.width = std::max(1, level.width / 2);
    next.height = std::max(1, level.height / 2);
    next.channels = level.channels;
    next.kind = level.kind;
    next.srgb = level.srgb;
    next.texels.resize(static_cast<std::size_t>(next.width) * static_cast<std::size_t>(next.height) *
                       next.texelBytes());
    switch (level.kind) {
    case TexelKind::unorm8:
        if (level.srgb) {
            // Alpha (the fourth channel) is not encoded.
            const auto& light = linearOfByte();
            // Both tables are fetched before the rows start, so the workers only index them.
            const auto& encode = byteOfLinear();
            averageRows<std::uint8_t>(
                level, next, [&](std::uint8_t v, std::size_t c) { return c == 3 ? float(v) : light[v]; },
                [&](float sum, std::size_t c) {
                    if (c == 3) return byteOfMean(sum, 4);
                    // Two black and two white texels average to light 0.5, step 8192, byte 188,
                    // where averaging the bytes would give 128. The clamp keeps the step within
                    // the table.
                    const auto step = std::lround(std::clamp(sum / 4, 0.0f, 1.0f) * kLightSteps);
                    return encode[static_cast<std::size_t>(step)];
                });
        } else {
            averageRows<std::uint8_t>(
                level, next, [](std::uint8_t v, std::size_t) { return float(v); },
                [](float sum, std::size_t) { return byteOfMean(sum, 4); });
        }
        break;
    case TexelKind::unorm16:
        averageRows<std::uint16_t>(
            level, next, [](std::uint16_t v, std::size_t) { return float(v); },
            [](float sum, std::size_t) {
                // Four times 65535 is 262140, which a float holds exactly, so the sum loses
                // nothing before it is rounded.
                return static_cast<std::uint16_t>(std::lround(std::clamp(sum / 4, 0.0f, 65535.0f)));
            });
        break;
    case TexelKind::half:
        // Values are stored as half bits, so they are summed as floats: four texels of 65504 add
        // up without overflowing and average back to 65504.
        averageRows<std::uint16_t>(
            level, next, [](std::uint16_t v, std::size_t) { return floatFromHalf(v); },
            [](float sum, std::size_t) { return halfFromFloat(sum / 4); });
        break;
    }
    return next;
}

} // namespace platform::render::detail
