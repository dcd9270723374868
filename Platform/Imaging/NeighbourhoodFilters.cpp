// Neighbourhood filters; their formulas are stated in BuiltInFilters.h. Box sums are exact integer sums of the values
// in 2^-24 steps, so a pixel's result depends only on the pixels under its window: strips, tiles and whole renders
// agree bit for bit.
#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/Avx2.h"
#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/ImageNodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform::imaging {
namespace detail {

namespace {

constexpr double quantum = 16777216.0; // 2^24

// round(v * 2^24) as a double: adding and taking away 1.5 * 2^52 rounds to a whole number (|x| < 2^51), in
// vectorisable arithmetic. Sums of such numbers stay exact far beyond any image size, so their order is free.
inline double quantise(float v) {
    constexpr double magic = 6755399441055744.0;
    return (double(v) * quantum + magic) - magic;
}

struct BlurPlan {
    bool boxes = false;
    std::vector<float> kernel; // small sigma: weights of offsets -r...r
    int radii[3] = {0, 0, 0};  // box radii
    int reach = 0;             // total reach on each side
    double divisor = 1;        // boxes: product of widths times the quantum
};

BlurPlan planBlur(double sigma) {
    BlurPlan plan;
    if (sigma < 2.5) {
        int r = int(std::ceil(3 * sigma));
        std::vector<double> w(std::size_t(2 * r + 1));
        double sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += w[std::size_t(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
        for (double v : w)
            plan.kernel.push_back(float(v / sum));
        plan.reach = r;
        return plan;
    }
    plan.boxes = true;
    const int n = 3;
    double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    int upper = lower + 2;
    int m = int(std::round((12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4)));
    plan.divisor = quantum;
    for (int i = 0; i < n; ++i) {
        int width = i < m ? lower : upper;
        plan.radii[i] = (width - 1) / 2;
        plan.reach += plan.radii[i];
        plan.divisor *= width;
    }
    return plan;
}

#if defined(LUMATEX_AVX2)
LUMATEX_TARGET_AVX2 inline __m256d quantisedAvx2(__m128 v) {
    const __m256d q = _mm256_set1_pd(quantum), magic = _mm256_set1_pd(6755399441055744.0);
    return _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(v), q), magic), magic);
}

// The three boxes of blurLine over four lanes at once, in one sweep along the line: `length` positions of four
// values each (the four channels of one line, or one channel of four lines), read and written through `lanes`
// (at(j): position j's four values; group(j, c): positions j ... j + 3 as four vectors; put(x, v) and
// putGroup(x, c): the same for output positions). Each box's sum stays in a register, and the value leaving its
// window comes from a ring of the values it took in, zeros while the window fills; box 2 and box 3 start once the
// box before them is full. The sums are of whole numbers, so they equal the scalar loop's exactly, and each output
// is scaled with the same one rounding. `rings` holds four times the three widths doubles.
template <class Lanes>
LUMATEX_TARGET_AVX2 inline void boxLanesAvx2(const BlurPlan& plan, Lanes& lanes, std::size_t length, double* rings) {
    const std::size_t w0 = std::size_t(2 * plan.radii[0] + 1), w1 = std::size_t(2 * plan.radii[1] + 1),
                      w2 = std::size_t(2 * plan.radii[2] + 1);
    double* const ring0 = rings;
    double* const ring1 = ring0 + 4 * w0;
    double* const ring2 = ring1 + 4 * w1;
    std::fill(rings, ring2 + 4 * w2, 0.0);
    const std::size_t start1 = w0 - 1, start2 = start1 + w1 - 1, first = start2 + w2 - 1;
    const __m256d scale = _mm256_set1_pd(1.0 / plan.divisor);
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0;
    std::size_t p0 = 0, p1 = 0, p2 = 0;
#define LUMATEX_BOX(sum, in, ring, p, w)                                                                               \
    do {                                                                                                               \
        const __m256d value = (in);                                                                                    \
        double* slot = ring + 4 * p;                                                                                   \
        sum = _mm256_add_pd(sum, _mm256_sub_pd(value, _mm256_loadu_pd(slot)));                                         \
        _mm256_storeu_pd(slot, value);                                                                                 \
        p = p + 1 == w ? 0 : p + 1;                                                                                    \
    } while (false)
#define LUMATEX_ALL(v)                                                                                                 \
    do {                                                                                                               \
        LUMATEX_BOX(s0, quantisedAvx2(v), ring0, p0, w0);                                                              \
        LUMATEX_BOX(s1, s0, ring1, p1, w1);                                                                            \
        LUMATEX_BOX(s2, s1, ring2, p2, w2);                                                                            \
        v = _mm256_cvtpd_ps(_mm256_mul_pd(s2, scale));                                                                 \
    } while (false)
    std::size_t j = 0;
    for (; j < first; ++j) {
        LUMATEX_BOX(s0, quantisedAvx2(lanes.at(j)), ring0, p0, w0);
        if (j >= start1) LUMATEX_BOX(s1, s0, ring1, p1, w1);
        if (j >= start2) LUMATEX_BOX(s2, s1, ring2, p2, w2);
    }
    for (; j + 4 <= length; j += 4) {
        __m128 c[4];
        lanes.group(j, c);
        LUMATEX_ALL(c[0]);
        LUMATEX_ALL(c[1]);
        LUMATEX_ALL(c[2]);
        LUMATEX_ALL(c[3]);
        lanes.putGroup(j - first, c);
    }
    for (; j < length; ++j) {
        __m128 v = lanes.at(j);
        LUMATEX_ALL(v);
        lanes.put(j - first, v);
    }
#undef LUMATEX_ALL
#undef LUMATEX_BOX
}

// Four one-channel lines, one in each lane, moved between lines and lanes by 4x4 transposes.
struct GreyLanesAvx2 {
    const float* in[4];
    float* out[4];
    LUMATEX_TARGET_AVX2 __m128 at(std::size_t j) const { return _mm_setr_ps(in[0][j], in[1][j], in[2][j], in[3][j]); }
    LUMATEX_TARGET_AVX2 void group(std::size_t j, __m128 (&c)[4]) const {
        for (int k = 0; k < 4; ++k)
            c[k] = _mm_loadu_ps(in[k] + j);
        _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    }
    LUMATEX_TARGET_AVX2 void put(std::size_t x, __m128 v) const {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        for (int k = 0; k < 4; ++k)
            out[k][x] = f[k];
    }
    LUMATEX_TARGET_AVX2 void putGroup(std::size_t x, __m128 (&c)[4]) const {
        _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps(out[k] + x, c[k]);
    }
};

// One four-channel line, a pixel in each position.
struct ColourLanesAvx2 {
    const float* in;
    float* out;
    LUMATEX_TARGET_AVX2 __m128 at(std::size_t j) const { return _mm_loadu_ps(in + 4 * j); }
    LUMATEX_TARGET_AVX2 void group(std::size_t j, __m128 (&c)[4]) const {
        for (std::size_t k = 0; k < 4; ++k)
            c[k] = _mm_loadu_ps(in + 4 * (j + k));
    }
    LUMATEX_TARGET_AVX2 void put(std::size_t x, __m128 v) const { _mm_storeu_ps(out + 4 * x, v); }
    LUMATEX_TARGET_AVX2 void putGroup(std::size_t x, __m128 (&c)[4]) const {
        for (std::size_t k = 0; k < 4; ++k)
            _mm_storeu_ps(out + 4 * (x + k), c[k]);
    }
};

#endif

// One line of `count` outputs (`channels` interleaved) from `in`, which covers [-reach, count + reach).
void blurLine(const BlurPlan& plan, const float* in, float* out, int count, int channels, std::vector<double>& a,
              std::vector<double>& b) {
    const int reach = plan.reach;
    const std::size_t ch = std::size_t(channels);
    if (!plan.boxes) {
        const std::size_t taps = plan.kernel.size();
        for (std::size_t i = 0; i < std::size_t(count) * ch; ++i) {
            float acc = 0;
            const float* p = in + i;
            for (std::size_t k = 0; k < taps; ++k)
                acc += plan.kernel[k] * p[k * ch];
            out[i] = acc;
        }
        return;
    }
    const std::size_t length = std::size_t(count + 2 * reach);
#if defined(LUMATEX_AVX2)
    if (ch == 4 && haveAvx2()) {
        a.resize(4 * std::size_t(2 * reach + 3));
        ColourLanesAvx2 lanes{in, out};
        boxLanesAvx2(plan, lanes, length, a.data());
        return;
    }
#endif
    a.resize(length * ch);
    b.resize(length * ch);
    const double scale = 1.0 / plan.divisor;
    for (std::size_t i = 0; i < length * ch; ++i)
        a[i] = quantise(in[i]);
    // Each pass shrinks the valid range by its radius on both sides; positions stay indexed as in `a`.
    std::size_t begin = 0, end = length;
    double* src = a.data();
    double* dst = b.data();
    for (int pass = 0; pass < 3; ++pass) {
        const std::size_t r = std::size_t(plan.radii[pass]);
        const std::size_t nb = begin + r, ne = end - r;
        for (std::size_t c = 0; c < ch; ++c) {
            double sum = 0;
            for (std::size_t k = nb - r; k <= nb + r; ++k)
                sum += src[k * ch + c];
            dst[nb * ch + c] = sum;
            for (std::size_t i = nb + 1; i < ne; ++i) {
                sum += src[(i + r) * ch + c] - src[(i - r - 1) * ch + c];
                dst[i * ch + c] = sum;
            }
        }
        begin = nb;
        end = ne;
        std::swap(src, dst);
    }
    const double* result = src + std::size_t(reach) * ch;
    for (std::size_t i = 0; i < std::size_t(count) * ch; ++i)
        out[i] = float(result[i] * scale);
}

// Premultiplied pixels (n values, from a pixel's first) divided by their alpha; none where the alpha is 0.
void dividedByAlpha(float* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 4) {
        const float alpha = p[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            p[i + c] = alpha > 0 ? p[i + c] / alpha : 0.0f;
    }
}

// A running box sum over rows of `width` values: rows go in one by one, window sums come out once the window
// is full. Whole numbers in, so the sums are exact and the row leaving the window can go in the same step as the
// row coming in.
class RowBox {
public:
    RowBox(int radius, std::size_t width)
        : window_(std::size_t(2 * radius + 1)), width_(width), ring_(window_ * width), sum_(width, 0.0) {}
    // Returns the window sum centred `radius` rows back, or null while the window is filling; it holds until the
    // next push.
    const double* push(const double* row) {
        double* __restrict slot = ring_.data() + (count_ % window_) * width_;
        double* __restrict sum = sum_.data();
        const double* __restrict in = row;
        if (count_ >= window_) {
            for (std::size_t i = 0; i < width_; ++i) {
                const double value = in[i];
                sum[i] += value - slot[i];
                slot[i] = value;
            }
        } else {
            for (std::size_t i = 0; i < width_; ++i) {
                sum[i] += in[i];
                slot[i] = in[i];
            }
        }
        ++count_;
        return count_ < window_ ? nullptr : sum;
    }

private:
    std::size_t window_, width_;
    std::vector<double> ring_, sum_;
    std::size_t count_ = 0;
};

// The rows the vertical pass reads: the horizontal pass's rows in `data` (row `y0` first), except those from
// `sideFrom` on, which are kept in `side` because another band writes over them.
struct ColumnRows {
    const float* data;
    const float* side;
    std::size_t stride;
    int y0, sideFrom;
    const float* row(int y) const {
        return y >= sideFrom ? side + std::size_t(y - sideFrom) * stride : data + std::size_t(y - y0) * stride;
    }
};

#if defined(LUMATEX_AVX2)
// The vertical pass over a strip of 4 G values (from `v`) for output rows [y0, y1), the strip's three box sums
// kept in registers as it runs down the rows: each row's values go in quantised, and each box's leaving value
// comes from its ring of the values it took in, which starts as zeros while its window fills. Sums of whole
// numbers are exact in any order, so every value is the scalar loop's sum, scaled by the same one rounding.
// With `unpremultiply`, each four values are a premultiplied pixel, divided by its alpha as dividedByAlpha does.
// `rings` holds 4 G times the three widths doubles.
template <int G>
LUMATEX_TARGET_AVX2 void blurColumnStripAvx2(const BlurPlan& plan, const ColumnRows& rows, float* output, int outputY0,
                                             std::size_t v, int y0, int y1, bool unpremultiply, double* rings) {
    constexpr std::size_t lanes = 4 * G;
    const int w0 = 2 * plan.radii[0] + 1, w1 = 2 * plan.radii[1] + 1, w2 = 2 * plan.radii[2] + 1;
    double* const ring0 = rings;
    double* const ring1 = ring0 + std::size_t(w0) * lanes;
    double* const ring2 = ring1 + std::size_t(w1) * lanes;
    std::fill(rings, ring2 + std::size_t(w2) * lanes, 0.0);
    const __m256d q = _mm256_set1_pd(quantum), magic = _mm256_set1_pd(6755399441055744.0),
                  scale = _mm256_set1_pd(1.0 / plan.divisor);
    __m256d s0[G], s1[G], s2[G];
    for (int g = 0; g < G; ++g)
        s0[g] = s1[g] = s2[g] = _mm256_setzero_pd();
    // Rows taken so far by boxes 1 and 2 start once the boxes before them are full.
    const int start1 = w0 - 1, start2 = start1 + w1 - 1, first = start2 + w2 - 1;
    const int count = y1 - y0 + 2 * plan.reach;
    int p0 = 0, p1 = 0, p2 = 0;
    // Rows lie a whole row apart, too far for the hardware to fetch them ahead of the strip: each row's values
    // are fetched `ahead` rows early.
    constexpr int ahead = 32;
    for (int t = 0; t < count; ++t) {
        const float* row = rows.row(y0 - plan.reach + t) + v;
        if (t + ahead < count) {
            const float* next = rows.row(y0 - plan.reach + t + ahead) + v;
            _mm_prefetch(reinterpret_cast<const char*>(next), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(next + lanes - 1), _MM_HINT_T0);
        }
        double* slot0 = ring0 + std::size_t(p0) * lanes;
        for (int g = 0; g < G; ++g) {
            const __m256d in = _mm256_sub_pd(
                _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(row + 4 * g)), q), magic), magic);
            s0[g] = _mm256_add_pd(s0[g], _mm256_sub_pd(in, _mm256_loadu_pd(slot0 + 4 * g)));
            _mm256_storeu_pd(slot0 + 4 * g, in);
        }
        p0 = p0 + 1 == w0 ? 0 : p0 + 1;
        if (t < start1) continue;
        double* slot1 = ring1 + std::size_t(p1) * lanes;
        for (int g = 0; g < G; ++g) {
            s1[g] = _mm256_add_pd(s1[g], _mm256_sub_pd(s0[g], _mm256_loadu_pd(slot1 + 4 * g)));
            _mm256_storeu_pd(slot1 + 4 * g, s0[g]);
        }
        p1 = p1 + 1 == w1 ? 0 : p1 + 1;
        if (t < start2) continue;
        double* slot2 = ring2 + std::size_t(p2) * lanes;
        for (int g = 0; g < G; ++g) {
            s2[g] = _mm256_add_pd(s2[g], _mm256_sub_pd(s1[g], _mm256_loadu_pd(slot2 + 4 * g)));
            _mm256_storeu_pd(slot2 + 4 * g, s1[g]);
        }
        p2 = p2 + 1 == w2 ? 0 : p2 + 1;
        if (t < first) continue;
        float* target = output + std::size_t(y0 + t - first - outputY0) * rows.stride + v;
        for (int g = 0; g < G; ++g) {
            __m128 pixel = _mm256_cvtpd_ps(_mm256_mul_pd(s2[g], scale));
            if (unpremultiply) {
                const __m128 alpha = _mm_shuffle_ps(pixel, pixel, 0xff);
                const __m128 divided = _mm_and_ps(_mm_div_ps(pixel, alpha), _mm_cmpgt_ps(alpha, _mm_setzero_ps()));
                pixel = _mm_blend_ps(divided, pixel, 8);
            }
            _mm_storeu_ps(target + 4 * g, pixel);
        }
    }
}
#endif

// The vertical pass over columns [v0, v1) of the rows (rows y0 - reach ... y1 + reach), row by row, so that the
// arithmetic runs along contiguous memory; output row y goes to `output` + (y - outputY0) rows.
void blurColumns(const BlurPlan& plan, const ColumnRows& rows, float* output, int outputY0, std::size_t v0,
                 std::size_t v1, int y0, int y1, bool unpremultiply, bool strips = true) {
    const int reach = plan.reach;
    const std::size_t width = v1 - v0;
    auto target = [&](int y) { return output + std::size_t(y - outputY0) * rows.stride + v0; };
    if (!plan.boxes) {
        const std::size_t taps = plan.kernel.size();
        std::vector<float> acc(width);
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (std::size_t k = 0; k < taps; ++k) {
                const float* row = rows.row(y - reach + int(k)) + v0;
                const float w = plan.kernel[k];
                for (std::size_t i = 0; i < width; ++i)
                    acc[i] += w * row[i];
            }
            std::memcpy(target(y), acc.data(), width * sizeof(float));
            if (unpremultiply) dividedByAlpha(target(y), width);
        }
        return;
    }
#if defined(LUMATEX_AVX2)
    if (strips && haveAvx2()) {
        // Strips of sixteen values, then of four; the scalar rows below take what is left.
        const std::size_t ringRows = std::size_t(2 * (plan.radii[0] + plan.radii[1] + plan.radii[2]) + 3);
        std::vector<double> rings(ringRows * 16);
        std::size_t v = v0;
        for (; v + 16 <= v1; v += 16)
            blurColumnStripAvx2<4>(plan, rows, output, outputY0, v, y0, y1, unpremultiply, rings.data());
        for (; v + 4 <= v1; v += 4)
            blurColumnStripAvx2<1>(plan, rows, output, outputY0, v, y0, y1, unpremultiply, rings.data());
        if (v == v1) return;
        blurColumns(plan, rows, output, outputY0, v, v1, y0, y1, unpremultiply, false);
        return;
    }
#endif
    RowBox boxes[3] = {{plan.radii[0], width}, {plan.radii[1], width}, {plan.radii[2], width}};
    std::vector<double> quantised(width);
    const double scale = 1.0 / plan.divisor;
    int y = y0;
    for (int source = y0 - reach; source < y1 + reach; ++source) {
        const float* row = rows.row(source) + v0;
        for (std::size_t i = 0; i < width; ++i)
            quantised[i] = quantise(row[i]);
        const double* out = boxes[0].push(quantised.data());
        if (out) out = boxes[1].push(out);
        if (out) out = boxes[2].push(out);
        if (!out) continue;
        float* t = target(y++);
        for (std::size_t i = 0; i < width; ++i)
            t[i] = float(out[i] * scale);
        if (unpremultiply) dividedByAlpha(t, width);
    }
}

// The horizontal pass over rows [y0, y1) into `middle`: from `source` (over the rows and `have`'s columns), or from
// transparent rows where source is null.
void blurRows(const BlurPlan& plan, const Buffer* source, const IRect& have, bool premultiply, int y0, int y1,
              Buffer& middle) {
    const IRect& roi = middle.rect;
    const int reach = plan.reach, ch = middle.channels;
    const int span = roi.width() + 2 * reach;
    const std::size_t lineFloats = std::size_t(span) * std::size_t(ch);
    // The input of the line of row y (its reach on both sides included) into `line`.
    auto fillLine = [&](int y, float* line) {
        std::fill(line, line + lineFloats, 0.0f);
        if (!source) return;
        const int x0 = std::max(roi.x0 - reach, have.x0), x1 = std::min(roi.x1 + reach, have.x1);
        float* t = line + std::size_t(x0 - roi.x0 + reach) * std::size_t(ch);
        const float* p = source->at(x0, y);
        if (x1 > x0 && ch == source->channels && !premultiply) {
            std::memcpy(t, p, sizeof(float) * std::size_t(x1 - x0) * std::size_t(ch));
            return;
        }
        for (int x = x0; x < x1; ++x, t += ch, p += source->channels) {
            if (source->channels == 1) {
                t[0] = t[1] = t[2] = p[0];
                t[3] = 1;
            } else if (premultiply) {
                t[0] = p[0] * p[3], t[1] = p[1] * p[3], t[2] = p[2] * p[3], t[3] = p[3];
            } else {
                t[0] = p[0], t[1] = p[1], t[2] = p[2], t[3] = p[3];
            }
        }
    };
    // Rows the input covers with all the line's pixels, in the line's form, are read where they are.
    const bool direct =
        source && ch == source->channels && !premultiply && have.x0 <= roi.x0 - reach && have.x1 >= roi.x1 + reach;
    auto lineOf = [&](int y, float* line) -> const float* {
        if (direct) return source->at(roi.x0 - reach, y);
        fillLine(y, line);
        return line;
    };
    std::vector<float> lines(lineFloats * 4);
    std::vector<double> a, b;
    int y = y0;
#if defined(LUMATEX_AVX2)
    if (plan.boxes && ch == 1 && haveAvx2()) {
        // Four rows at a time; the last one to three fill the spare lanes with the first of them, whose extra
        // results go to a line of their own.
        std::vector<float> spare;
        for (; y < y1; y += 4) {
            GreyLanesAvx2 lanes;
            for (int k = 0; k < 4; ++k) {
                if (y + k < y1) {
                    lanes.in[k] = lineOf(y + k, lines.data() + std::size_t(k) * lineFloats);
                    lanes.out[k] = middle.row(y + k);
                } else {
                    spare.resize(std::size_t(roi.width()));
                    lanes.in[k] = lanes.in[0];
                    lanes.out[k] = spare.data();
                }
            }
            a.resize(4 * std::size_t(2 * reach + 3));
            boxLanesAvx2(plan, lanes, std::size_t(roi.width() + 2 * reach), a.data());
        }
    }
#endif
    for (; y < y1; ++y)
        blurLine(plan, lineOf(y, lines.data()), middle.row(y), roi.width(), ch, a, b);
}

// The blurred pixels of `input` over roi with ch channels, from its materialised pixels or, when there are none,
// from strips of the input rendered straight into the horizontal pass, so that it is never held whole. The result
// is built in the memory of the horizontal pass's rows: output row y takes the place of horizontal row y - reach,
// which the pass over its columns has read by then (it reads up to row y + reach before it writes row y).
BufferPtr blur(const BlurPlan& plan, const Image& input, const Buffer* materialised, bool premultiply, const IRect& roi,
               int ch) {
    if (roi.empty()) return Buffer::make(roi, ch);
    const int reach = plan.reach;
    // Horizontal pass over the output rows widened by the reach; transparent where the input has no pixels.
    const IRect rows{roi.x0, roi.y0 - reach, roi.x1, roi.y1 + reach};
    IRect have = rows.outset(reach, 0).intersect(input.pixelExtent());
    if (materialised) have = have.intersect(materialised->rect);
    BufferPtr middle = Buffer::make(rows, ch);
    const int above = have.empty() ? rows.y1 : have.y0, below = have.empty() ? rows.y1 : have.y1;
    const std::size_t outside = std::size_t(above - rows.y0 + rows.y1 - below);
    foundation::parallelFor(outside, 8, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const int y = int(r) < above - rows.y0 ? rows.y0 + int(r) : below + int(r) - (above - rows.y0);
            blurRows(plan, nullptr, have, premultiply, y, y + 1, *middle);
        }
    });
    if (materialised) {
        foundation::parallelFor(std::size_t(below - above), 8, [&](std::size_t begin, std::size_t end) {
            blurRows(plan, materialised, have, premultiply, above + int(begin), above + int(end), *middle);
        });
    } else if (!have.empty()) {
        RenderState state(&input, have, 0);
        state.runStrips([&](const Buffer& strip) {
            blurRows(plan, &strip, have, premultiply, strip.rect.y0, strip.rect.y1, *middle);
        });
    }
    const std::size_t values = std::size_t(roi.width()) * std::size_t(ch);
    // Blocks of columns wide enough to read whole runs of memory from each row and narrow enough that the three
    // boxes' rows of sums stay near the first-level cache, in bands of rows (each starting its sums `reach` rows
    // early, which exact sums allow) so that every thread has work: a few pieces of work for each thread, in bands
    // of at least 256 and 8 reach rows. Fewer bands read fewer rows twice and keep fewer aside. Where the bands
    // cannot be that many (a wide reach over few rows), narrower blocks, down to 64 values, make up the pieces:
    // each strip of sixteen values runs on its own sums, so a block's width changes no result.
    const std::size_t pieces = 4 * (std::size_t(foundation::WorkerPool::shared().threadCount()) + 1);
    const int minimumBandRows = std::max(256, 8 * reach);
    const std::size_t wideBlocks = (values + 255) / 256;
    const std::size_t bands = std::clamp((pieces + wideBlocks - 1) / wideBlocks, std::size_t(1),
                                         std::max(std::size_t(1), std::size_t(roi.height() / minimumBandRows)));
    const std::size_t wanted = (pieces + bands - 1) / bands;
    const std::size_t block = std::clamp((values + wanted - 1) / wanted / 16 * 16, std::size_t(64), std::size_t(256));
    const std::size_t blocks = (values + block - 1) / block;
    const int bandRows = int((std::size_t(roi.height()) + bands - 1) / bands);
    // A band reads the reach rows on either side of its end, which the next band writes over: the rows around
    // each boundary are kept aside first.
    const std::size_t stride = middle->stride();
    const std::size_t sideRows = std::size_t(2 * reach);
    BufferPtr side = Buffer::make(IRect{0, 0, int(stride), int(sideRows * (bands - 1))}, 1);
    foundation::parallelFor(bands - 1, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t b = begin; b < end; ++b)
            std::memcpy(side->pixels.get() + b * sideRows * stride, middle->row(roi.y0 + int(b + 1) * bandRows - reach),
                        sideRows * stride * sizeof(float));
    });
    float* output = middle->pixels.get();
    foundation::parallelFor(blocks * bands, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t b = k % blocks, band = k / blocks;
            const int y0 = roi.y0 + int(band) * bandRows, y1 = std::min(roi.y1, y0 + bandRows);
            const ColumnRows source{output, side->pixels.get() + band * sideRows * stride, stride, rows.y0,
                                    band + 1 < bands ? y1 - reach : std::numeric_limits<int>::max()};
            blurColumns(plan, source, output, roi.y0, b * block, std::min(values, (b + 1) * block), y0, y1,
                        premultiply);
        }
    });
    middle->rect = roi;
    return middle;
}

constexpr float farAway = std::numeric_limits<float>::infinity();

// Squared distances along one row from squared column distances g (infinite: no outside pixel near enough):
// d(x) = min over q of (x - q)^2 + g(q), the lower envelope of parabolas (Felzenszwalb and Huttenlocher), over the
// finite entries only.
void envelopeRow(const float* g, float* d, int n, std::vector<int>& v, std::vector<double>& z) {
    v.resize(std::size_t(n));
    z.resize(std::size_t(n) + 1);
    int k = -1;
    for (int q = 0; q < n; ++q) {
        if (g[q] == farAway) continue;
        const double fq = double(g[q]) + double(q) * q;
        if (k < 0) {
            k = 0;
            v[0] = q;
            z[0] = -std::numeric_limits<double>::infinity();
            z[1] = std::numeric_limits<double>::infinity();
            continue;
        }
        double s;
        for (;;) {
            int p = v[std::size_t(k)];
            s = (fq - (double(g[p]) + double(p) * p)) / (2.0 * (q - p));
            if (s > z[std::size_t(k)] || k == 0) break;
            --k;
        }
        ++k;
        v[std::size_t(k)] = q;
        z[std::size_t(k)] = s;
        z[std::size_t(k) + 1] = std::numeric_limits<double>::infinity();
    }
    if (k < 0) {
        std::fill_n(d, n, farAway);
        return;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[std::size_t(k) + 1] < q)
            ++k;
        int p = v[std::size_t(k)];
        d[q] = float(double(q - p) * (q - p) + g[p]);
    }
}

BufferPtr heightField(const Buffer& input, const IRect& inputExtent, double radius, const IRect& roi) {
    BufferPtr result = Buffer::make(roi, 1);
    Buffer& output = *result;
    const int margin = int(std::ceil(radius)) + 1;
    const IRect grid = roi.outset(margin, margin);
    const IRect have = input.rect.intersect(inputExtent);
    const int w = grid.width();
    // Column distances to the nearest outside pixel, up and down, row by row over bands of columns. Distances
    // beyond the margin cannot bring a pixel below the radius: they count as none.
    BufferPtr column = Buffer::make(grid, 1);
    const float limit = float(margin);
    const int band = 256;
    foundation::parallelFor(std::size_t((w + band - 1) / band), 1, [&](std::size_t begin, std::size_t end) {
        std::vector<float> run(band), inside(band);
        const float cap = limit + 1.0f;
        for (std::size_t b = begin; b < end; ++b) {
            const int x0 = grid.x0 + int(b) * band, x1 = std::min(grid.x1, x0 + band);
            const int n = x1 - x0;
            std::fill(run.begin(), run.end(), 0.0f);
            for (int y = grid.y0; y < grid.y1; ++y) {
                float* c = column->at(x0, y);
                // 1 inside the mask, 0 outside it or beyond the input.
                std::fill(inside.begin(), inside.end(), 0.0f);
                const int h0 = std::max(x0, have.x0), h1 = std::min(x1, have.x1);
                if (y >= have.y0 && y < have.y1 && h1 > h0) {
                    const float* p = input.at(h0, y);
                    float* t = inside.data() + (h0 - x0);
                    if (input.channels == 1) {
                        for (int i = 0; i < h1 - h0; ++i)
                            t[i] = float(p[i] >= 0.5f);
                    } else {
                        for (int i = 0; i < h1 - h0; ++i, p += 4)
                            t[i] = float((lumaR * p[0] + lumaG * p[1] + lumaB * p[2]) * p[3] >= 0.5f);
                    }
                }
                for (int i = 0; i < n; ++i)
                    c[i] = run[std::size_t(i)] = std::min(run[std::size_t(i)] + 1.0f, cap) * inside[std::size_t(i)];
            }
            std::fill(run.begin(), run.end(), 0.0f);
            for (int y = grid.y1 - 1; y >= grid.y0; --y) {
                float* c = column->at(x0, y);
                for (int i = 0; i < n; ++i) {
                    float up = c[i];
                    float down = run[std::size_t(i)] = std::min(run[std::size_t(i)] + 1.0f, cap) * float(up > 0);
                    float dist = std::min(up, down);
                    c[i] = dist > limit ? farAway : dist * dist;
                }
            }
        }
    });
    foundation::parallelFor(std::size_t(roi.height()), 8, [&](std::size_t begin, std::size_t end) {
        std::vector<int> v;
        std::vector<double> z;
        std::vector<float> d(static_cast<std::size_t>(w));
        for (std::size_t r = begin; r < end; ++r) {
            const int y = roi.y0 + int(r);
            envelopeRow(column->row(y), d.data(), w, v, z);
            float* out = output.row(y);
            for (int x = roi.x0; x < roi.x1; ++x) {
                float squared = d[std::size_t(x - grid.x0)];
                if (squared <= 0) {
                    out[x - roi.x0] = 0;
                    continue;
                }
                double t = squared == farAway ? 1.0 : std::clamp((std::sqrt(double(squared)) - 0.5) / radius, 0.0, 1.0);
                out[x - roi.x0] = float(t * (2 - t));
            }
        }
    });
    return result;
}

// A Gaussian blur. With a materialised input it shows the input to the render, which materialises it first and
// shares it with its other readers; with a streamed one it shows none, and renders what it needs of it itself.
class BlurImage final : public Image {
public:
    BlurImage(ImagePtr input, IRect extent, int channels, bool opaque, BlurPlan plan, bool premultiply, BlurInput take)
        : Image(extent, channels, opaque), input_(std::move(input)), plan_(std::move(plan)), premultiply_(premultiply),
          streamed_(take == BlurInput::streamed) {}
    Evaluation evaluation() const override { return Evaluation::neighbourhood; }
    std::vector<const Image*> inputs() const override {
        if (streamed_) return {};
        return {input_.get()};
    }
    IRect regionOfInterest(const IRect& rect, std::size_t) const override {
        return rect.outset(plan_.reach, plan_.reach);
    }
    BufferPtr prepare(RenderState& state, const IRect& roi) const override {
        if (streamed_) return blur(plan_, *input_, nullptr, premultiply_, roi, channels());
        const Buffer* in = state.materialised(input_.get());
        if (!in) return nullptr;
        return blur(plan_, *input_, in, premultiply_, roi, channels());
    }
    BufferPtr evaluateInside(EvalScope&, const IRect& rect) const override {
        // Only reached when the region of interest was empty at planning time.
        return Buffer::transparent(rect);
    }

private:
    ImagePtr input_;
    BlurPlan plan_;
    bool premultiply_, streamed_;
};

} // namespace

} // namespace detail

ImagePtr gaussianBlur(const ImagePtr& image, double sigma, BlurInput take) {
    if (!image) return nullptr;
    if (!(sigma > 0)) return image;
    if (!std::isfinite(sigma) || sigma > 10000) return nullptr;
    detail::BlurPlan plan = detail::planBlur(sigma);
    const IRect extent = image->pixelExtent();
    const bool infinite = extent.isInfinite();
    const int ch = infinite ? image->channels() : 4;
    const bool opaque = infinite && image->opaque();
    const bool premultiply = ch == 4 && !opaque;
    const IRect blurred = infinite ? extent : extent.outset(plan.reach, plan.reach);
    return std::make_shared<detail::BlurImage>(image, blurred, ch, opaque, std::move(plan), premultiply, take);
}

ImagePtr heightFieldFromMask(const ImagePtr& image, double radius) {
    if (!image) return nullptr;
    if (!(radius > 0)) return image;
    if (!std::isfinite(radius) || radius > 10000) return nullptr;
    const IRect extent = image->pixelExtent();
    const int margin = int(std::ceil(radius)) + 1;
    return std::make_shared<detail::NeighbourhoodImage>(image, extent, 1, true, margin, margin,
                                                        [radius, extent](const detail::Buffer& in, const IRect& out) {
                                                            return detail::heightField(in, extent, radius, out);
                                                        });
}

namespace detail {

void addNeighbourhoodFilters(const FilterRegistrar& add) {
    add("CIGaussianBlur", {[](const Filter& f) { return gaussianBlur(f.image(), f.number("inputRadius", 10.0)); },
                           {"CICategoryBlur"},
                           "",
                           {imageInput(), numberInput("inputRadius", 0)}});

    add("CIHeightFieldFromMask",
        {[](const Filter& f) { return heightFieldFromMask(f.image(), f.number("inputRadius", 10.0)); },
         {"CICategoryStylize"},
         "",
         {imageInput(), numberInput("inputRadius", 0)}});
}

} // namespace detail
} // namespace platform::imaging
