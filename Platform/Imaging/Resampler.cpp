#include "Platform/Imaging/Resampler.h"

#include "Platform/Imaging/Avx2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::imaging::detail {

namespace {

constexpr double maxFootprint = 32;
static_assert(resamplingReach >= maxFootprint / 2 + 2, "the reach covers the widest area and the cubic's taps");

// Catmull-Rom as ((c3 t + c2) t + c1) t + c0, and pixel first + i centred i - 1 - t from the sample.
constexpr float cubic3[4] = {-0.5f, 1.5f, -1.5f, 0.5f}, cubic2[4] = {1.0f, -2.5f, 2.0f, -0.5f},
                cubic1[4] = {-0.5f, 0.0f, 0.5f, 0.0f}, cubic0[4] = {0.0f, 1.0f, 0.0f, 0.0f},
                cubicOffsets[4] = {-1.0f, 0.0f, 1.0f, 2.0f};

// The weights of consecutive input pixels first, first + 1, ... along one axis; they sum to 1.
struct AxisWeights {
    static constexpr int capacity = int(maxFootprint) + 3;
    int first = 0;
    int count = 0;
    float weights[capacity];

    // A centre within the range of int; a footprint of 0 or more (NaN: the widest).
    void set(double centre, double footprint) {
        if (footprint < 2)
            setCubic(centre, float(footprint));
        else
            setArea(centre, footprint < maxFootprint ? footprint : maxFootprint);
    }

private:
    // Catmull-Rom for the pixels floor(c) - 1 ... floor(c) + 2, blended with the area weights by f - 1 above 1.
    void setCubic(double centre, float footprint) {
        double base = double(int(centre)); // floor, cheaper than std::floor without SSE4.1
        if (base > centre) base -= 1;
        const float t = float(centre - base);
        first = int(base) - 1;
        count = 4;
        // The loops over the four pixels become vector code.
        float w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = ((cubic3[i] * t + cubic2[i]) * t + cubic1[i]) * t + cubic0[i];
        if (footprint > 1) {
            // The area's pixels lie among the cubic's four.
            const float blend = footprint - 1, half = footprint / 2, share = blend / footprint;
            for (int i = 0; i < 4; ++i) {
                const float p = cubicOffsets[i] - t;
                const float overlap = std::max(0.0f, std::min(half, p + 0.5f) - std::max(-half, p - 0.5f));
                w[i] = (1 - blend) * w[i] + share * overlap;
            }
        }
        for (int i = 0; i < 4; ++i)
            weights[i] = w[i];
    }
    // Each pixel's share of [c - f/2, c + f/2], pixel i covering [i - 0.5, i + 0.5].
    void setArea(double centre, double footprint) {
        const double lo = centre - footprint / 2, hi = centre + footprint / 2;
        first = int(std::floor(lo + 0.5));
        count = int(std::floor(hi + 0.5)) - first + 1;
        for (int i = 0; i < count; ++i) {
            const double p = first + i;
            weights[i] = float(std::max(0.0, std::min(hi, p + 0.5) - std::max(lo, p - 0.5)) / footprint);
        }
    }

public:
    // Zero weights after the last, so that a sum of up to four taps can read four.
    void padToFour() {
        for (int i = count; i < 4; ++i)
            weights[i] = 0;
        count = 4;
    }
};

// The rows a sum reads: float buffers, whose values it takes as they are, and 8-bit pixels, whose levels 0 ... 255
// it sums and scales to 0 ... 1 once at the end.
struct FloatRows {
    using Value = float;
    static constexpr bool levels = false;
    const Buffer& buffer;
    IRect rect() const { return buffer.rect; }
    std::size_t pixelStep() const { return std::size_t(buffer.channels); }
    const float* row(int y) const { return buffer.row(y); }
    std::ptrdiff_t rowStep() const { return std::ptrdiff_t(buffer.stride()); }
};

struct ByteRows {
    using Value = std::uint8_t;
    static constexpr bool levels = true;
    const BytePixels& pixels;
    IRect rect() const { return pixels.rect; }
    std::size_t pixelStep() const { return std::size_t(pixels.channels); }
    const std::uint8_t* row(int y) const { return pixels.row(y); }
    std::ptrdiff_t rowStep() const { return pixels.rowStep; }
    // The pixel's four bytes, alpha 255 for RGB.
    std::uint32_t word(const std::uint8_t* p) const {
        if (pixels.channels == 4) {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | 0xff000000u;
    }
};

// The input pixels a sum reads: the weights' columns and rows clamped into the input (so its edge pixels extend),
// as offsets of a pixel within its row and as row starts. Taps is the count of weights along each axis when it is
// fixed (the cubic's 4), else 0 and the counts are read.
template <int Taps, class Rows> struct Window {
    using Value = typename Rows::Value;
    int nx, ny;
    bool inside; // the columns follow each other, none clamped
    std::size_t columns[AxisWeights::capacity];
    const Value* rows[AxisWeights::capacity];

    Window(const Rows& source, const AxisWeights& x, const AxisWeights& y)
        : nx(Taps ? Taps : x.count), ny(Taps ? Taps : y.count) {
        const IRect r = source.rect();
        const std::size_t step = source.pixelStep();
        // Nearly always the window lies inside, where clamping would change nothing.
        inside = x.first >= r.x0 && x.first + nx <= r.x1;
        if (inside) {
            for (int i = 0; i < nx; ++i)
                columns[i] = std::size_t(x.first - r.x0 + i) * step;
        } else {
            for (int i = 0; i < nx; ++i)
                columns[i] = std::size_t(std::clamp(x.first + i, r.x0, r.x1 - 1) - r.x0) * step;
        }
        if (y.first >= r.y0 && y.first + ny <= r.y1) {
            for (int j = 0; j < ny; ++j)
                rows[j] = source.row(y.first + j);
        } else {
            for (int j = 0; j < ny; ++j)
                rows[j] = source.row(std::clamp(y.first + j, r.y0, r.y1 - 1));
        }
    }
};

// The sums below hold their results within the values read: with the cubic's negative lobes that keeps overshoot
// out, and with weights of 0 or more it changes nothing.

template <int Taps> float sumGrey(const Buffer& buffer, const AxisWeights& x, const AxisWeights& y) {
    const Window<Taps, FloatRows> window(FloatRows{buffer}, x, y);
    float total = 0, low = std::numeric_limits<float>::infinity(), high = -low;
    for (int j = 0; j < window.ny; ++j) {
        const float* row = window.rows[j];
        float line = 0;
        for (int i = 0; i < window.nx; ++i) {
            const float v = row[window.columns[i]];
            low = std::min(low, v), high = std::max(high, v);
            line += x.weights[i] * v;
        }
        total += y.weights[j] * line;
    }
    return std::clamp(total, low, high);
}

#if defined(__SSE2__)

inline __m128 pixelOf(const FloatRows&, const float* p) {
    return _mm_loadu_ps(p);
}
inline __m128 pixelOf(const ByteRows& rows, const std::uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int(rows.word(p)));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// (r a, g a, b a, a) of a straight (r, g, b, a).
inline __m128 premultipliedPixel(__m128 v) {
    const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)), alphaOne = _mm_set_ps(1, 0, 0, 0);
    return _mm_mul_ps(v, _mm_or_ps(_mm_and_ps(colour, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))), alphaOne));
}

// One row of the cubic: its four pixels weighed, and their bounds taken into low and high. Taken a row at a time
// with the bounds as trees, so that few values are live at once and the running bounds stay in registers.
template <bool Premultiplied, class Rows>
inline __m128 cubicRow(const Rows& source, const typename Rows::Value* row, const std::size_t* columns,
                       const float* weights, __m128& low, __m128& high) {
    __m128 a = pixelOf(source, row + columns[0]), b = pixelOf(source, row + columns[1]);
    __m128 c = pixelOf(source, row + columns[2]), d = pixelOf(source, row + columns[3]);
    low = _mm_min_ps(low, _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(c, d)));
    high = _mm_max_ps(high, _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d)));
    if constexpr (Premultiplied)
        a = premultipliedPixel(a), b = premultipliedPixel(b), c = premultipliedPixel(c), d = premultipliedPixel(d);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(weights[0]), a), _mm_mul_ps(_mm_set1_ps(weights[1]), b)),
                      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(weights[2]), c), _mm_mul_ps(_mm_set1_ps(weights[3]), d)));
}

// The end of an RGBA sum: colour back from alpha-weighted, held within the bounds, levels scaled to 0 ... 1.
template <bool Premultiplied, bool Levels> inline __m128 finished(__m128 total, __m128 low, __m128 high) {
    if constexpr (Premultiplied) {
        const __m128 alpha = _mm_shuffle_ps(total, total, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 colour = _mm_and_ps(_mm_cmpgt_ps(alpha, _mm_setzero_ps()), _mm_div_ps(total, alpha));
        const __m128 alphaLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
        total = _mm_or_ps(_mm_and_ps(alphaLane, total), _mm_andnot_ps(alphaLane, colour));
    }
    total = _mm_min_ps(_mm_max_ps(total, low), high);
    if constexpr (Levels) total = _mm_div_ps(total, _mm_set1_ps(255.0f));
    return total;
}

// RGBA, one pixel a vector.
template <int Taps, bool Premultiplied, class Rows>
void sumRGBA(const Rows& source, const AxisWeights& x, const AxisWeights& y, float* out) {
    const Window<Taps, Rows> window(source, x, y);
    __m128 total = _mm_setzero_ps(), low = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 high = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    if constexpr (Taps == 4) {
        for (int j = 0; j < 4; ++j)
            total = _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(y.weights[j]),
                                                 cubicRow<Premultiplied>(source, window.rows[j], window.columns,
                                                                         x.weights, low, high)));
    } else {
        for (int j = 0; j < window.ny; ++j) {
            const auto* row = window.rows[j];
            __m128 line = _mm_setzero_ps();
            for (int i = 0; i < window.nx; ++i) {
                __m128 v = pixelOf(source, row + window.columns[i]);
                low = _mm_min_ps(low, v), high = _mm_max_ps(high, v);
                if constexpr (Premultiplied) v = premultipliedPixel(v);
                line = _mm_add_ps(line, _mm_mul_ps(_mm_set1_ps(x.weights[i]), v));
            }
            total = _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(y.weights[j]), line));
        }
    }
    _mm_storeu_ps(out, finished<Premultiplied, Rows::levels>(total, low, high));
}

#else

inline void pixelOf(const FloatRows&, const float* p, float* v) {
    std::copy_n(p, 4, v);
}
inline void pixelOf(const ByteRows& rows, const std::uint8_t* p, float* v) {
    const std::uint32_t word = rows.word(p);
    for (int c = 0; c < 4; ++c)
        v[c] = float(word >> (8 * c) & 0xff);
}

template <int Taps, bool Premultiplied, class Rows>
void sumRGBA(const Rows& source, const AxisWeights& x, const AxisWeights& y, float* out) {
    const Window<Taps, Rows> window(source, x, y);
    float total[4] = {}, low[4], high[4];
    std::fill_n(low, 4, std::numeric_limits<float>::infinity());
    std::fill_n(high, 4, -std::numeric_limits<float>::infinity());
    for (int j = 0; j < window.ny; ++j) {
        const auto* row = window.rows[j];
        float line[4] = {};
        for (int i = 0; i < window.nx; ++i) {
            float v[4];
            pixelOf(source, row + window.columns[i], v);
            for (int c = 0; c < 4; ++c)
                low[c] = std::min(low[c], v[c]), high[c] = std::max(high[c], v[c]);
            if constexpr (Premultiplied)
                for (int c = 0; c < 3; ++c)
                    v[c] *= v[3];
            for (int c = 0; c < 4; ++c)
                line[c] += x.weights[i] * v[c];
        }
        for (int c = 0; c < 4; ++c)
            total[c] += y.weights[j] * line[c];
    }
    if constexpr (Premultiplied)
        for (int c = 0; c < 3; ++c)
            total[c] = total[3] > 0 ? total[c] / total[3] : 0.0f;
    for (int c = 0; c < 4; ++c) {
        out[c] = std::clamp(total[c], low[c], high[c]);
        if constexpr (Rows::levels) out[c] /= 255.0f;
    }
}

#endif

// Each point's weights along both axes, or false for a point that is not finite. Centres far beyond the input
// sample its edge whatever their footprint; held near it, they stay in range.
struct PointWeights {
    double x0, x1, y0, y1;
    AxisWeights x, y;

    explicit PointWeights(const IRect& r)
        : x0(r.x0 - resamplingReach - 1), x1(r.x1 + resamplingReach), y0(r.y0 - resamplingReach - 1),
          y1(r.y1 + resamplingReach) {}
    bool set(const ResamplingPoint& point) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
        x.set(std::clamp(point.x, x0, x1), point.footprintX);
        y.set(std::clamp(point.y, y0, y1), point.footprintY);
        return true;
    }
};

template <bool Premultiplied, class Rows>
void resampleRGBA(const Rows& source, std::span<const ResamplingPoint> points, float* out) {
    PointWeights w(source.rect());
    for (const ResamplingPoint& point : points) {
        if (!w.set(point))
            std::fill_n(out, 4, 0.0f);
        else if (w.x.count == 4 && w.y.count == 4)
            sumRGBA<4, Premultiplied>(source, w.x, w.y, out);
        else
            sumRGBA<0, Premultiplied>(source, w.x, w.y, out);
        out += 4;
    }
}

#if defined(LUMATEX_AVX2)

// The taps of a sum of up to four pixels along each axis, read as four: row starts and offsets within a row,
// clamped into the input. An axis of fewer taps repeats its last, whose weight after it is 0, so the bounds are
// those of the pixels it weighs.
template <class Rows> struct FourTaps {
    const typename Rows::Value* rows[4];
    std::size_t columns[4];

    FourTaps(const Rows& source, int firstX, int countX, int firstY, int countY) {
        const IRect r = source.rect();
        const std::size_t step = source.pixelStep();
        for (int j = 0; j < 4; ++j)
            rows[j] = source.row(std::clamp(firstY + std::min(j, countY - 1), r.y0, r.y1 - 1));
        for (int i = 0; i < 4; ++i)
            columns[i] = std::size_t(std::clamp(firstX + std::min(i, countX - 1), r.x0, r.x1 - 1) - r.x0) * step;
    }
};

// Four pixels of one row as floats, two a vector.
struct FourPixels {
    __m256 lo, hi;
};

LUMATEX_TARGET_AVX2 inline __m256 premultipliedPair(__m256 v) {
    return _mm256_mul_ps(v, _mm256_blend_ps(_mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_set1_ps(1), 0x88));
}

// The weighed sum of four rows of four pixels: down the columns first, then along the row, whose two halves (the
// first two pixels' share, the last two's) are left to add.
template <bool Premultiplied>
LUMATEX_TARGET_AVX2 inline __m256 halvesOfFourByFour(FourPixels (&p)[4], const float* wx, const float* wy) {
    if constexpr (Premultiplied)
        for (FourPixels& row : p)
            row.lo = premultipliedPair(row.lo), row.hi = premultipliedPair(row.hi);
    const __m256 w0 = _mm256_broadcast_ss(wy), w1 = _mm256_broadcast_ss(wy + 1);
    const __m256 w2 = _mm256_broadcast_ss(wy + 2), w3 = _mm256_broadcast_ss(wy + 3);
    const __m256 lo = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w0, p[0].lo), _mm256_mul_ps(w1, p[1].lo)),
                                    _mm256_add_ps(_mm256_mul_ps(w2, p[2].lo), _mm256_mul_ps(w3, p[3].lo)));
    const __m256 hi = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w0, p[0].hi), _mm256_mul_ps(w1, p[1].hi)),
                                    _mm256_add_ps(_mm256_mul_ps(w2, p[2].hi), _mm256_mul_ps(w3, p[3].hi)));
    const __m256 across = _mm256_castps128_ps256(_mm_loadu_ps(wx));
    const __m256 left = _mm256_permutevar8x32_ps(across, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    const __m256 right = _mm256_permutevar8x32_ps(across, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
    return _mm256_add_ps(_mm256_mul_ps(left, lo), _mm256_mul_ps(right, hi));
}

template <bool Premultiplied>
LUMATEX_TARGET_AVX2 inline __m128 sumFourByFour(FourPixels (&p)[4], const float* wx, const float* wy) {
    const __m256 t = halvesOfFourByFour<Premultiplied>(p, wx, wy);
    return _mm_add_ps(_mm256_castps256_ps128(t), _mm256_extractf128_ps(t, 1));
}

// The sums of eight points, each still in its two halves, with their bounds (as bytes, or as floats), finished
// together two points a vector: as `finished` does one.
struct EightSums {
    alignas(32) float halves[8][8];
    alignas(32) float low[8][4], high[8][4];
    alignas(32) std::uint32_t lowBytes[8], highBytes[8];

    // Zeros for a point finished otherwise.
    void clear(int k) {
        std::fill_n(halves[k], 8, 0.0f);
        std::fill_n(low[k], 4, 0.0f), std::fill_n(high[k], 4, 0.0f);
        lowBytes[k] = highBytes[k] = 0;
    }
};

template <bool Premultiplied, bool Levels> LUMATEX_TARGET_AVX2 inline void finishEight(const EightSums& e, float* out) {
    for (int i = 0; i < 8; i += 2) {
        const __m256 a = _mm256_load_ps(e.halves[i]), b = _mm256_load_ps(e.halves[i + 1]);
        __m256 total = _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
        __m256 low, high;
        if constexpr (Levels) {
            low = _mm256_cvtepi32_ps(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e.lowBytes + i))));
            high = _mm256_cvtepi32_ps(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e.highBytes + i))));
        } else {
            low = _mm256_load_ps(e.low[i]), high = _mm256_load_ps(e.high[i]);
        }
        if constexpr (Premultiplied) {
            const __m256 alpha = _mm256_permute_ps(total, _MM_SHUFFLE(3, 3, 3, 3));
            const __m256 colour =
                _mm256_and_ps(_mm256_cmp_ps(alpha, _mm256_setzero_ps(), _CMP_GT_OQ), _mm256_div_ps(total, alpha));
            total = _mm256_blend_ps(colour, total, 0x88);
        }
        total = _mm256_min_ps(_mm256_max_ps(total, low), high);
        if constexpr (Levels) total = _mm256_div_ps(total, _mm256_set1_ps(255.0f));
        _mm256_storeu_ps(out + 4 * i, total);
    }
}

// Four rows of four float pixels: bounded, weighed, stored.
template <bool Premultiplied>
LUMATEX_TARGET_AVX2 inline void sumFourFloats(FourPixels (&p)[4], const float* wx, const float* wy, float* out) {
    const __m256 low = _mm256_min_ps(_mm256_min_ps(_mm256_min_ps(p[0].lo, p[0].hi), _mm256_min_ps(p[1].lo, p[1].hi)),
                                     _mm256_min_ps(_mm256_min_ps(p[2].lo, p[2].hi), _mm256_min_ps(p[3].lo, p[3].hi)));
    const __m256 high = _mm256_max_ps(_mm256_max_ps(_mm256_max_ps(p[0].lo, p[0].hi), _mm256_max_ps(p[1].lo, p[1].hi)),
                                      _mm256_max_ps(_mm256_max_ps(p[2].lo, p[2].hi), _mm256_max_ps(p[3].lo, p[3].hi)));
    const __m128 total = sumFourByFour<Premultiplied>(p, wx, wy);
    _mm_storeu_ps(out, finished<Premultiplied, false>(
                           total, _mm_min_ps(_mm256_castps256_ps128(low), _mm256_extractf128_ps(low, 1)),
                           _mm_max_ps(_mm256_castps256_ps128(high), _mm256_extractf128_ps(high, 1))));
}

// The bounds per channel over four rows of four 8-bit RGBA pixels, in the low four bytes of each.
struct ByteBounds {
    __m128i low, high;
};

LUMATEX_TARGET_AVX2 inline ByteBounds byteBounds(const __m128i (&v)[4]) {
    __m128i low = _mm_min_epu8(_mm_min_epu8(v[0], v[1]), _mm_min_epu8(v[2], v[3]));
    __m128i high = _mm_max_epu8(_mm_max_epu8(v[0], v[1]), _mm_max_epu8(v[2], v[3]));
    low = _mm_min_epu8(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    high = _mm_max_epu8(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm_min_epu8(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
    high = _mm_max_epu8(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(2, 3, 0, 1)));
    return {low, high};
}

// Four rows of four 8-bit RGBA pixels, sixteen bytes a row: the same.
template <bool Premultiplied>
LUMATEX_TARGET_AVX2 inline void sumFourBytes(const __m128i (&v)[4], const float* wx, const float* wy, float* out) {
    const auto [low, high] = byteBounds(v);
    FourPixels p[4];
    for (int j = 0; j < 4; ++j) {
        p[j].lo = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v[j]));
        p[j].hi = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(v[j], v[j])));
    }
    const __m128 total = sumFourByFour<Premultiplied>(p, wx, wy);
    _mm_storeu_ps(out, finished<Premultiplied, true>(total, _mm_cvtepi32_ps(_mm_cvtepu8_epi32(low)),
                                                     _mm_cvtepi32_ps(_mm_cvtepu8_epi32(high))));
}

// RGB: three bytes a pixel spread to four, alpha 255.
LUMATEX_TARGET_AVX2 inline __m128i spreadRGB(__m128i v) {
    return _mm_or_si128(_mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)),
                        _mm_set1_epi32(int(0xff000000u)));
}

// A window of four by four taps from its first pixel p, rows `step` values apart, where it lies inside (for RGB,
// so that the sixteen bytes read of each row lie within it): point k of eight.
template <bool Premultiplied>
LUMATEX_TARGET_AVX2 inline void sumInside(const float* p, std::ptrdiff_t step, const float* wx, const float* wy,
                                          EightSums& e, int k) {
    FourPixels q[4];
    for (int j = 0; j < 4; ++j, p += step)
        q[j].lo = _mm256_loadu_ps(p), q[j].hi = _mm256_loadu_ps(p + 8);
    const __m256 low = _mm256_min_ps(_mm256_min_ps(_mm256_min_ps(q[0].lo, q[0].hi), _mm256_min_ps(q[1].lo, q[1].hi)),
                                     _mm256_min_ps(_mm256_min_ps(q[2].lo, q[2].hi), _mm256_min_ps(q[3].lo, q[3].hi)));
    const __m256 high = _mm256_max_ps(_mm256_max_ps(_mm256_max_ps(q[0].lo, q[0].hi), _mm256_max_ps(q[1].lo, q[1].hi)),
                                      _mm256_max_ps(_mm256_max_ps(q[2].lo, q[2].hi), _mm256_max_ps(q[3].lo, q[3].hi)));
    _mm_store_ps(e.low[k], _mm_min_ps(_mm256_castps256_ps128(low), _mm256_extractf128_ps(low, 1)));
    _mm_store_ps(e.high[k], _mm_max_ps(_mm256_castps256_ps128(high), _mm256_extractf128_ps(high, 1)));
    _mm256_store_ps(e.halves[k], halvesOfFourByFour<Premultiplied>(q, wx, wy));
}

template <bool Premultiplied, bool RGB>
LUMATEX_TARGET_AVX2 inline void sumInside(const std::uint8_t* p, std::ptrdiff_t step, const float* wx, const float* wy,
                                          EightSums& e, int k) {
    __m128i v[4];
    for (int j = 0; j < 4; ++j)
        v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j * step));
    if constexpr (RGB)
        for (__m128i& row : v)
            row = spreadRGB(row);
    const auto [low, high] = byteBounds(v);
    e.lowBytes[k] = std::uint32_t(_mm_cvtsi128_si32(low));
    e.highBytes[k] = std::uint32_t(_mm_cvtsi128_si32(high));
    FourPixels q[4];
    for (int j = 0; j < 4; ++j) {
        if constexpr (RGB) {
            q[j].lo = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v[j]));
            q[j].hi = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(v[j], v[j])));
        } else {
            const std::uint8_t* row = p + j * step;
            q[j].lo = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row))));
            q[j].hi =
                _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8))));
        }
    }
    _mm256_store_ps(e.halves[k], halvesOfFourByFour<Premultiplied>(q, wx, wy));
}

// Any window of up to four taps along each axis, through its clamped taps.
template <bool Premultiplied>
LUMATEX_TARGET_AVX2 inline void sumFour(const FloatRows&, const FourTaps<FloatRows>& taps, const float* wx,
                                        const float* wy, float* out) {
    FourPixels p[4];
    for (int j = 0; j < 4; ++j) {
        const float* row = taps.rows[j];
        p[j].lo = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row + taps.columns[0])),
                                       _mm_loadu_ps(row + taps.columns[1]), 1);
        p[j].hi = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row + taps.columns[2])),
                                       _mm_loadu_ps(row + taps.columns[3]), 1);
    }
    sumFourFloats<Premultiplied>(p, wx, wy, out);
}

template <bool Premultiplied>
LUMATEX_TARGET_AVX2 inline void sumFour(const ByteRows& source, const FourTaps<ByteRows>& taps, const float* wx,
                                        const float* wy, float* out) {
    __m128i v[4];
    for (int j = 0; j < 4; ++j) {
        const std::uint8_t* row = taps.rows[j];
        v[j] = _mm_setr_epi32(int(source.word(row + taps.columns[0])), int(source.word(row + taps.columns[1])),
                              int(source.word(row + taps.columns[2])), int(source.word(row + taps.columns[3])));
    }
    sumFourBytes<Premultiplied>(v, wx, wy, out);
}

// One point on its own: sums of up to four taps along each axis (the cubic, the blend, and area up to a footprint
// of 3) as four, the rest as above.
template <bool Premultiplied, class Rows>
LUMATEX_TARGET_AVX2 void resampleOneAvx2(const Rows& source, PointWeights& w, const ResamplingPoint& point,
                                         float* out) {
    if (!w.set(point)) {
        std::fill_n(out, 4, 0.0f);
    } else if (w.x.count <= 4 && w.y.count <= 4) {
        const FourTaps<Rows> taps(source, w.x.first, w.x.count, w.y.first, w.y.count);
        w.x.padToFour(), w.y.padToFour();
        sumFour<Premultiplied>(source, taps, w.x.weights, w.y.weights, out);
    } else {
        sumRGBA<0, Premultiplied>(source, w.x, w.y, out);
    }
}

// The taps along one axis of four points, as AxisWeights::set takes them: the centre held in range; for the
// cubic, the first tap, the position t of the centre after floor(centre) and the footprint as a float; for area
// weights of up to four pixels (footprints from 2 to 4), their first, count and weights. `cubic`: the centre is
// finite and the footprint below 2; `area`: finite, the footprint 2 or more and four pixels or fewer.
struct FourAxes {
    __m128 t, footprint;
    __m128i first;
    __m256d cubic, area;
    __m128i areaFirst, areaCount;
    __m128 areaWeights[4];
};

LUMATEX_TARGET_AVX2 inline FourAxes fourAxes(__m256d centre, __m256d footprint, __m256d low, __m256d high) {
    FourAxes a;
    const __m256d finite = _mm256_cmp_pd(_mm256_sub_pd(centre, centre), _mm256_setzero_pd(), _CMP_EQ_OQ);
    const __m256d two = _mm256_set1_pd(2);
    a.cubic = _mm256_and_pd(finite, _mm256_cmp_pd(footprint, two, _CMP_LT_OQ));
    const __m256d c = _mm256_min_pd(_mm256_max_pd(centre, low), high);
    const __m256d base = _mm256_floor_pd(c);
    a.t = _mm256_cvtpd_ps(_mm256_sub_pd(c, base));
    a.first = _mm_sub_epi32(_mm256_cvttpd_epi32(base), _mm_set1_epi32(1));
    a.footprint = _mm256_cvtpd_ps(footprint);
    a.area = _mm256_and_pd(finite, _mm256_cmp_pd(footprint, two, _CMP_GE_OQ));
    if (_mm256_movemask_pd(a.area)) {
        // As AxisWeights::setArea: each pixel's share of [c - f/2, c + f/2]; f below 4 where it is used.
        const __m256d f = _mm256_min_pd(footprint, _mm256_set1_pd(4)), half = _mm256_set1_pd(0.5);
        const __m256d lo = _mm256_sub_pd(c, _mm256_mul_pd(f, half)), hi = _mm256_add_pd(c, _mm256_mul_pd(f, half));
        const __m256d first = _mm256_floor_pd(_mm256_add_pd(lo, half));
        const __m256d count =
            _mm256_add_pd(_mm256_sub_pd(_mm256_floor_pd(_mm256_add_pd(hi, half)), first), _mm256_set1_pd(1));
        a.area = _mm256_and_pd(a.area, _mm256_cmp_pd(count, _mm256_set1_pd(4), _CMP_LE_OQ));
        a.areaFirst = _mm256_cvttpd_epi32(first);
        a.areaCount = _mm256_cvttpd_epi32(count);
        for (int i = 0; i < 4; ++i) {
            const __m256d p = _mm256_add_pd(first, _mm256_set1_pd(i));
            const __m256d overlap = _mm256_max_pd(
                _mm256_sub_pd(_mm256_min_pd(_mm256_add_pd(p, half), hi), _mm256_max_pd(_mm256_sub_pd(p, half), lo)),
                _mm256_setzero_pd());
            a.areaWeights[i] = _mm256_cvtpd_ps(_mm256_div_pd(overlap, f));
        }
    }
    return a;
}

// The lanes of two masks of four, as bits of eight.
LUMATEX_TARGET_AVX2 inline int laneBits(__m256d first, __m256d second) {
    return _mm256_movemask_pd(first) | _mm256_movemask_pd(second) << 4;
}

// Where area weights take the place of the cubic's, point k of eight: its first tap, count and weights.
LUMATEX_TARGET_AVX2 inline void takeArea(const FourAxes (&a)[2], int area, int* first, int* count,
                                         float (*weights)[4]) {
    for (int half = 0; half < 2; ++half) {
        alignas(16) int firsts[4], counts[4];
        alignas(16) float w[4][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(firsts), a[half].areaFirst);
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), a[half].areaCount);
        for (int i = 0; i < 4; ++i)
            _mm_store_ps(w[i], a[half].areaWeights[i]);
        for (int lane = 0; lane < 4; ++lane) {
            const int k = 4 * half + lane;
            if (!(area >> k & 1)) continue;
            first[k] = firsts[lane], count[k] = counts[lane];
            for (int i = 0; i < 4; ++i)
                weights[k][i] = w[i][lane];
        }
    }
}

// Catmull-Rom weights of eight points, blended with the area's by f - 1 where the footprint f is above 1: the
// operations of AxisWeights::setCubic lane by lane, so the weights are the same. Written four a point.
LUMATEX_TARGET_AVX2 inline void cubicWeights(__m256 t, __m256 footprint, float (*out)[4]) {
    __m256 w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = _mm256_add_ps(
            _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(cubic3[i]), t),
                                                                    _mm256_set1_ps(cubic2[i])),
                                                      t),
                                        _mm256_set1_ps(cubic1[i])),
                          t),
            _mm256_set1_ps(cubic0[i]));
    const __m256 one = _mm256_set1_ps(1), blended = _mm256_cmp_ps(footprint, one, _CMP_GT_OQ);
    if (_mm256_movemask_ps(blended)) {
        const __m256 blend = _mm256_sub_ps(footprint, one), half = _mm256_div_ps(footprint, _mm256_set1_ps(2));
        const __m256 share = _mm256_div_ps(blend, footprint), keep = _mm256_sub_ps(one, blend);
        const __m256 lowest = _mm256_xor_ps(half, _mm256_set1_ps(-0.0f)), rim = _mm256_set1_ps(0.5f);
        for (int i = 0; i < 4; ++i) {
            const __m256 p = _mm256_sub_ps(_mm256_set1_ps(cubicOffsets[i]), t);
            const __m256 overlap = _mm256_max_ps(
                _mm256_sub_ps(_mm256_min_ps(_mm256_add_ps(p, rim), half), _mm256_max_ps(_mm256_sub_ps(p, rim), lowest)),
                _mm256_setzero_ps());
            w[i] = _mm256_blendv_ps(w[i], _mm256_add_ps(_mm256_mul_ps(keep, w[i]), _mm256_mul_ps(share, overlap)),
                                    blended);
        }
    }
    // Four taps of eight points to four taps a point.
    const __m256 t0 = _mm256_unpacklo_ps(w[0], w[1]), t1 = _mm256_unpackhi_ps(w[0], w[1]);
    const __m256 t2 = _mm256_unpacklo_ps(w[2], w[3]), t3 = _mm256_unpackhi_ps(w[2], w[3]);
    const __m256 u[4] = {
        _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
        _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(out[k], _mm256_castps256_ps128(u[k]));
        _mm_storeu_ps(out[k + 4], _mm256_extractf128_ps(u[k], 1));
    }
}

// Eight points at a time: the cubic's weights, and area weights of up to four pixels, computed for all eight
// together; the points of wider areas (or not finite) one by one.
static_assert(sizeof(ResamplingPoint) == 4 * sizeof(double), "four points are read as sixteen doubles");

template <bool Premultiplied, class Rows, int Channels>
LUMATEX_TARGET_AVX2 void resampleRGBAAvx2(const Rows& source, std::span<const ResamplingPoint> points, float* out) {
    PointWeights w(source.rect());
    // Windows of first taps within (insideX0, insideX1) and (insideY0, insideY1) lie inside; RGB reads two more
    // pixels' bytes after a row's four.
    const IRect r = source.rect();
    const auto* origin = source.row(r.y0);
    const std::ptrdiff_t rowStep = source.rowStep(), pixelStep = Channels;
    const __m256i insideX0 = _mm256_set1_epi32(r.x0 - 1), insideY0 = _mm256_set1_epi32(r.y0 - 1);
    const __m256i insideX1 = _mm256_set1_epi32(r.x1 - 3 - (Channels == 3 ? 2 : 0)),
                  insideY1 = _mm256_set1_epi32(r.y1 - 3);
    const __m256d x0 = _mm256_set1_pd(w.x0), x1 = _mm256_set1_pd(w.x1), y0 = _mm256_set1_pd(w.y0),
                  y1 = _mm256_set1_pd(w.y1);
    std::size_t n = 0;
    for (; n + 8 <= points.size(); n += 8, out += 32) {
        FourAxes ax[2], ay[2];
        for (int half = 0; half < 2; ++half) {
            const double* p = &points[n + std::size_t(4 * half)].x;
            // Four points' (x, y, footprintX, footprintY) to four x, four y ...
            const __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4), p2 = _mm256_loadu_pd(p + 8),
                          p3 = _mm256_loadu_pd(p + 12);
            const __m256d a = _mm256_unpacklo_pd(p0, p1), b = _mm256_unpackhi_pd(p0, p1);
            const __m256d c = _mm256_unpacklo_pd(p2, p3), d = _mm256_unpackhi_pd(p2, p3);
            ax[half] = fourAxes(_mm256_permute2f128_pd(a, c, 0x20), _mm256_permute2f128_pd(a, c, 0x31), x0, x1);
            ay[half] = fourAxes(_mm256_permute2f128_pd(b, d, 0x20), _mm256_permute2f128_pd(b, d, 0x31), y0, y1);
        }
        const int areaX = laneBits(ax[0].area, ax[1].area), areaY = laneBits(ay[0].area, ay[1].area);
        const int fast = (laneBits(ax[0].cubic, ax[1].cubic) | areaX) & (laneBits(ay[0].cubic, ay[1].cubic) | areaY);
        alignas(32) float wx[8][4], wy[8][4];
        alignas(32) int fx[8], fy[8], nx[8] = {4, 4, 4, 4, 4, 4, 4, 4}, ny[8] = {4, 4, 4, 4, 4, 4, 4, 4};
        cubicWeights(_mm256_set_m128(ax[1].t, ax[0].t), _mm256_set_m128(ax[1].footprint, ax[0].footprint), wx);
        cubicWeights(_mm256_set_m128(ay[1].t, ay[0].t), _mm256_set_m128(ay[1].footprint, ay[0].footprint), wy);
        _mm256_store_si256(reinterpret_cast<__m256i*>(fx), _mm256_set_m128i(ax[1].first, ax[0].first));
        _mm256_store_si256(reinterpret_cast<__m256i*>(fy), _mm256_set_m128i(ay[1].first, ay[0].first));
        if (areaX) takeArea(ax, areaX, fx, nx, wx);
        if (areaY) takeArea(ay, areaY, fy, ny, wy);
        const __m256i firstX = _mm256_load_si256(reinterpret_cast<const __m256i*>(fx)),
                      firstY = _mm256_load_si256(reinterpret_cast<const __m256i*>(fy));
        const __m256i four = _mm256_set1_epi32(4);
        const __m256i fourByFour =
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(nx)), four),
                             _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(ny)), four));
        const int inside =
            fast & _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(
                       _mm256_and_si256(fourByFour, _mm256_and_si256(_mm256_cmpgt_epi32(firstX, insideX0),
                                                                     _mm256_cmpgt_epi32(insideX1, firstX))),
                       _mm256_and_si256(_mm256_cmpgt_epi32(firstY, insideY0), _mm256_cmpgt_epi32(insideY1, firstY)))));
        // Where the window of each tap starts, in values from the first of the input.
        alignas(32) std::int64_t offsets[8];
        const __m256i columns =
            _mm256_mullo_epi32(_mm256_sub_epi32(firstX, _mm256_set1_epi32(r.x0)), _mm256_set1_epi32(int(pixelStep)));
        const __m256i rows = _mm256_sub_epi32(firstY, _mm256_set1_epi32(r.y0));
        const __m256i step = _mm256_set1_epi64x(rowStep);
        for (int half = 0; half < 2; ++half) {
            const __m128i c = half ? _mm256_extracti128_si256(columns, 1) : _mm256_castsi256_si128(columns);
            const __m128i y = half ? _mm256_extracti128_si256(rows, 1) : _mm256_castsi256_si128(rows);
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(offsets + 4 * half),
                _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(y), step), _mm256_cvtepi32_epi64(c)));
        }
        // The points whose windows lie inside are finished together; the others after, over them.
        EightSums e;
        for (int k = 0; k < 8; ++k) {
            if (!(inside >> k & 1)) {
                e.clear(k);
                continue;
            }
            if constexpr (Rows::levels)
                sumInside<Premultiplied, Channels == 3>(origin + offsets[k], rowStep, wx[k], wy[k], e, k);
            else
                sumInside<Premultiplied>(origin + offsets[k], rowStep, wx[k], wy[k], e, k);
        }
        finishEight<Premultiplied, Rows::levels>(e, out);
        if (inside == 0xff) continue;
        for (int k = 0; k < 8; ++k) {
            if (inside >> k & 1)
                continue;
            else if (fast >> k & 1)
                sumFour<Premultiplied>(source, FourTaps<Rows>(source, fx[k], nx[k], fy[k], ny[k]), wx[k], wy[k],
                                       out + 4 * k);
            else
                resampleOneAvx2<Premultiplied>(source, w, points[n + std::size_t(k)], out + 4 * k);
        }
    }
    for (; n < points.size(); ++n, out += 4)
        resampleOneAvx2<Premultiplied>(source, w, points[n], out);
}

#endif

template <class Rows>
void resampleRGBA(const Rows& source, std::span<const ResamplingPoint> points, bool premultiplied, float* out) {
#if defined(LUMATEX_AVX2)
    if (haveAvx2()) {
        if (source.pixelStep() == 3 && premultiplied)
            resampleRGBAAvx2<true, Rows, 3>(source, points, out);
        else if (source.pixelStep() == 3)
            resampleRGBAAvx2<false, Rows, 3>(source, points, out);
        else if (premultiplied)
            resampleRGBAAvx2<true, Rows, 4>(source, points, out);
        else
            resampleRGBAAvx2<false, Rows, 4>(source, points, out);
        return;
    }
#endif
    if (premultiplied)
        resampleRGBA<true>(source, points, out);
    else
        resampleRGBA<false>(source, points, out);
}

} // namespace

void resample(const Buffer& input, std::span<const ResamplingPoint> points, bool premultiplied, float* out) {
    if (input.channels == 4) {
        resampleRGBA(FloatRows{input}, points, premultiplied, out);
        return;
    }
    PointWeights w(input.rect);
    for (const ResamplingPoint& point : points) {
        if (!w.set(point))
            *out = 0;
        else if (w.x.count == 4 && w.y.count == 4)
            *out = sumGrey<4>(input, w.x, w.y);
        else
            *out = sumGrey<0>(input, w.x, w.y);
        ++out;
    }
}

void resample(const BytePixels& input, std::span<const ResamplingPoint> points, bool premultiplied, float* out) {
    resampleRGBA(ByteRows{input}, points, premultiplied, out);
}

} // namespace platform::imaging::detail
