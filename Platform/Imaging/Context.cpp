#include "Platform/Imaging/Context.h"

#include "Platform/Imaging/Avx2.h"
#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/Evaluation.h"

#include <algorithm>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::imaging {

struct Context::Layout {
    int channels;
    ComponentType type;
};

namespace {

using Layout = Context::Layout;
using detail::lumaB;
using detail::lumaG;
using detail::lumaR;

// Branch-free; NaN becomes 0.
inline float clamp01(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}
// Through int, which the vectoriser turns into packed conversions (a direct float to uint8_t cast stays scalar).
inline std::uint8_t to8(float v) {
    return std::uint8_t(int(clamp01(v) * 255.0f + 0.5f));
}
inline std::uint16_t to16(float v) {
    return std::uint16_t(int(clamp01(v) * 65535.0f + 0.5f));
}

// Bitmaps from this size up are far larger than the caches: their rows are written with streaming stores, which
// skip reading each line of the bitmap in before it is written over and leave the caches to the render's strips.
constexpr std::size_t streamedBytes = std::size_t(16) << 20;

// Values of `size` bytes before the first one at a 32-byte boundary of dst, within count (all of them when no
// value starts at one).
inline std::size_t valuesBeforeAligned(const std::uint8_t* dst, std::size_t size, std::size_t count) {
    const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(dst) & 31;
    if (misaligned == 0) return 0;
    if (misaligned % size != 0) return count;
    return std::min(count, (32 - misaligned) / size);
}

#if defined(__SSE2__)
inline void store16(std::uint8_t* dst, __m128i v, bool stream) {
    if (stream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}
#endif

#if defined(LUMATEX_AVX2)
// The conversions below in eight lanes, with the same operations; each does whole groups from i and returns where
// it stopped. Streamed stores need dst + i at a 32-byte boundary.
LUMATEX_TARGET_AVX2 inline __m256i levelsAvx2(const float* p, __m256 scale) {
    const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(p), _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, scale), _mm256_set1_ps(0.5f)));
}

LUMATEX_TARGET_AVX2 inline void store32(std::uint8_t* dst, __m256i v, bool stream) {
    if (stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
}

LUMATEX_TARGET_AVX2 std::size_t convert8Avx2(const float* src, std::uint8_t* dst, std::size_t i, std::size_t count,
                                             bool stream) {
    const __m256 scale = _mm256_set1_ps(255.0f);
    // The packs work within 128-bit halves: the dwords come out as a0-3 b0-3 c0-3 d0-3 a4-7 b4-7 c4-7 d4-7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 32 <= count; i += 32) {
        const __m256i ab = _mm256_packs_epi32(levelsAvx2(src + i, scale), levelsAvx2(src + i + 8, scale));
        const __m256i cd = _mm256_packs_epi32(levelsAvx2(src + i + 16, scale), levelsAvx2(src + i + 24, scale));
        store32(dst + i, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order), stream);
    }
    return i;
}

LUMATEX_TARGET_AVX2 std::size_t convert16Avx2(const float* src, std::uint8_t* dst, std::size_t i, std::size_t count,
                                              bool stream) {
    const __m256 scale = _mm256_set1_ps(65535.0f);
    const __m256i offset = _mm256_set1_epi32(32768), back = _mm256_set1_epi16(std::int16_t(-32768));
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_sub_epi32(levelsAvx2(src + i, scale), offset);
        const __m256i b = _mm256_sub_epi32(levelsAvx2(src + i + 8, scale), offset);
        const __m256i words = _mm256_xor_si256(_mm256_packs_epi32(a, b), back); // a0-3 b0-3 a4-7 b4-7
        store32(dst + 2 * i, _mm256_permute4x64_epi64(words, _MM_SHUFFLE(3, 1, 2, 0)), stream);
    }
    return i;
}
#endif

// The output pass of most renders. gcc keeps the clamped conversion scalar (NaN rules), so on x86-64 it is
// written out with SSE2, which every such processor has; the result is the same as to8's. `stream` writes the
// aligned part with streaming stores; the caller fences them (_mm_sfence) before anyone else reads them.
void convert8(const float* __restrict src, std::uint8_t* __restrict dst, std::size_t count, bool stream) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (stream)
        for (const std::size_t head = valuesBeforeAligned(dst, 1, count); i < head; ++i)
            dst[i] = to8(src[i]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f),
                 half = _mm_set1_ps(0.5f);
    auto convert = [&](const float* p) {
        // max(v, 0) gives 0 for NaN, as clamp01 does.
        __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    };
#if defined(LUMATEX_AVX2)
    if (detail::haveAvx2()) i = convert8Avx2(src, dst, i, count, stream);
#endif
    for (; i + 16 <= count; i += 16) {
        __m128i a = _mm_packs_epi32(convert(src + i), convert(src + i + 4));
        __m128i b = _mm_packs_epi32(convert(src + i + 8), convert(src + i + 12));
        store16(dst + i, _mm_packus_epi16(a, b), stream);
    }
#else
    (void)stream;
#endif
    for (; i < count; ++i)
        dst[i] = to8(src[i]);
}

// The same for 16-bit output (height and normal maps). SSE2 packs only to signed 16 bits, so the values are
// packed 32768 lower and moved back; the result is to16's.
void convert16(const float* __restrict src, std::uint8_t* __restrict dst, std::size_t count, bool stream) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (stream) {
        for (const std::size_t head = valuesBeforeAligned(dst, 2, count); i < head; ++i) {
            const std::uint16_t v = to16(src[i]);
            std::memcpy(dst + 2 * i, &v, 2);
        }
        stream = (reinterpret_cast<std::uintptr_t>(dst + 2 * i) & 31) == 0;
    }
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(65535.0f),
                 half = _mm_set1_ps(0.5f);
    const __m128i offset = _mm_set1_epi32(32768), back = _mm_set1_epi16(std::int16_t(-32768));
    auto convert = [&](const float* p) {
        __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one);
        return _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half)), offset);
    };
#if defined(LUMATEX_AVX2)
    if (detail::haveAvx2()) i = convert16Avx2(src, dst, i, count, stream);
#endif
    for (; i + 8 <= count; i += 8) {
        __m128i words = _mm_xor_si128(_mm_packs_epi32(convert(src + i), convert(src + i + 4)), back);
        store16(dst + 2 * i, words, stream);
    }
#else
    (void)stream;
#endif
    for (; i < count; ++i) {
        const std::uint16_t v = to16(src[i]);
        std::memcpy(dst + 2 * i, &v, 2);
    }
}

Layout layoutOf(PixelFormat format) {
    switch (format) {
    case PixelFormat::RGBA8:
        return {4, ComponentType::UInt8};
    case PixelFormat::LA8:
        return {2, ComponentType::UInt8};
    case PixelFormat::L8:
        return {1, ComponentType::UInt8};
    case PixelFormat::RGBA16:
        return {4, ComponentType::UInt16};
    case PixelFormat::LA16:
        return {2, ComponentType::UInt16};
    case PixelFormat::L16:
        return {1, ComponentType::UInt16};
    case PixelFormat::RGBAf:
        return {4, ComponentType::Float32};
    case PixelFormat::Lf:
        return {1, ComponentType::Float32};
    }
    return {4, ComponentType::UInt8};
}

// Writes one buffer row into one bitmap row.
void writeRow(const float* src, int sourceChannels, int width, const Layout& layout, std::uint8_t* dst) {
    float px[4];
    for (int x = 0; x < width; ++x) {
        const float* s = src + std::size_t(x) * std::size_t(sourceChannels);
        if (sourceChannels == 1) {
            px[0] = px[1] = px[2] = s[0];
            px[3] = 1.0f;
        } else {
            px[0] = s[0], px[1] = s[1], px[2] = s[2], px[3] = s[3];
        }
        float out[4];
        int n = layout.channels;
        if (n == 4) {
            std::memcpy(out, px, sizeof out);
        } else {
            out[0] = sourceChannels == 1 ? px[0] : lumaR * px[0] + lumaG * px[1] + lumaB * px[2];
            out[1] = px[3];
        }
        for (int c = 0; c < n; ++c) {
            switch (layout.type) {
            case ComponentType::UInt8:
                dst[std::size_t(x * n + c)] = to8(out[c]);
                break;
            case ComponentType::UInt16: {
                std::uint16_t v = to16(out[c]);
                std::memcpy(dst + 2 * std::size_t(x * n + c), &v, 2);
                break;
            }
            case ComponentType::Float32:
                std::memcpy(dst + 4 * std::size_t(x * n + c), &out[c], 4);
                break;
            }
        }
    }
}

} // namespace

namespace detail {

void convertTo8(const float* src, std::uint8_t* dst, std::size_t count) {
    convert8(src, dst, count, false);
}

} // namespace detail

BitmapPtr Context::render(const ImagePtr& image, const Rect& rect, PixelFormat format, ColorModel colorModel) const {
    if (!image || rect.isInfinite() || rect.isEmpty()) return nullptr;
    IRect area = IRect::covering(rect);
    if (area.empty() || area.isInfinite()) return nullptr;
    Layout layout = layoutOf(format);
    // Failures (memory for a huge area, above all) give no image rather than an exception.
    try {
        return renderArea(image, area, layout, colorModel, options_.stripRows);
    } catch (const std::exception&) {
        return nullptr;
    }
}

BitmapPtr Context::renderArea(const ImagePtr& image, const IRect& area, const Layout& layout, ColorModel colorModel,
                              int stripRows) {
    BitmapBuffer bitmap(area.width(), area.height(), layout.channels, layout.type, colorModel);
    detail::RenderState state(image.get(), area, stripRows);
    // RGBA8 strips inside the image go straight into the bitmap where the image can write them so.
    std::function<bool(detail::EvalScope&, const IRect&)> direct;
    if (layout.type == ComponentType::UInt8 && layout.channels == 4 && image->channels() == 4) {
        direct = [&](detail::EvalScope& scope, const IRect& strip) {
            if (!image->pixelExtent().contains(strip) || scope.materialised(image.get())) return false;
            return image->writeRGBA8(scope, strip, bitmap.row(area.y1 - 1 - strip.y0),
                                     -std::ptrdiff_t(bitmap.bytesPerRow()));
        };
    }
    const bool stream = bitmap.byteCount() >= streamedBytes;
    state.runStrips(
        [&](const detail::Buffer& strip) {
            for (int y = strip.rect.y0; y < strip.rect.y1; ++y) {
                const float* src = strip.row(y);
                std::uint8_t* dst = bitmap.row(area.y1 - 1 - y);
                if (layout.type == ComponentType::UInt8 && layout.channels == strip.channels) {
                    convert8(src, dst, std::size_t(area.width()) * std::size_t(strip.channels), stream);
                } else if (layout.type == ComponentType::UInt16 && layout.channels == strip.channels) {
                    convert16(src, dst, std::size_t(area.width()) * std::size_t(strip.channels), stream);
                } else if (layout.channels == 2 && layout.type == ComponentType::UInt8 && strip.channels == 1) {
                    for (int x = 0; x < area.width(); ++x)
                        dst[2 * x] = to8(src[x]), dst[2 * x + 1] = 255;
                } else {
                    writeRow(src, strip.channels, area.width(), layout, dst);
                }
            }
#if defined(__SSE2__)
            if (stream) _mm_sfence(); // the strip's streamed rows are visible before the render reports done
#endif
        },
        direct);
    return bitmap.finish();
}

BitmapPtr Context::render(const ImagePtr& image, PixelFormat format, ColorModel colorModel) const {
    if (!image) return nullptr;
    return render(image, image->extent(), format, colorModel);
}

} // namespace platform::imaging
