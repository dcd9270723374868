// Point filters: chains of them collapse into one node and run as one pass per strip, with runs of per-channel
// steps folded into one lookup table. Their formulas are stated in BuiltInFilters.h.
#include "Platform/Imaging/Avx2.h"
#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/ImageNodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::imaging {
namespace detail {

namespace {

constexpr int lutSteps = 4096;

#if defined(LUMATEX_AVX2)
// The eight-lane steps are small; kept in their callers' loops, their registers are not spilled between them.
#define LUMATEX_ALWAYS_INLINE __attribute__((always_inline))

// The eight-lane forms of the loops below: each does whole groups of eight and returns how many values it did.
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline __m256 levelOfLowByte(__m256i v) {
    return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xff))), _mm256_set1_ps(255.0f));
}

LUMATEX_TARGET_AVX2 int tonalOfRGBA8Avx2(const std::uint8_t* p, float* o, int n) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 wr = _mm256_set1_ps(lumaR), wg = _mm256_set1_ps(lumaG), wb = _mm256_set1_ps(lumaB);
    const __m256 c75 = _mm256_set1_ps(0.75f), c5 = _mm256_set1_ps(0.5f);
    int x = 0;
    for (; x + 8 <= n; x += 8, p += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wr, levelOfLowByte(v)),
                                               _mm256_mul_ps(wg, levelOfLowByte(_mm256_srli_epi32(v, 8)))),
                                 _mm256_mul_ps(wb, levelOfLowByte(_mm256_srli_epi32(v, 16))));
        y = _mm256_min_ps(_mm256_max_ps(y, zero), one);
        __m256 tone = _mm256_mul_ps(y, _mm256_add_ps(c75, _mm256_mul_ps(y, _mm256_sub_ps(c75, _mm256_mul_ps(c5, y)))));
        _mm256_storeu_ps(o + x, tone);
    }
    return x;
}

// softLight (below) in eight lanes, with its operations in its order (the selections as products by 0 or 1).
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline __m256 softLight8(__m256 cb, __m256 cs) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    const __m256 c16 = _mm256_set1_ps(16.0f), c12 = _mm256_set1_ps(12.0f), c4 = _mm256_set1_ps(4.0f);
    const __m256 quarter = _mm256_set1_ps(0.25f), half = _mm256_set1_ps(0.5f);
    __m256 darker = _mm256_sub_ps(
        cb, _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(two, cs)), cb), _mm256_sub_ps(one, cb)));
    __m256 poly = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(c16, cb), c12), cb), c4), cb);
    __m256 root = _mm256_sqrt_ps(_mm256_andnot_ps(_mm256_cmp_ps(cb, zero, _CMP_LT_OQ), cb));
    __m256 d = _mm256_add_ps(
        poly, _mm256_mul_ps(_mm256_and_ps(_mm256_cmp_ps(cb, quarter, _CMP_GT_OQ), one), _mm256_sub_ps(root, poly)));
    __m256 lighter = _mm256_add_ps(cb, _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(two, cs), one), _mm256_sub_ps(d, cb)));
    return _mm256_add_ps(
        darker, _mm256_mul_ps(_mm256_and_ps(_mm256_cmp_ps(cs, half, _CMP_GT_OQ), one), _mm256_sub_ps(lighter, darker)));
}

LUMATEX_TARGET_AVX2 std::size_t softLightGreyAvx2(float* b, const float* s, std::size_t n) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = softLight8(_mm256_loadu_ps(b + i), _mm256_loadu_ps(s + i));
        _mm256_storeu_ps(b + i, _mm256_min_ps(_mm256_max_ps(v, zero), one));
    }
    return i;
}

LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline __m256 clamp01x8(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// Lut::operator() in eight lanes, one 8-byte load a lane for the (value, step) pair. The indices leave the vector
// two at a time, as 64-bit words split in general registers, and the pairs are read as doubles: fewer lane
// extractions and shuffles than one index and one half at a time, the bottleneck of this loop.
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline __m256 lookup8(const float* table, __m256 v) {
    const __m256 t = _mm256_mul_ps(clamp01x8(v), _mm256_set1_ps(float(lutSteps)));
    const __m256i k = _mm256_cvttps_epi32(t);
    const __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(k));
    const __m128i k03 = _mm256_castsi256_si128(k), k47 = _mm256_extracti128_si256(k, 1);
    const auto k01 = std::uint64_t(_mm_cvtsi128_si64(k03)), k23 = std::uint64_t(_mm_extract_epi64(k03, 1));
    const auto k45 = std::uint64_t(_mm_cvtsi128_si64(k47)), k67 = std::uint64_t(_mm_extract_epi64(k47, 1));
    // The indices are within the table (the values are clamped first), so they are not negative.
    const double* pairs = reinterpret_cast<const double*>(table);
    auto two = [pairs](std::uint64_t ab) {
        return _mm_loadh_pd(_mm_load_sd(pairs + std::uint32_t(ab)), pairs + (ab >> 32));
    };
    // Lanes 0, 1, 4, 5 and 2, 3, 6, 7, so that the in-lane shuffles below give the values and steps in order.
    const __m256 low = _mm256_castpd_ps(_mm256_set_m128d(two(k45), two(k01)));
    const __m256 high = _mm256_castpd_ps(_mm256_set_m128d(two(k67), two(k23)));
    const __m256 value = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 step = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(value, _mm256_mul_ps(f, step));
}

LUMATEX_TARGET_AVX2 std::size_t lutAvx2(const float* table, const float* from, float* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(p + i, lookup8(table, _mm256_loadu_ps(from + i)));
    return i;
}
#endif

#if defined(__SSE2__)
// The first three lanes of colour with the fourth of alpha: an RGBA pixel's colour put beside its alpha.
inline __m128 withAlphaOf(__m128 alpha, __m128 colour) {
    const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return _mm_or_ps(_mm_and_ps(alphaLane, alpha), _mm_andnot_ps(alphaLane, colour));
}
#endif

// Branch-free; NaN becomes 0.
inline float clamp01(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}

struct Lut {
    // Pairs (value, step to the next value) for each of lutSteps + 1 points, so a lookup reads one pair.
    std::vector<float> table;
    explicit Lut(const std::function<float(float)>& f) : table(2 * (lutSteps + 1)) {
        std::vector<float> values(lutSteps + 2);
        for (int i = 0; i <= lutSteps; ++i)
            values[std::size_t(i)] = f(float(i) / float(lutSteps));
        values[lutSteps + 1] = values[lutSteps];
        for (std::size_t i = 0; i <= std::size_t(lutSteps); ++i) {
            table[2 * i] = values[i];
            table[2 * i + 1] = values[i + 1] - values[i];
        }
    }
    inline float operator()(float v) const {
        float t = clamp01(v) * float(lutSteps);
        int i = int(t);
        float f = t - float(i);
        const float* p = table.data() + 2 * i;
        return p[0] + f * p[1];
    }
    // The lookup over n contiguous values in place, four at a time where SSE2 is there; the same arithmetic as
    // operator() in the same order, so the results are identical.
    void applyInPlace(float* p, std::size_t n) const { apply(p, p, n); }
    // The lookup of n contiguous values `from` into p, the same place or one that does not overlap it.
    void apply(const float* from, float* p, std::size_t n) const {
        std::size_t i = 0;
#if defined(LUMATEX_AVX2)
        if (haveAvx2()) i = lutAvx2(table.data(), from, p, n);
#endif
#if defined(__SSE2__)
        const float* base = table.data();
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), steps = _mm_set1_ps(float(lutSteps));
        alignas(16) std::int32_t index[4];
        for (; i + 4 <= n; i += 4) {
            __m128 t = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(from + i), zero), one), steps);
            __m128i k = _mm_cvttps_epi32(t);
            __m128 f = _mm_sub_ps(t, _mm_cvtepi32_ps(k));
            _mm_store_si128(reinterpret_cast<__m128i*>(index), k);
            // Each pair (value, step) is one 8-byte load; two shuffles split them into values and steps.
            auto pair = [&](int lane) {
                return _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(base + 2 * index[lane]));
            };
            __m128 ab = _mm_movelh_ps(pair(0), pair(1)), cd = _mm_movelh_ps(pair(2), pair(3));
            __m128 value = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
            __m128 step = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(p + i, _mm_add_ps(value, _mm_mul_ps(f, step)));
        }
#endif
        for (; i < n; ++i)
            p[i] = (*this)(from[i]);
    }
    // The lookup of the colour channels of n RGBA pixels in place, alpha kept. All but the last pixel go four
    // lanes a pixel where SSE2 is there (the alpha lane is looked up too, its index within the table, and then
    // put back), with operator()'s arithmetic, so the results are identical; the last (and so a single) pixel
    // takes the plain form.
    void applyToColour(float* p, std::size_t n) const {
        std::size_t i = 0;
#if defined(__SSE2__)
        const float* base = table.data();
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), steps = _mm_set1_ps(float(lutSteps));
        alignas(16) std::int32_t index[4];
        for (; i + 2 <= n; ++i, p += 4) {
            const __m128 v = _mm_loadu_ps(p);
            __m128 t = _mm_mul_ps(_mm_min_ps(_mm_max_ps(v, zero), one), steps);
            __m128i k = _mm_cvttps_epi32(t);
            __m128 f = _mm_sub_ps(t, _mm_cvtepi32_ps(k));
            _mm_store_si128(reinterpret_cast<__m128i*>(index), k);
            auto pair = [&](int lane) {
                return _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(base + 2 * index[lane]));
            };
            __m128 ab = _mm_movelh_ps(pair(0), pair(1)), cd = _mm_movelh_ps(pair(2), zero);
            __m128 value = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
            __m128 step = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
            __m128 out = _mm_add_ps(value, _mm_mul_ps(f, step));
            _mm_storeu_ps(p, withAlphaOf(v, out));
        }
#endif
        for (; i < n; ++i, p += 4) {
            p[0] = (*this)(p[0]);
            p[1] = (*this)(p[1]);
            p[2] = (*this)(p[2]);
        }
    }
};

// The tonal effect's tone of a grey: a polynomial, cheaper evaluated as it is than through a table.
inline float tonalTone(float y) {
    y = clamp01(y);
    return y * (0.75f + y * (0.75f - 0.5f * y));
}

// The tonal grey of 8-bit pixels, tonalTone(lumaR r + lumaG g + lumaB b) with each level k read as k / 255.
// Four RGBA pixels at a time where SSE2 is there; the division, products and sums are those of the tables the
// scalar tail reads, in the same order, so every result is identical.
struct TonalOfBytes {
    std::array<float, 256> r, g, b;
    TonalOfBytes() {
        for (int k = 0; k < 256; ++k) {
            r[std::size_t(k)] = lumaR * (float(k) / 255.0f);
            g[std::size_t(k)] = lumaG * (float(k) / 255.0f);
            b[std::size_t(k)] = lumaB * (float(k) / 255.0f);
        }
    }
    void operator()(const std::uint8_t* p, int channels, float* o, int n) const {
        int x = 0;
#if defined(LUMATEX_AVX2)
        if (channels == 4 && haveAvx2()) {
            x = tonalOfRGBA8Avx2(p, o, n);
            p += 4 * std::size_t(x);
        }
#endif
#if defined(__SSE2__)
        if (channels == 4) {
            const __m128i low = _mm_set1_epi32(0xff);
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), levels = _mm_set1_ps(255.0f);
            const __m128 wr = _mm_set1_ps(lumaR), wg = _mm_set1_ps(lumaG), wb = _mm_set1_ps(lumaB);
            const __m128 c75 = _mm_set1_ps(0.75f), c5 = _mm_set1_ps(0.5f);
            auto level = [&](__m128i v) { return _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(v, low)), levels); };
            for (; x + 4 <= n; x += 4, p += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wr, level(v)), _mm_mul_ps(wg, level(_mm_srli_epi32(v, 8)))),
                                      _mm_mul_ps(wb, level(_mm_srli_epi32(v, 16))));
                y = _mm_min_ps(_mm_max_ps(y, zero), one);
                __m128 tone = _mm_mul_ps(y, _mm_add_ps(c75, _mm_mul_ps(y, _mm_sub_ps(c75, _mm_mul_ps(c5, y)))));
                _mm_storeu_ps(o + x, tone);
            }
        }
#endif
        for (; x < n; ++x, p += channels)
            o[x] = tonalTone(r[p[0]] + g[p[1]] + b[p[2]]);
    }
};

const TonalOfBytes& tonalOfBytes() {
    static const TonalOfBytes tables;
    return tables;
}

struct CompiledOp {
    enum class Kind { lut, lumaLut, lumaToGrey, lumaDelta, saturation, matrix3, colorMatrix, expand };
    Kind kind;
    std::shared_ptr<const Lut> lut;
    std::array<float, 20> m{};
    float amount = 1;
    // lut: the (brightness, contrast) of each step when all its steps are brightness and contrast, so the table's
    // entries can be computed in place of read; else empty.
    std::vector<std::array<float, 2>> brightnessContrast;
};

// A point chain over 8-bit pixels, run eight pixels at a time with every step in registers: the pixels are read
// straight from the bitmap's bytes, each step's arithmetic is that of its scalar form in the same order, and the
// result is written once. Lanes are pixels (one register a channel), so a row's last few pixels go through the same
// code from a padded copy and every result is identical to the step-by-step one.
struct FusedChain {
    int sourceChannels = 4;          // of the 8-bit bitmap: 1, 3 or 4
    const CompiledOp* ops = nullptr; // colour steps only (lut, saturation, matrix3, colorMatrix)
    std::size_t count = 0;
    const float* levels = nullptr; // or null: a first per-channel step as its values at the 256 levels
};

bool fusableOp(const CompiledOp& op) {
    switch (op.kind) {
    case CompiledOp::Kind::lut:
    case CompiledOp::Kind::saturation:
    case CompiledOp::Kind::matrix3:
    case CompiledOp::Kind::colorMatrix:
        return true;
    default:
        return false;
    }
}

#if defined(LUMATEX_AVX2)
struct Pixels8 {
    __m256 r, g, b, a;
};

// Eight pixels of `channels` 8-bit channels from p (exactly 8 * channels bytes are read), as levels k / 255, the
// colour of 3 and 4 channels through `levels` where given (alpha stays the level).
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline Pixels8 loadPixels8(const std::uint8_t* p, int channels,
                                                                     const float* levels) {
    const __m256 one = _mm256_set1_ps(1.0f);
    if (channels == 1) {
        const __m256 v = _mm256_div_ps(
            _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))),
            _mm256_set1_ps(255.0f));
        return {v, v, v, one};
    }
    __m256i v;
    if (channels == 3) {
        // Pixels 0-3 from the first 12 bytes, 4-7 from bytes 12-23 (the top 12 of the 16 read at byte 8).
        const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                             _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
        const __m128i high = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
                                              _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1));
        v = _mm256_set_m128i(high, low);
    } else {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    Pixels8 px;
    if (levels) {
        const __m256i low = _mm256_set1_epi32(0xff);
        px = {_mm256_i32gather_ps(levels, _mm256_and_si256(v, low), 4),
              _mm256_i32gather_ps(levels, _mm256_and_si256(_mm256_srli_epi32(v, 8), low), 4),
              _mm256_i32gather_ps(levels, _mm256_and_si256(_mm256_srli_epi32(v, 16), low), 4), one};
    } else {
        px = {levelOfLowByte(v), levelOfLowByte(_mm256_srli_epi32(v, 8)), levelOfLowByte(_mm256_srli_epi32(v, 16)),
              one};
    }
    if (channels == 4) {
        // Opaque pixels skip the division: 255 / 255 is exactly 1.
        const __m256i alpha = _mm256_srli_epi32(v, 24);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255))) != -1) px.a = levelOfLowByte(alpha);
    }
    return px;
}

// lookup8 of a table of brightness and contrast steps, its two entries computed as the table computed them: the
// steps over float(i) / lutSteps, each clamped. (At the last entry, whose step the table holds as 0, the fraction
// is 0, so the computed step adds nothing either.)
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline __m256
brightnessContrastLookup8(const std::vector<std::array<float, 2>>& steps, __m256 v) {
    const __m256 t = _mm256_mul_ps(clamp01x8(v), _mm256_set1_ps(float(lutSteps)));
    const __m256 i = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(t));
    const __m256 f = _mm256_sub_ps(t, i);
    const __m256 scale = _mm256_set1_ps(1.0f / float(lutSteps)), half = _mm256_set1_ps(0.5f);
    __m256 low = _mm256_mul_ps(i, scale), high = _mm256_mul_ps(_mm256_add_ps(i, _mm256_set1_ps(1.0f)), scale);
    for (const auto& [brightness, contrast] : steps) {
        const __m256 b = _mm256_set1_ps(brightness), c = _mm256_set1_ps(contrast);
        low = clamp01x8(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(low, b), half), c), half));
        high = clamp01x8(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(high, b), half), c), half));
    }
    return _mm256_add_ps(low, _mm256_mul_ps(f, _mm256_sub_ps(high, low)));
}

// (a x + b y) + c z, the scalar order.
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline __m256 sum3(float a, __m256 x, float b, __m256 y, float c, __m256 z) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(a), x), _mm256_mul_ps(_mm256_set1_ps(b), y)),
                         _mm256_mul_ps(_mm256_set1_ps(c), z));
}

LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline void applyOp8(const CompiledOp& op, Pixels8& p) {
    switch (op.kind) {
    case CompiledOp::Kind::lut: {
        if (!op.brightnessContrast.empty()) {
            p.r = brightnessContrastLookup8(op.brightnessContrast, p.r);
            p.g = brightnessContrastLookup8(op.brightnessContrast, p.g);
            p.b = brightnessContrastLookup8(op.brightnessContrast, p.b);
            return;
        }
        const float* table = op.lut->table.data();
        p.r = lookup8(table, p.r);
        p.g = lookup8(table, p.g);
        p.b = lookup8(table, p.b);
        return;
    }
    case CompiledOp::Kind::saturation: {
        const __m256 grey = sum3(lumaR, p.r, lumaG, p.g, lumaB, p.b);
        const __m256 a = _mm256_set1_ps(op.amount);
        p.r = clamp01x8(_mm256_add_ps(grey, _mm256_mul_ps(a, _mm256_sub_ps(p.r, grey))));
        p.g = clamp01x8(_mm256_add_ps(grey, _mm256_mul_ps(a, _mm256_sub_ps(p.g, grey))));
        p.b = clamp01x8(_mm256_add_ps(grey, _mm256_mul_ps(a, _mm256_sub_ps(p.b, grey))));
        return;
    }
    case CompiledOp::Kind::matrix3: {
        const auto& m = op.m;
        const __m256 r = clamp01x8(sum3(m[0], p.r, m[1], p.g, m[2], p.b));
        const __m256 g = clamp01x8(sum3(m[3], p.r, m[4], p.g, m[5], p.b));
        const __m256 b = clamp01x8(sum3(m[6], p.r, m[7], p.g, m[8], p.b));
        p.r = r, p.g = g, p.b = b;
        return;
    }
    case CompiledOp::Kind::colorMatrix: {
        const auto& m = op.m;
        Pixels8 q;
        __m256* out[4] = {&q.r, &q.g, &q.b, &q.a};
        for (std::size_t c = 0; c < 4; ++c) {
            const __m256 s = _mm256_add_ps(sum3(m[4 * c], p.r, m[4 * c + 1], p.g, m[4 * c + 2], p.b),
                                           _mm256_mul_ps(_mm256_set1_ps(m[4 * c + 3]), p.a));
            *out[c] = clamp01x8(_mm256_add_ps(s, _mm256_set1_ps(m[16 + c])));
        }
        p = q;
        return;
    }
    default:
        return;
    }
}

LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline Pixels8 chainPixels8(const FusedChain& chain, const std::uint8_t* p) {
    Pixels8 px = loadPixels8(p, chain.sourceChannels, chain.levels);
    for (std::size_t i = 0; i < chain.count; ++i)
        applyOp8(chain.ops[i], px);
    return px;
}

// Two blocks of eight pixels side by side, each step on both before the next, so that the processor overlaps
// their chains of dependent operations.
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline void chainPixels16(const FusedChain& chain, const std::uint8_t* p,
                                                                    Pixels8& first, Pixels8& second) {
    first = loadPixels8(p, chain.sourceChannels, chain.levels);
    second = loadPixels8(p + 8 * std::size_t(chain.sourceChannels), chain.sourceChannels, chain.levels);
    for (std::size_t i = 0; i < chain.count; ++i) {
        applyOp8(chain.ops[i], first);
        applyOp8(chain.ops[i], second);
    }
}

// Eight pixels into interleaved RGBA floats.
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline void storePixels8(const Pixels8& p, float* o) {
    storeInterleaved8(p.r, p.g, p.b, p.a, o);
}

// The output conversion to 8 bits, int(clamp01(v) * 255 + 0.5), in eight lanes.
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline __m256i levels8(__m256 v) {
    return _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(clamp01x8(v), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// Eight pixels into interleaved RGBA bytes, converted as a render's output is.
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline void storePixels8(const Pixels8& p, std::uint8_t* o) {
    const __m256i rg = _mm256_or_si256(levels8(p.r), _mm256_slli_epi32(levels8(p.g), 8));
    const __m256i ba = _mm256_or_si256(_mm256_slli_epi32(levels8(p.b), 16), _mm256_slli_epi32(levels8(p.a), 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_or_si256(rg, ba));
}

// Padded copies of a row's last n (< 8) pixels of `channels` bytes, for the eight-lane loops.
struct Tail {
    alignas(32) std::uint8_t bytes[32] = {};
    Tail(const std::uint8_t* p, int n, int channels) { std::memcpy(bytes, p, std::size_t(n) * std::size_t(channels)); }
};

// n pixels of the chain from a bitmap row into interleaved RGBA floats; the last few go from a padded copy
// through a scratch block of which only the real pixels are kept.
template <typename Out>
LUMATEX_TARGET_AVX2 void fusedChainRow(const FusedChain& chain, const std::uint8_t* row, Out* o, int n) {
    const std::size_t sc = std::size_t(chain.sourceChannels);
    int x = 0;
    for (; x + 16 <= n; x += 16, o += 64) {
        Pixels8 first, second;
        chainPixels16(chain, row + std::size_t(x) * sc, first, second);
        storePixels8(first, o);
        storePixels8(second, o + 32);
    }
    for (; x + 8 <= n; x += 8, o += 32)
        storePixels8(chainPixels8(chain, row + std::size_t(x) * sc), o);
    if (x == n) return;
    const Tail tail(row + std::size_t(x) * sc, n - x, chain.sourceChannels);
    alignas(32) Out out[32];
    storePixels8(chainPixels8(chain, tail.bytes), out);
    std::memcpy(o, out, std::size_t(n - x) * 4 * sizeof(Out));
}

// softLightPixel (below) of eight pixels of one chain over eight of another, in lanes.
LUMATEX_TARGET_AVX2 LUMATEX_ALWAYS_INLINE inline Pixels8 softLightPixels8(const Pixels8& s, const Pixels8& b) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    // Both layers opaque: with the channels finite, as every fused chain leaves them, the products by the alphas
    // and their complements change nothing (up to the sign of a zero, which the clamp drops), and each channel is
    // its clamped soft light.
    if (_mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(s.a, one, _CMP_EQ_OQ), _mm256_cmp_ps(b.a, one, _CMP_EQ_OQ))) ==
        0xff)
        return {clamp01x8(softLight8(b.r, s.r)), clamp01x8(softLight8(b.g, s.g)), clamp01x8(softLight8(b.b, s.b)), one};
    const __m256 ao = _mm256_add_ps(s.a, _mm256_mul_ps(b.a, _mm256_sub_ps(one, s.a)));
    const __m256 backdropClear = _mm256_sub_ps(one, b.a), topClear = _mm256_mul_ps(_mm256_sub_ps(one, s.a), b.a);
    const __m256 cs[3] = {s.r, s.g, s.b}, cb[3] = {b.r, b.g, b.b};
    __m256 v[3];
    // v / 1 is v, so where every output alpha is 1 the division is left out.
    const bool divide = _mm256_movemask_ps(_mm256_cmp_ps(ao, one, _CMP_EQ_OQ)) != 0xff;
    const __m256 visible = _mm256_cmp_ps(ao, zero, _CMP_GT_OQ);
    for (int c = 0; c < 3; ++c) {
        const __m256 blended =
            _mm256_add_ps(_mm256_mul_ps(backdropClear, cs[c]), _mm256_mul_ps(b.a, softLight8(cb[c], cs[c])));
        __m256 x = _mm256_add_ps(_mm256_mul_ps(s.a, blended), _mm256_mul_ps(topClear, cb[c]));
        if (divide) x = _mm256_div_ps(x, ao);
        v[c] = _mm256_and_ps(visible, clamp01x8(x));
    }
    return {v[0], v[1], v[2], ao};
}

// n pixels of the soft light of one chain's row over another's into interleaved RGBA floats, the last few as in
// fusedChainRow.
template <typename Out>
LUMATEX_TARGET_AVX2 void fusedSoftLightRow(const FusedChain& top, const std::uint8_t* topRow,
                                           const FusedChain& backdrop, const std::uint8_t* backdropRow, Out* o, int n) {
    const std::size_t st = std::size_t(top.sourceChannels), sb = std::size_t(backdrop.sourceChannels);
    int x = 0;
    for (; x + 16 <= n; x += 16, o += 64) {
        Pixels8 top0, top1, backdrop0, backdrop1;
        chainPixels16(top, topRow + std::size_t(x) * st, top0, top1);
        chainPixels16(backdrop, backdropRow + std::size_t(x) * sb, backdrop0, backdrop1);
        storePixels8(softLightPixels8(top0, backdrop0), o);
        storePixels8(softLightPixels8(top1, backdrop1), o + 32);
    }
    for (; x + 8 <= n; x += 8, o += 32)
        storePixels8(softLightPixels8(chainPixels8(top, topRow + std::size_t(x) * st),
                                      chainPixels8(backdrop, backdropRow + std::size_t(x) * sb)),
                     o);
    if (x == n) return;
    const Tail topTail(topRow + std::size_t(x) * st, n - x, top.sourceChannels),
        backdropTail(backdropRow + std::size_t(x) * sb, n - x, backdrop.sourceChannels);
    alignas(32) Out out[32];
    storePixels8(softLightPixels8(chainPixels8(top, topTail.bytes), chainPixels8(backdrop, backdropTail.bytes)), out);
    std::memcpy(o, out, std::size_t(n - x) * 4 * sizeof(Out));
}
#endif

// Table lookups of interleaved 8-bit colour. The vectoriser's emulated gathers made these loops slower than plain
// scalar code, so gcc is asked not to vectorise them.
#if defined(__GNUC__) && !defined(__clang__)
#define LUMATEX_SCALAR_LOOP __attribute__((optimize("no-tree-vectorize")))
#else
#define LUMATEX_SCALAR_LOOP
#endif

LUMATEX_SCALAR_LOOP void tableRGB(const float* t, const std::uint8_t* b, float* o, int n) {
    for (int x = 0; x < n; ++x, o += 4, b += 3)
        o[0] = t[b[0]], o[1] = t[b[1]], o[2] = t[b[2]], o[3] = 1;
}

LUMATEX_SCALAR_LOOP void tableRGBA(const float* t, const float* level, const std::uint8_t* b, float* o, int n) {
    for (int x = 0; x < n; ++x, o += 4, b += 4)
        o[0] = t[b[0]], o[1] = t[b[1]], o[2] = t[b[2]], o[3] = level[b[3]];
}

// The colour of n RGBA pixels moved towards or away from its luma, clamped; alpha kept. All but the last pixel go
// four lanes a pixel where SSE2 is there, with the scalar operations in their order, so the results are
// identical; the last (and so a single) pixel takes the plain form.
void saturate(float amount, float* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), a = _mm_set1_ps(amount);
    for (; i + 2 <= n; ++i, p += 4) {
        const __m128 v = _mm_loadu_ps(p);
        const __m128 g = _mm_set1_ps(lumaR * p[0] + lumaG * p[1] + lumaB * p[2]);
        const __m128 out = _mm_min_ps(_mm_max_ps(_mm_add_ps(g, _mm_mul_ps(a, _mm_sub_ps(v, g))), zero), one);
        _mm_storeu_ps(p, withAlphaOf(v, out));
    }
#endif
    for (; i < n; ++i, p += 4) {
        float g = lumaR * p[0] + lumaG * p[1] + lumaB * p[2];
        for (int c = 0; c < 3; ++c)
            p[c] = clamp01(g + amount * (p[c] - g));
    }
}

// The colour of n RGBA pixels through a 3x3 matrix (rows first), clamped; alpha kept. In lanes as saturate().
void turnColour(const std::array<float, 20>& m, float* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 fromR = _mm_setr_ps(m[0], m[3], m[6], 0), fromG = _mm_setr_ps(m[1], m[4], m[7], 0),
                 fromB = _mm_setr_ps(m[2], m[5], m[8], 0);
    for (; i + 2 <= n; ++i, p += 4) {
        const __m128 v = _mm_loadu_ps(p);
        const __m128 r = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)),
                     g = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)),
                     b = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fromR, r), _mm_mul_ps(fromG, g)), _mm_mul_ps(fromB, b));
        const __m128 out = _mm_min_ps(_mm_max_ps(sum, zero), one);
        _mm_storeu_ps(p, withAlphaOf(v, out));
    }
#endif
    for (; i < n; ++i, p += 4) {
        float r = p[0], g = p[1], b = p[2];
        p[0] = clamp01(m[0] * r + m[1] * g + m[2] * b);
        p[1] = clamp01(m[3] * r + m[4] * g + m[5] * b);
        p[2] = clamp01(m[6] * r + m[7] * g + m[8] * b);
    }
}

class PointImage final : public UnaryImage {
public:
    PointImage(ImagePtr input, std::vector<PointStep> steps)
        : UnaryImage(input, input->pixelExtent(), compileChannels(*input, steps), compileOpaque(*input, steps)),
          steps_(std::move(steps)) {
        compile();
    }
    const std::vector<PointStep>& steps() const { return steps_; }

    // Whether the chain is only the grey of its input.
    bool onlyGrey() const { return ops_.size() == 1 && ops_[0].kind == CompiledOp::Kind::lumaToGrey; }
    // The chain's pixels over `rect` from those of its first step, the grey of its input, given in `grey`; null
    // when the chain does not start with that step or does not stay grey.
    BufferPtr fromItsGrey(const Buffer& grey, const IRect& rect) const {
        if (channels() != 1 || ops_.empty() || ops_[0].kind != CompiledOp::Kind::lumaToGrey) return nullptr;
        BufferPtr buffer = copyRegion(grey, rect, 1);
        for (std::size_t i = 1; i < ops_.size(); ++i)
            buffer = run(ops_[i], std::move(buffer));
        return buffer;
    }

    // The chain as colour steps over an 8-bit colour bitmap, when it is one; null otherwise.
    const Bitmap* fused(FusedChain& chain) const {
        const Bitmap* bitmap = sourceBitmap(*input_);
        if (!bitmap || bitmap->componentType() != ComponentType::UInt8 || channels() != 4) return nullptr;
        if (bitmap->channels() != 3 && bitmap->channels() != 4) return nullptr;
        if (bitmap->width() < 1 || bitmap->height() < 1) return nullptr;
        if (!std::all_of(ops_.begin(), ops_.end(), fusableOp)) return nullptr;
        chain = {bitmap->channels(), ops_.data(), ops_.size(), nullptr};
        if (firstLevels_) chain = {bitmap->channels(), ops_.data() + 1, ops_.size() - 1, firstLevels_->data()};
        return bitmap;
    }

#if defined(LUMATEX_AVX2)
    bool writeRGBA8(EvalScope& scope, const IRect& rect, std::uint8_t* firstRow,
                    std::ptrdiff_t rowStep) const override {
        FusedChain chain;
        if (!haveAvx2() || scope.materialised(input_.get())) return false;
        const Bitmap* bitmap = fused(chain);
        if (!bitmap || !IRect{0, 0, bitmap->width(), bitmap->height()}.contains(rect)) return false;
        const std::size_t sc = std::size_t(chain.sourceChannels);
        for (int y = rect.y0; y < rect.y1; ++y)
            fusedChainRow(chain, bitmap->row(bitmap->height() - 1 - y) + std::size_t(rect.x0) * sc,
                          firstRow + (y - rect.y0) * rowStep, rect.width());
        return true;
    }
#endif

    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
#if defined(LUMATEX_AVX2)
        FusedChain chain;
        if (haveAvx2() && !scope.materialised(input_.get()))
            if (const Bitmap* bitmap = fused(chain)) return fusedFromBytes(*bitmap, chain, rect);
#endif
        std::size_t first = 0;
        BufferPtr buffer;
        if (const Bitmap* bitmap = sourceBitmap(*input_); bitmap && bitmap->componentType() == ComponentType::UInt8 &&
                                                          !ops_.empty() && !scope.materialised(input_.get())) {
            buffer = fromBytes(*bitmap, ops_[0], rect);
            if (buffer) first = 1;
        }
        if (!buffer) {
            buffer = scope.evaluate(input_.get(), rect);
            // A grey input held elsewhere too goes through a first table step into a buffer of its own, not copied
            // first.
            if (buffer.use_count() > 1 && buffer->channels == 1 && buffer->rect == rect && first < ops_.size() &&
                ops_[first].kind == CompiledOp::Kind::lut) {
                BufferPtr out = Buffer::make(rect, 1);
                ops_[first].lut->apply(buffer->pixels.get(), out->pixels.get(), std::size_t(rect.area()));
                buffer = std::move(out);
                ++first;
            } else {
                buffer = ownedBuffer(std::move(buffer));
            }
        }
        for (std::size_t i = first; i < ops_.size(); ++i)
            buffer = run(ops_[i], std::move(buffer));
        return buffer;
    }

private:
    static void simulate(const Image& input, const std::vector<PointStep>& steps, int& channels, bool& opaque) {
        channels = input.channels();
        opaque = input.opaque();
        for (const PointStep& s : steps) {
            if (s.kind == PointStep::Kind::tonal && channels == 4 && opaque) channels = 1;
            if (s.kind == PointStep::Kind::colorMatrix) {
                channels = 4;
                const auto& m = s.matrix;
                opaque = opaque && m[12] == 0 && m[13] == 0 && m[14] == 0 && m[15] == 1 && m[19] == 0;
            }
        }
    }
    static int compileChannels(const Image& input, const std::vector<PointStep>& steps) {
        int c;
        bool o;
        simulate(input, steps, c, o);
        return c;
    }
    static bool compileOpaque(const Image& input, const std::vector<PointStep>& steps) {
        int c;
        bool o;
        simulate(input, steps, c, o);
        return o;
    }

    void compile() {
        int channels = input_->channels();
        bool opaque = input_->opaque();
        std::vector<std::function<float(float)>> pending;
        std::vector<std::array<float, 2>> affine;
        bool allAffine = true;
        auto flush = [&] {
            if (pending.empty()) return;
            auto functions = pending;
            pending.clear();
            CompiledOp op{CompiledOp::Kind::lut,
                          std::make_shared<Lut>([functions](float v) {
                              for (const auto& f : functions)
                                  v = clamp01(f(v));
                              return v;
                          }),
                          {},
                          1,
                          allAffine ? affine : std::vector<std::array<float, 2>>{}};
            affine.clear();
            allAffine = true;
            ops_.push_back(std::move(op));
        };
        for (const PointStep& s : steps_) {
            switch (s.kind) {
            case PointStep::Kind::perChannel:
                pending.push_back(s.function);
                affine.push_back({s.brightness, s.contrast});
                allAffine = allAffine && s.isBrightnessContrast;
                break;
            case PointStep::Kind::tonal:
                if (channels == 1) {
                    pending.push_back(s.function);
                    allAffine = false;
                } else {
                    flush();
                    bool toGrey = opaque;
                    ops_.push_back(
                        {toGrey ? CompiledOp::Kind::lumaToGrey : CompiledOp::Kind::lumaLut, nullptr, {}, 1, {}});
                    if (toGrey) channels = 1;
                }
                break;
            case PointStep::Kind::highlightShadow:
                if (channels == 1) {
                    pending.push_back(s.function);
                    allAffine = false;
                } else {
                    flush();
                    auto f = s.function;
                    ops_.push_back({CompiledOp::Kind::lumaDelta,
                                    std::make_shared<Lut>([f](float y) { return f(y) - y; }),
                                    {},
                                    1,
                                    {}});
                }
                break;
            case PointStep::Kind::saturation:
                if (channels == 1 || s.amount == 1) break;
                flush();
                ops_.push_back({CompiledOp::Kind::saturation, nullptr, {}, s.amount, {}});
                break;
            case PointStep::Kind::hue:
                if (channels == 1) break;
                flush();
                ops_.push_back({CompiledOp::Kind::matrix3, nullptr, s.matrix, 1, {}});
                break;
            case PointStep::Kind::colorMatrix:
                flush();
                if (channels == 1) ops_.push_back({CompiledOp::Kind::expand, nullptr, {}, 1, {}});
                channels = 4;
                ops_.push_back({CompiledOp::Kind::colorMatrix, nullptr, s.matrix, 1, {}});
                break;
            }
        }
        flush();
        if (!ops_.empty() && ops_[0].kind == CompiledOp::Kind::lut) {
            firstLevels_ = std::make_shared<std::array<float, 256>>();
            for (std::size_t k = 0; k < 256; ++k)
                (*firstLevels_)[k] = (*ops_[0].lut)(float(k) / 255.0f);
        }
    }

    // The first step straight from 8-bit pixels, through tables of the 256 levels; null when it has no such form.
    // Pixels beyond the bitmap (a clamped source) repeat its edge pixels.
    BufferPtr fromBytes(const Bitmap& bitmap, const CompiledOp& op, const IRect& rect) const {
        const int sc = bitmap.channels();
        std::array<float, 256> t, level;
        const TonalOfBytes& tonal = tonalOfBytes();
        int outChannels;
        if (op.kind == CompiledOp::Kind::lut) {
            for (int k = 0; k < 256; ++k) {
                level[std::size_t(k)] = float(k) / 255.0f;
                t[std::size_t(k)] = (*op.lut)(level[std::size_t(k)]);
            }
            outChannels = sc == 1 ? 1 : 4;
        } else if (op.kind == CompiledOp::Kind::lumaToGrey && sc >= 3) {
            outChannels = 1;
        } else {
            return nullptr;
        }
        // Converts `n` pixels from b into o.
        auto segment = [&](const std::uint8_t* b, float* o, int n) {
            if (op.kind == CompiledOp::Kind::lumaToGrey) {
                tonal(b, sc, o, n);
                return;
            }
            switch (sc) {
            case 1:
                for (int x = 0; x < n; ++x)
                    o[x] = t[b[x]];
                break;
            case 2:
                for (int x = 0; x < n; ++x, o += 4, b += 2)
                    o[0] = o[1] = o[2] = t[b[0]], o[3] = level[b[1]];
                break;
            case 3:
                tableRGB(t.data(), b, o, n);
                break;
            default:
                tableRGBA(t.data(), level.data(), b, o, n);
                break;
            }
        };
        const int w = bitmap.width(), h = bitmap.height();
        if (w < 1 || h < 1) return nullptr;
        const int m0 = std::clamp(rect.x0, 0, w - 1), m1 = std::clamp(rect.x1, m0 + 1, w);
        const std::size_t px = std::size_t(outChannels);
        BufferPtr out = Buffer::make(rect, outChannels);
        for (int y = rect.y0; y < rect.y1; ++y) {
            const std::uint8_t* row = bitmap.row(h - 1 - std::clamp(y, 0, h - 1));
            float* o = out->row(y);
            // The bitmap's own columns (at least the edge column), then the edges repeated outwards.
            const int first = std::max(rect.x0, m0), last = std::min(rect.x1, m1);
            if (first < last) {
                segment(row + std::size_t(first) * std::size_t(sc), o + std::size_t(first - rect.x0) * px,
                        last - first);
            } else {
                // The edge pixel into the row's first place, then repeated along the row.
                segment(row + std::size_t(m0) * std::size_t(sc), o, 1);
                for (int x = rect.x0 + 1; x < rect.x1; ++x)
                    std::copy_n(o, px, o + std::size_t(x - rect.x0) * px);
                continue;
            }
            for (int x = rect.x0; x < first; ++x)
                std::copy_n(o + std::size_t(first - rect.x0) * px, px, o + std::size_t(x - rect.x0) * px);
            for (int x = last; x < rect.x1; ++x)
                std::copy_n(o + std::size_t(last - 1 - rect.x0) * px, px, o + std::size_t(x - rect.x0) * px);
        }
        return out;
    }

#if defined(LUMATEX_AVX2)
    // The whole chain from the bitmap's bytes in one pass; pixels beyond the bitmap (a clamped source) repeat its
    // edge pixels.
    static BufferPtr fusedFromBytes(const Bitmap& bitmap, const FusedChain& chain, const IRect& rect) {
        const int sc = bitmap.channels(), w = bitmap.width(), h = bitmap.height();
        BufferPtr out = Buffer::make(rect, 4);
        const int m0 = std::clamp(rect.x0, 0, w - 1), m1 = std::clamp(rect.x1, m0 + 1, w);
        const int first = std::max(rect.x0, m0), last = std::min(rect.x1, m1);
        for (int y = rect.y0; y < rect.y1; ++y) {
            const std::uint8_t* row = bitmap.row(h - 1 - std::clamp(y, 0, h - 1));
            float* o = out->row(y);
            if (first >= last) {
                fusedChainRow(chain, row + std::size_t(m0) * std::size_t(sc), o, 1);
                for (int x = rect.x0 + 1; x < rect.x1; ++x)
                    std::copy_n(o, 4, o + std::size_t(x - rect.x0) * 4);
                continue;
            }
            fusedChainRow(chain, row + std::size_t(first) * std::size_t(sc), o + std::size_t(first - rect.x0) * 4,
                          last - first);
            for (int x = rect.x0; x < first; ++x)
                std::copy_n(o + std::size_t(first - rect.x0) * 4, 4, o + std::size_t(x - rect.x0) * 4);
            for (int x = last; x < rect.x1; ++x)
                std::copy_n(o + std::size_t(last - 1 - rect.x0) * 4, 4, o + std::size_t(x - rect.x0) * 4);
        }
        return out;
    }
#endif

    static BufferPtr run(const CompiledOp& op, BufferPtr buffer) {
        const std::size_t n = std::size_t(buffer->rect.area());
        float* p = buffer->pixels.get();
        switch (op.kind) {
        case CompiledOp::Kind::lut: {
            const Lut& lut = *op.lut;
            if (buffer->channels == 1) {
                lut.applyInPlace(p, n);
            } else {
                lut.applyToColour(p, n);
            }
            return buffer;
        }
        case CompiledOp::Kind::lumaLut:
            for (std::size_t i = 0; i < n; ++i, p += 4)
                p[0] = p[1] = p[2] = tonalTone(lumaR * p[0] + lumaG * p[1] + lumaB * p[2]);
            return buffer;
        case CompiledOp::Kind::lumaToGrey: {
            BufferPtr grey = Buffer::make(buffer->rect, 1);
            float* g = grey->pixels.get();
            for (std::size_t i = 0; i < n; ++i, p += 4)
                g[i] = tonalTone(lumaR * p[0] + lumaG * p[1] + lumaB * p[2]);
            return grey;
        }
        case CompiledOp::Kind::lumaDelta: {
            const Lut& lut = *op.lut;
            for (std::size_t i = 0; i < n; ++i, p += 4) {
                float d = lut(lumaR * p[0] + lumaG * p[1] + lumaB * p[2]);
                for (int c = 0; c < 3; ++c)
                    p[c] = clamp01(p[c] + d);
            }
            return buffer;
        }
        case CompiledOp::Kind::saturation:
            saturate(op.amount, p, n);
            return buffer;
        case CompiledOp::Kind::matrix3:
            turnColour(op.m, p, n);
            return buffer;
        case CompiledOp::Kind::colorMatrix: {
            const auto& m = op.m;
            for (std::size_t i = 0; i < n; ++i, p += 4) {
                float v[4] = {p[0], p[1], p[2], p[3]};
                for (int c = 0; c < 4; ++c)
                    p[c] = clamp01(m[4 * c] * v[0] + m[4 * c + 1] * v[1] + m[4 * c + 2] * v[2] + m[4 * c + 3] * v[3] +
                                   m[16 + c]);
            }
            return buffer;
        }
        case CompiledOp::Kind::expand:
            return copyRegion(*buffer, buffer->rect, 4);
        }
        return buffer;
    }

    std::vector<PointStep> steps_;
    std::vector<CompiledOp> ops_;
    // A first table step at the 256 levels k / 255, for 8-bit sources.
    std::shared_ptr<std::array<float, 256>> firstLevels_;
};

// Both branches are computed and one is selected arithmetically, so the loops over it vectorise.
inline float softLight(float cb, float cs) {
    float darker = cb - (1 - 2 * cs) * cb * (1 - cb);
    float poly = ((16 * cb - 12) * cb + 4) * cb;
    float root = std::sqrt(std::max(cb, 0.0f));
    float d = poly + float(cb > 0.25f) * (root - poly);
    float lighter = cb + (2 * cs - 1) * (d - cb);
    return darker + float(cs > 0.5f) * (lighter - darker);
}

#if defined(__SSE2__)
// softLight of four lanes, with the scalar function's operations in its order (the selections as products by 0
// or 1), so the results are identical.
inline __m128 softLight4(__m128 cb, __m128 cs) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 c16 = _mm_set1_ps(16.0f), c12 = _mm_set1_ps(12.0f), c4 = _mm_set1_ps(4.0f);
    const __m128 quarter = _mm_set1_ps(0.25f), half = _mm_set1_ps(0.5f);
    __m128 darker =
        _mm_sub_ps(cb, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(two, cs)), cb), _mm_sub_ps(one, cb)));
    __m128 poly = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(c16, cb), c12), cb), c4), cb);
    // std::max(cb, 0) keeps a NaN, where max_ps would not.
    __m128 root = _mm_sqrt_ps(_mm_andnot_ps(_mm_cmplt_ps(cb, zero), cb));
    __m128 d = _mm_add_ps(poly, _mm_mul_ps(_mm_and_ps(_mm_cmpgt_ps(cb, quarter), one), _mm_sub_ps(root, poly)));
    __m128 lighter = _mm_add_ps(cb, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(two, cs), one), _mm_sub_ps(d, cb)));
    return _mm_add_ps(darker, _mm_mul_ps(_mm_and_ps(_mm_cmpgt_ps(cs, half), one), _mm_sub_ps(lighter, darker)));
}
#endif

// clamp01(softLight(b, s)) over n grey values into b, four at a time where SSE2 is there, with the scalar
// function's operations in its order (the selections as products by 0 or 1), so the results are identical.
void softLightGrey(float* b, const float* s, std::size_t n) {
    std::size_t i = 0;
#if defined(LUMATEX_AVX2)
    if (haveAvx2()) i = softLightGreyAvx2(b, s, n);
#endif
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(b + i, _mm_min_ps(_mm_max_ps(softLight4(_mm_loadu_ps(b + i), _mm_loadu_ps(s + i)), zero), one));
#endif
    for (; i < n; ++i)
        b[i] = clamp01(softLight(b[i], s[i]));
}

// One pixel of the soft light of s over b, both with alpha: the colour blended by the backdrop's alpha and
// composited over it, the alpha that of the two over each other.
inline void softLightPixel(const float* s, float* b) {
    float as = s[3], ab = b[3];
    float ao = as + ab * (1 - as);
    for (int c = 0; c < 3; ++c) {
        float blended = (1 - ab) * s[c] + ab * softLight(b[c], s[c]);
        b[c] = ao > 0 ? clamp01((as * blended + (1 - as) * ab * b[c]) / ao) : 0.0f;
    }
    b[3] = ao;
}

#if defined(__SSE2__)
// softLightPixel with the pixel's four channels in the four lanes, in the same operations and order.
inline __m128 softLightPixel4(__m128 cs, __m128 cb) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 as = _mm_shuffle_ps(cs, cs, _MM_SHUFFLE(3, 3, 3, 3)),
                 ab = _mm_shuffle_ps(cb, cb, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 ao = _mm_add_ps(as, _mm_mul_ps(ab, _mm_sub_ps(one, as)));
    __m128 blended = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, ab), cs), _mm_mul_ps(ab, softLight4(cb, cs)));
    __m128 v = _mm_add_ps(_mm_mul_ps(as, blended), _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, as), ab), cb));
    v = _mm_and_ps(_mm_cmpgt_ps(ao, zero), _mm_min_ps(_mm_max_ps(_mm_div_ps(v, ao), zero), one));
    return withAlphaOf(ao, v);
}
#endif

// softLightPixel over n pixels of b, with s of the same layout or, when grey, read as opaque grey pixels. Whole
// pairs of pixels go through the four-lane form; a single pixel takes the plain one.
void softLightColour(const float* s, int topChannels, float* b, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2) {
        for (std::size_t k = i; k < i + 2; ++k) {
            const __m128 cs = topChannels == 1 ? _mm_setr_ps(s[k], s[k], s[k], 1.0f) : _mm_loadu_ps(s + 4 * k);
            _mm_storeu_ps(b + 4 * k, softLightPixel4(cs, _mm_loadu_ps(b + 4 * k)));
        }
    }
#endif
    for (; i < n; ++i) {
        if (topChannels == 1) {
            const float grey[4] = {s[i], s[i], s[i], 1.0f};
            softLightPixel(grey, b + 4 * i);
        } else {
            softLightPixel(s + 4 * i, b + 4 * i);
        }
    }
}

class SoftLightImage final : public Image {
public:
    SoftLightImage(ImagePtr top, ImagePtr backdrop)
        : Image(top->pixelExtent().unite(backdrop->pixelExtent()),
                top->pixelExtent() == backdrop->pixelExtent() && top->channels() == 1 && backdrop->channels() == 1 ? 1
                                                                                                                   : 4,
                top->pixelExtent() == backdrop->pixelExtent() && top->opaque() && backdrop->opaque()),
          top_(std::move(top)), backdrop_(std::move(backdrop)) {}
    std::vector<const Image*> inputs() const override { return {top_.get(), backdrop_.get()}; }

    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
#if defined(LUMATEX_AVX2)
        if (BufferPtr out = fusedFromBytes(scope, rect)) return out;
#endif
        const std::size_t n = std::size_t(rect.area());
        if (BufferPtr out = overItsOwnGrey(scope, rect)) return out;
        BufferPtr top = scope.evaluate(top_.get(), rect);
        BufferPtr out = ownedBuffer(scope.evaluate(backdrop_.get(), rect));
        if (channels() == 1) {
            softLightGrey(out->pixels.get(), top->pixels.get(), n);
            return out;
        }
        if (out->channels == 1) out = copyRegion(*out, rect, 4);
        softLightColour(top->pixels.get(), top->channels, out->pixels.get(), n);
        return out;
    }

private:
    // A grey top layer that is a chain over the grey its backdrop is (the same input): the grey is computed once
    // and the top's later steps run on a copy of it. Null where the layers are not so.
    BufferPtr overItsOwnGrey(EvalScope& scope, const IRect& rect) const {
        if (channels() != 1 || scope.materialised(top_.get())) return nullptr;
        const auto* top = dynamic_cast<const PointImage*>(top_.get());
        const auto* backdrop = dynamic_cast<const PointImage*>(backdrop_.get());
        if (!top || !backdrop || top->input() != backdrop->input() || !backdrop->onlyGrey()) return nullptr;
        BufferPtr grey = scope.evaluate(backdrop, rect);
        BufferPtr layer = top->fromItsGrey(*grey, rect);
        if (!layer) return nullptr;
        BufferPtr out = grey->rect == rect ? ownedBuffer(std::move(grey)) : copyRegion(*grey, rect, 1);
        softLightGrey(out->pixels.get(), layer->pixels.get(), std::size_t(rect.area()));
        return out;
    }

#if defined(LUMATEX_AVX2)
    // Both layers as fused chains over 8-bit bitmaps that hold the whole rect, when both are such bitmaps or
    // colour chains over them.
    struct FusedLayers {
        FusedChain top, backdrop;
        const Bitmap* topBitmap = nullptr;
        const Bitmap* backdropBitmap = nullptr;
        // Row y of each layer's bytes from column x.
        const std::uint8_t* topRow(int y, int x) const { return rowOf(*topBitmap, top, y, x); }
        const std::uint8_t* backdropRow(int y, int x) const { return rowOf(*backdropBitmap, backdrop, y, x); }
        static const std::uint8_t* rowOf(const Bitmap& bitmap, const FusedChain& chain, int y, int x) {
            return bitmap.row(bitmap.height() - 1 - y) + std::size_t(x) * std::size_t(chain.sourceChannels);
        }
    };
    bool fusedLayers(EvalScope& scope, const IRect& rect, FusedLayers& layers) const {
        if (channels() != 4 || !haveAvx2()) return false;
        layers.topBitmap = fusedSource(scope, *top_, layers.top);
        if (layers.topBitmap) layers.backdropBitmap = fusedSource(scope, *backdrop_, layers.backdrop);
        if (!layers.backdropBitmap) return false;
        for (const Bitmap* bitmap : {layers.topBitmap, layers.backdropBitmap})
            if (!IRect{0, 0, bitmap->width(), bitmap->height()}.contains(rect)) return false;
        return true;
    }
    // Both layers straight from their bytes in one pass; null where they have no such form.
    BufferPtr fusedFromBytes(EvalScope& scope, const IRect& rect) const {
        FusedLayers layers;
        if (!fusedLayers(scope, rect, layers)) return nullptr;
        BufferPtr out = Buffer::make(rect, 4);
        for (int y = rect.y0; y < rect.y1; ++y)
            fusedSoftLightRow(layers.top, layers.topRow(y, rect.x0), layers.backdrop, layers.backdropRow(y, rect.x0),
                              out->row(y), rect.width());
        return out;
    }

public:
    bool writeRGBA8(EvalScope& scope, const IRect& rect, std::uint8_t* firstRow,
                    std::ptrdiff_t rowStep) const override {
        FusedLayers layers;
        if (!fusedLayers(scope, rect, layers)) return false;
        for (int y = rect.y0; y < rect.y1; ++y)
            fusedSoftLightRow(layers.top, layers.topRow(y, rect.x0), layers.backdrop, layers.backdropRow(y, rect.x0),
                              firstRow + (y - rect.y0) * rowStep, rect.width());
        return true;
    }

private:
    // An input as a fused chain over its 8-bit bitmap: a colour chain over one, or the bitmap itself.
    static const Bitmap* fusedSource(EvalScope& scope, const Image& image, FusedChain& chain) {
        if (scope.materialised(&image)) return nullptr;
        if (auto* point = dynamic_cast<const PointImage*>(&image)) {
            return scope.materialised(point->input().get()) ? nullptr : point->fused(chain);
        }
        const Bitmap* bitmap = sourceBitmap(image);
        if (!bitmap || bitmap->componentType() != ComponentType::UInt8 || bitmap->channels() == 2) return nullptr;
        chain = {bitmap->channels(), nullptr, 0, nullptr};
        return bitmap;
    }
#endif

    ImagePtr top_, backdrop_;
};

// The tone-curve spline through the given points.
std::function<float(float)> toneCurveFunction(std::vector<Point> points) {
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    std::vector<Point> unique;
    for (const Point& p : points) {
        if (!unique.empty() && unique.back().x == p.x) {
            unique.back() = p;
        } else {
            unique.push_back(p);
        }
    }
    const std::size_t n = unique.size();
    std::vector<double> second(n, 0.0);
    if (n > 2) {
        // Natural spline: solve the tridiagonal system for the second derivatives.
        std::vector<double> u(n, 0.0);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            double sig = (unique[i].x - unique[i - 1].x) / (unique[i + 1].x - unique[i - 1].x);
            double p = sig * second[i - 1] + 2.0;
            second[i] = (sig - 1.0) / p;
            double d = (unique[i + 1].y - unique[i].y) / (unique[i + 1].x - unique[i].x) -
                       (unique[i].y - unique[i - 1].y) / (unique[i].x - unique[i - 1].x);
            u[i] = (6.0 * d / (unique[i + 1].x - unique[i - 1].x) - sig * u[i - 1]) / p;
        }
        second[n - 1] = 0.0;
        for (std::size_t k = n - 1; k-- > 0;)
            second[k] = second[k] * second[k + 1] + u[k];
    }
    return [unique, second](float value) -> float {
        const std::size_t count = unique.size();
        if (count == 0) return value;
        double x = value;
        if (count == 1 || x <= unique.front().x) return float(unique.front().y);
        if (x >= unique.back().x) return float(unique.back().y);
        std::size_t hi = std::size_t(
            std::upper_bound(unique.begin(), unique.end(), x, [](double v, const Point& p) { return v < p.x; }) -
            unique.begin());
        std::size_t lo = hi - 1;
        double h = unique[hi].x - unique[lo].x;
        double a = (unique[hi].x - x) / h, b = (x - unique[lo].x) / h;
        double y = a * unique[lo].y + b * unique[hi].y +
                   ((a * a * a - a) * second[lo] + (b * b * b - b) * second[hi]) * (h * h) / 6.0;
        return float(y);
    };
}

PointStep perChannel(std::function<float(float)> f) {
    PointStep s;
    s.kind = PointStep::Kind::perChannel;
    s.function = std::move(f);
    return s;
}

} // namespace

ImagePtr applyPointStep(const ImagePtr& input, PointStep step) {
    if (auto point = std::dynamic_pointer_cast<const PointImage>(input)) {
        std::vector<PointStep> steps = point->steps();
        steps.push_back(std::move(step));
        return std::make_shared<PointImage>(point->input(), std::move(steps));
    }
    return std::make_shared<PointImage>(input, std::vector<PointStep>{std::move(step)});
}

} // namespace detail

ImagePtr colorInvert(const ImagePtr& image) {
    if (!image) return nullptr;
    return detail::applyPointStep(image, detail::perChannel([](float v) { return 1.0f - v; }));
}

ImagePtr gammaAdjust(const ImagePtr& image, double power) {
    if (!image) return nullptr;
    const float p = float(power);
    if (p == 1.0f) return image;
    return detail::applyPointStep(image, detail::perChannel([p](float v) { return std::pow(v, p); }));
}

ImagePtr colorControls(const ImagePtr& image, double brightness, double contrast, double saturation) {
    if (!image) return nullptr;
    const float b = float(brightness), c = float(contrast), s = float(saturation);
    ImagePtr out = image;
    if (b != 0 || c != 1) {
        detail::PointStep step = detail::perChannel([b, c](float v) { return detail::brightnessContrast(v, b, c); });
        step.isBrightnessContrast = true;
        step.brightness = b;
        step.contrast = c;
        out = detail::applyPointStep(out, step);
    }
    if (s != 1) {
        detail::PointStep step;
        step.kind = detail::PointStep::Kind::saturation;
        step.amount = s;
        out = detail::applyPointStep(out, step);
    }
    return out;
}

ImagePtr hueAdjust(const ImagePtr& image, double angle) {
    if (!image) return nullptr;
    if (angle == 0) return image;
    detail::PointStep step;
    step.kind = detail::PointStep::Kind::hue;
    const double c = std::cos(angle), sn = std::sin(angle) / std::sqrt(3.0);
    const double k = (1 - c) / 3.0;
    const double skew[9] = {0, -1, 1, 1, 0, -1, -1, 1, 0};
    for (int i = 0; i < 9; ++i)
        step.matrix[std::size_t(i)] = float((i % 4 == 0 ? c : 0.0) + k + sn * skew[i]);
    return detail::applyPointStep(image, step);
}

ImagePtr colorMatrix(const ImagePtr& image, const ColorMatrix& matrix) {
    if (!image) return nullptr;
    detail::PointStep step;
    step.kind = detail::PointStep::Kind::colorMatrix;
    const std::array<double, 4>* rows[5] = {&matrix.r, &matrix.g, &matrix.b, &matrix.a, &matrix.bias};
    for (std::size_t row = 0; row < 5; ++row)
        for (std::size_t c = 0; c < 4; ++c)
            step.matrix[4 * row + c] = float((*rows[row])[c]);
    return detail::applyPointStep(image, step);
}

ImagePtr toneCurve(const ImagePtr& image, const std::vector<Point>& points) {
    if (!image) return nullptr;
    std::vector<Point> curve = points;
    if (curve.empty()) curve = {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
    return detail::applyPointStep(image, detail::perChannel(detail::toneCurveFunction(std::move(curve))));
}

ImagePtr photoEffectTonal(const ImagePtr& image) {
    if (!image) return nullptr;
    detail::PointStep step;
    step.kind = detail::PointStep::Kind::tonal;
    step.function = detail::tonalTone;
    return detail::applyPointStep(image, step);
}

ImagePtr highlightShadowAdjust(const ImagePtr& image, double highlight, double shadow) {
    if (!image) return nullptr;
    const float h = float(highlight), s = float(shadow);
    if (h == 1 && s == 0) return image;
    detail::PointStep step;
    step.kind = detail::PointStep::Kind::highlightShadow;
    step.function = [h, s](float y) {
        float y1 = detail::clamp01(y + s * 2 * y * (1 - y) * (1 - y));
        return detail::clamp01(y1 - (1 - h) * 2 * y1 * y1 * (1 - y1));
    };
    return detail::applyPointStep(image, step);
}

ImagePtr softLightBlend(const ImagePtr& top, const ImagePtr& backdrop) {
    if (!top || !backdrop) return nullptr;
    return std::make_shared<detail::SoftLightImage>(top, backdrop);
}

namespace detail {

void addColorFilters(const FilterRegistrar& add) {
    add("CIColorInvert",
        {[](const Filter& f) { return colorInvert(f.image()); }, {"CICategoryColorEffect"}, "", {imageInput()}});

    add("CIGammaAdjust", {[](const Filter& f) { return gammaAdjust(f.image(), f.number("inputPower", 1.0)); },
                          {"CICategoryColorAdjustment"},
                          "",
                          {imageInput(), numberInput("inputPower", 1)}});

    add("CIColorControls", {[](const Filter& f) {
                                return colorControls(f.image(), f.number("inputBrightness", 0.0),
                                                     f.number("inputContrast", 1.0), f.number("inputSaturation", 1.0));
                            },
                            {"CICategoryColorAdjustment"},
                            "",
                            {imageInput(), numberInput("inputSaturation", 1), numberInput("inputBrightness", 0),
                             numberInput("inputContrast", 1)}});

    add("CIHueAdjust", {[](const Filter& f) { return hueAdjust(f.image(), f.number("inputAngle", 0.0)); },
                        {"CICategoryColorAdjustment"},
                        "",
                        {imageInput(), numberInput("inputAngle", 0)}});

    add("CIColorMatrix",
        {[](const Filter& f) {
             ColorMatrix matrix;
             std::array<double, 4>* rows[5] = {&matrix.r, &matrix.g, &matrix.b, &matrix.a, &matrix.bias};
             for (std::size_t row = 0; row < 5; ++row)
                 if (auto v = f.vector(colorMatrixKeys[row]))
                     for (std::size_t c = 0; c < 4; ++c)
                         (*rows[row])[c] = v->at(c);
             return colorMatrix(f.image(), matrix);
         },
         {"CICategoryColorAdjustment"},
         "",
         {imageInput(), vectorInput(colorMatrixKeys[0]), vectorInput(colorMatrixKeys[1]),
          vectorInput(colorMatrixKeys[2]), vectorInput(colorMatrixKeys[3]), vectorInput(colorMatrixKeys[4])}});

    add("CIToneCurve", {[](const Filter& f) {
                            std::vector<Point> points;
                            for (int i = 0;; ++i) {
                                auto v = f.vector(toneCurvePointKey + std::to_string(i));
                                if (!v) break;
                                points.push_back({v->x(), v->y()});
                            }
                            return toneCurve(f.image(), points);
                        },
                        {"CICategoryColorAdjustment"},
                        "",
                        {imageInput()},
                        {toneCurvePointKey}});

    add("CIPhotoEffectTonal",
        {[](const Filter& f) { return photoEffectTonal(f.image()); }, {"CICategoryColorEffect"}, "", {imageInput()}});

    add("CIHighlightShadowAdjust",
        {[](const Filter& f) {
             return highlightShadowAdjust(f.image(), f.number("inputHighlightAmount", 1.0),
                                          f.number("inputShadowAmount", 0.0));
         },
         {"CICategoryColorAdjustment"},
         "",
         {imageInput(), numberInput("inputHighlightAmount", 1), numberInput("inputShadowAmount", 0)}});

    add("CISoftLightBlendMode",
        {[](const Filter& f) { return softLightBlend(f.image(), f.image("inputBackgroundImage")); },
         {"CICategoryCompositeOperation"},
         "",
         {imageInput(), imageInput("inputBackgroundImage")}});
}

} // namespace detail
} // namespace platform::imaging
