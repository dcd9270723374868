#include "Platform/Imaging/Resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::imaging::detail {

namespace {

constexpr double maxFootprint = 32;
static_assert(resamplingReach >= maxFootprint / 2 + 2, "the reach covers the widest area and the cubic's taps");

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
        // Catmull-Rom as ((c3 t + c2) t + c1) t + c0, and pixel first + i centred i - 1 - t from the sample; the
        // loops over the four pixels become vector code.
        static constexpr float c3[4] = {-0.5f, 1.5f, -1.5f, 0.5f}, c2[4] = {1.0f, -2.5f, 2.0f, -0.5f},
                               c1[4] = {-0.5f, 0.0f, 0.5f, 0.0f}, c0[4] = {0.0f, 1.0f, 0.0f, 0.0f},
                               offsets[4] = {-1.0f, 0.0f, 1.0f, 2.0f};
        float w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = ((c3[i] * t + c2[i]) * t + c1[i]) * t + c0[i];
        if (footprint > 1) {
            // The area's pixels lie among the cubic's four.
            const float blend = footprint - 1, half = footprint / 2, share = blend / footprint;
            for (int i = 0; i < 4; ++i) {
                const float p = offsets[i] - t;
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
};

// The input pixels a sum reads: the weights' columns and rows clamped into the buffer (so its edge pixels
// extend), as offsets of a pixel within its row and as row starts. Taps is the count of weights along each axis
// when it is fixed (the cubic's 4), else 0 and the counts are read.
template <int Taps> struct Window {
    int nx, ny;
    std::size_t columns[AxisWeights::capacity];
    const float* rows[AxisWeights::capacity];

    Window(const Buffer& buffer, const AxisWeights& x, const AxisWeights& y)
        : nx(Taps ? Taps : x.count), ny(Taps ? Taps : y.count) {
        const IRect& r = buffer.rect;
        const std::size_t channels = std::size_t(buffer.channels);
        // Nearly always the window lies inside, where clamping would change nothing.
        if (x.first >= r.x0 && x.first + nx <= r.x1) {
            for (int i = 0; i < nx; ++i)
                columns[i] = std::size_t(x.first - r.x0 + i) * channels;
        } else {
            for (int i = 0; i < nx; ++i)
                columns[i] = std::size_t(std::clamp(x.first + i, r.x0, r.x1 - 1) - r.x0) * channels;
        }
        if (y.first >= r.y0 && y.first + ny <= r.y1) {
            for (int j = 0; j < ny; ++j)
                rows[j] = buffer.row(y.first) + std::size_t(j) * buffer.stride();
        } else {
            for (int j = 0; j < ny; ++j)
                rows[j] = buffer.row(std::clamp(y.first + j, r.y0, r.y1 - 1));
        }
    }
};

// The sums below hold their results within the values read: with the cubic's negative lobes that keeps overshoot
// out, and with weights of 0 or more it changes nothing.

template <int Taps> float sumGrey(const Buffer& buffer, const AxisWeights& x, const AxisWeights& y) {
    const Window<Taps> window(buffer, x, y);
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

// (r a, g a, b a, a) of a straight (r, g, b, a).
inline __m128 premultipliedPixel(__m128 v) {
    const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)), alphaOne = _mm_set_ps(1, 0, 0, 0);
    return _mm_mul_ps(v, _mm_or_ps(_mm_and_ps(colour, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))), alphaOne));
}

// One row of the cubic: its four pixels weighed, and their bounds taken into low and high. Taken a row at a time
// with the bounds as trees, so that few values are live at once and the running bounds stay in registers.
template <bool Premultiplied>
inline __m128 cubicRow(const float* row, const std::size_t* columns, const float* weights, __m128& low, __m128& high) {
    __m128 a = _mm_loadu_ps(row + columns[0]), b = _mm_loadu_ps(row + columns[1]);
    __m128 c = _mm_loadu_ps(row + columns[2]), d = _mm_loadu_ps(row + columns[3]);
    low = _mm_min_ps(low, _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(c, d)));
    high = _mm_max_ps(high, _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d)));
    if constexpr (Premultiplied)
        a = premultipliedPixel(a), b = premultipliedPixel(b), c = premultipliedPixel(c), d = premultipliedPixel(d);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(weights[0]), a), _mm_mul_ps(_mm_set1_ps(weights[1]), b)),
                      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(weights[2]), c), _mm_mul_ps(_mm_set1_ps(weights[3]), d)));
}

// RGBA, one pixel a vector.
template <int Taps, bool Premultiplied>
void sumRGBA(const Buffer& buffer, const AxisWeights& x, const AxisWeights& y, float* out) {
    const Window<Taps> window(buffer, x, y);
    __m128 total = _mm_setzero_ps(), low = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 high = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    if constexpr (Taps == 4) {
        for (int j = 0; j < 4; ++j)
            total = _mm_add_ps(
                total, _mm_mul_ps(_mm_set1_ps(y.weights[j]),
                                  cubicRow<Premultiplied>(window.rows[j], window.columns, x.weights, low, high)));
    } else {
        for (int j = 0; j < window.ny; ++j) {
            const float* row = window.rows[j];
            __m128 line = _mm_setzero_ps();
            for (int i = 0; i < window.nx; ++i) {
                __m128 v = _mm_loadu_ps(row + window.columns[i]);
                low = _mm_min_ps(low, v), high = _mm_max_ps(high, v);
                if constexpr (Premultiplied) v = premultipliedPixel(v);
                line = _mm_add_ps(line, _mm_mul_ps(_mm_set1_ps(x.weights[i]), v));
            }
            total = _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(y.weights[j]), line));
        }
    }
    if constexpr (Premultiplied) {
        _mm_storeu_ps(out, total);
        const float alpha = out[3];
        for (int c = 0; c < 3; ++c)
            out[c] = alpha > 0 ? out[c] / alpha : 0.0f;
        total = _mm_loadu_ps(out);
    }
    _mm_storeu_ps(out, _mm_min_ps(_mm_max_ps(total, low), high));
}

#else

template <int Taps, bool Premultiplied>
void sumRGBA(const Buffer& buffer, const AxisWeights& x, const AxisWeights& y, float* out) {
    const Window<Taps> window(buffer, x, y);
    float total[4] = {}, low[4], high[4];
    std::fill_n(low, 4, std::numeric_limits<float>::infinity());
    std::fill_n(high, 4, -std::numeric_limits<float>::infinity());
    for (int j = 0; j < window.ny; ++j) {
        const float* row = window.rows[j];
        float line[4] = {};
        for (int i = 0; i < window.nx; ++i) {
            float v[4];
            std::copy_n(row + window.columns[i], 4, v);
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
    for (int c = 0; c < 4; ++c)
        out[c] = std::clamp(total[c], low[c], high[c]);
}

#endif

template <int Taps>
void sum(const Buffer& buffer, const AxisWeights& x, const AxisWeights& y, bool premultiplied, float* out) {
    if (buffer.channels == 1)
        out[0] = sumGrey<Taps>(buffer, x, y);
    else if (premultiplied)
        sumRGBA<Taps, true>(buffer, x, y, out);
    else
        sumRGBA<Taps, false>(buffer, x, y, out);
}

} // namespace

void resample(const Buffer& input, std::span<const ResamplingPoint> points, bool premultiplied, float* out) {
    const IRect& r = input.rect;
    // Centres far beyond the input sample its edge whatever their footprint; held near it, they stay in range.
    const double x0 = r.x0 - resamplingReach - 1, x1 = r.x1 + resamplingReach;
    const double y0 = r.y0 - resamplingReach - 1, y1 = r.y1 + resamplingReach;
    AxisWeights wx, wy;
    for (const ResamplingPoint& point : points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            std::fill_n(out, input.channels, 0.0f);
        } else {
            wx.set(std::clamp(point.x, x0, x1), point.footprintX);
            wy.set(std::clamp(point.y, y0, y1), point.footprintY);
            if (wx.count == 4 && wy.count == 4)
                sum<4>(input, wx, wy, premultiplied, out);
            else
                sum<0>(input, wx, wy, premultiplied, out);
        }
        out += input.channels;
    }
}

} // namespace platform::imaging::detail
