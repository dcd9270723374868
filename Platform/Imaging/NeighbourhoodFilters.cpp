// Neighbourhood filters; their formulas are stated in Filter.h. Box sums are exact integer sums of the values
// in 2^-24 steps, so a pixel's result depends only on the pixels under its window: strips, tiles and whole renders
// agree bit for bit.
#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/ImageNodes.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace platform::imaging {

namespace {

constexpr float quantum = 16777216.0f;  // 2^24

inline std::int64_t quantise(float v) { return std::int64_t(v * quantum + (v >= 0 ? 0.5f : -0.5f)); }

struct BlurPlan {
    bool boxes = false;
    std::vector<float> kernel;  // small sigma: weights of offsets -r...r
    int radii[3] = {0, 0, 0};   // box radii
    int reach = 0;              // total reach on each side
    double divisor = 1;         // boxes: product of widths times the quantum
};

BlurPlan planBlur(double sigma) {
    BlurPlan plan;
    if (sigma < 2.5) {
        int r = int(std::ceil(3 * sigma));
        std::vector<double> w(std::size_t(2 * r + 1));
        double sum = 0;
        for (int i = -r; i <= r; ++i) sum += w[std::size_t(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
        for (double v : w) plan.kernel.push_back(float(v / sum));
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

// One line (count values of `channels` interleaved) blurred: `in` covers [-reach, count + reach) of the output
// positions, with stride `step` between consecutive positions.
void blurLine(const BlurPlan& plan, const float* in, std::size_t inStep, float* out, std::size_t outStep, int count,
              int channels, std::vector<std::int64_t>& a, std::vector<std::int64_t>& b) {
    const int reach = plan.reach;
    if (!plan.boxes) {
        const int r = reach;
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c) {
                float acc = 0;
                const float* p = in + std::size_t(i) * inStep + std::size_t(c);
                for (int k = 0; k <= 2 * r; ++k) acc += plan.kernel[std::size_t(k)] * p[std::size_t(k) * inStep];
                out[std::size_t(i) * outStep + std::size_t(c)] = acc;
            }
        }
        return;
    }
    const std::size_t ch = std::size_t(channels);
    int length = count + 2 * reach;
    a.resize(std::size_t(length) * ch);
    b.resize(std::size_t(length) * ch);
    for (int i = 0; i < length; ++i)
        for (std::size_t c = 0; c < ch; ++c) a[std::size_t(i) * ch + c] = quantise(in[std::size_t(i) * inStep + c]);
    // Each pass shrinks the valid range by its radius on both sides; positions stay indexed as in `a`.
    int begin = 0, end = length;
    std::vector<std::int64_t>* src = &a;
    std::vector<std::int64_t>* dst = &b;
    for (int pass = 0; pass < 3; ++pass) {
        const int r = plan.radii[pass];
        const int nb = begin + r, ne = end - r;
        for (std::size_t c = 0; c < ch; ++c) {
            std::int64_t sum = 0;
            for (int k = nb - r; k <= nb + r; ++k) sum += (*src)[std::size_t(k) * ch + c];
            (*dst)[std::size_t(nb) * ch + c] = sum;
            for (int i = nb + 1; i < ne; ++i) {
                sum += (*src)[std::size_t(i + r) * ch + c] - (*src)[std::size_t(i - r - 1) * ch + c];
                (*dst)[std::size_t(i) * ch + c] = sum;
            }
        }
        begin = nb;
        end = ne;
        std::swap(src, dst);
    }
    const double scale = 1.0 / plan.divisor;
    for (int i = 0; i < count; ++i)
        for (std::size_t c = 0; c < ch; ++c)
            out[std::size_t(i) * outStep + c] = float(double((*src)[std::size_t(i + reach) * ch + c]) * scale);
}

// dst (h rows of w values of ch channels, transposed: w rows of h) from src; blocked for the caches.
void transpose(const float* src, std::size_t srcStride, float* dst, std::size_t dstStride, int w, int h, int ch) {
    const int block = 32;
    const int blocks = (h + block - 1) / block;
    foundation::parallelFor(std::size_t(blocks), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t bj = begin; bj < end; ++bj) {
            int y0 = int(bj) * block, y1 = std::min(h, y0 + block);
            for (int x0 = 0; x0 < w; x0 += block) {
                int x1 = std::min(w, x0 + block);
                for (int y = y0; y < y1; ++y) {
                    const float* s = src + std::size_t(y) * srcStride;
                    if (ch == 1) {
                        for (int x = x0; x < x1; ++x) dst[std::size_t(x) * dstStride + std::size_t(y)] = s[x];
                    } else {
                        for (int x = x0; x < x1; ++x)
                            std::memcpy(dst + std::size_t(x) * dstStride + std::size_t(y) * 4, s + std::size_t(x) * 4,
                                        4 * sizeof(float));
                    }
                }
            }
        }
    });
}

void blur(const BlurPlan& plan, const Buffer& input, const IRect& inputExtent, bool premultiply, Buffer& output) {
    const IRect& roi = output.rect;
    const int ch = output.channels;
    const int reach = plan.reach;
    // Horizontal pass over the output rows widened by the reach; transparent where the input has no pixels.
    const IRect rows{roi.x0, roi.y0 - reach, roi.x1, roi.y1 + reach};
    const IRect have = input.rect.intersect(inputExtent);
    BufferPtr middle = Buffer::make(rows, ch);
    foundation::parallelFor(std::size_t(rows.height()), 8, [&](std::size_t begin, std::size_t end) {
        const int span = roi.width() + 2 * reach;
        std::vector<float> line(std::size_t(span) * std::size_t(ch));
        std::vector<std::int64_t> a, b;
        for (std::size_t r = begin; r < end; ++r) {
            const int y = rows.y0 + int(r);
            std::fill(line.begin(), line.end(), 0.0f);
            if (y >= have.y0 && y < have.y1) {
                const int x0 = std::max(roi.x0 - reach, have.x0), x1 = std::min(roi.x1 + reach, have.x1);
                for (int x = x0; x < x1; ++x) {
                    float* t = line.data() + std::size_t(x - roi.x0 + reach) * std::size_t(ch);
                    const float* p = input.at(x, y);
                    if (ch == 1) {
                        t[0] = p[0];
                    } else if (input.channels == 1) {
                        t[0] = t[1] = t[2] = p[0];
                        t[3] = 1;
                    } else if (premultiply) {
                        t[0] = p[0] * p[3], t[1] = p[1] * p[3], t[2] = p[2] * p[3], t[3] = p[3];
                    } else {
                        t[0] = p[0], t[1] = p[1], t[2] = p[2], t[3] = p[3];
                    }
                }
            }
            blurLine(plan, line.data(), std::size_t(ch), middle->row(y), std::size_t(ch), roi.width(), ch, a, b);
        }
    });
    // Vertical pass as a horizontal one over the transposed image, so every line is contiguous.
    const int w = roi.width(), h = rows.height();
    const std::size_t transposedStride = std::size_t(h) * std::size_t(ch);
    BufferPtr columns = Buffer::make(IRect{0, 0, h, w}, ch);
    transpose(middle->pixels.get(), middle->stride(), columns->pixels.get(), transposedStride, w, h, ch);
    middle.reset();
    const std::size_t blurredStride = std::size_t(roi.height()) * std::size_t(ch);
    BufferPtr blurred = Buffer::make(IRect{0, 0, roi.height(), w}, ch);
    foundation::parallelFor(std::size_t(w), 8, [&](std::size_t begin, std::size_t end) {
        std::vector<std::int64_t> a, b;
        for (std::size_t x = begin; x < end; ++x)
            blurLine(plan, columns->pixels.get() + x * transposedStride, std::size_t(ch),
                     blurred->pixels.get() + x * blurredStride, std::size_t(ch), roi.height(), ch, a, b);
    });
    columns.reset();
    transpose(blurred->pixels.get(), blurredStride, output.pixels.get(), output.stride(), roi.height(), w, ch);
    if (premultiply) {
        foundation::parallelFor(std::size_t(roi.height()), 16, [&](std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; ++r) {
                float* p = output.row(roi.y0 + int(r));
                for (int x = 0; x < roi.width(); ++x, p += 4) {
                    float alpha = p[3];
                    for (int c = 0; c < 3; ++c) p[c] = alpha > 0 ? p[c] / alpha : 0.0f;
                }
            }
        });
    }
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
        while (z[std::size_t(k) + 1] < q) ++k;
        int p = v[std::size_t(k)];
        d[q] = float(double(q - p) * (q - p) + g[p]);
    }
}

void heightField(const Buffer& input, const IRect& inputExtent, double radius, Buffer& output) {
    const IRect& roi = output.rect;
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
        std::vector<float> run(band);
        for (std::size_t b = begin; b < end; ++b) {
            const int x0 = grid.x0 + int(b) * band, x1 = std::min(grid.x1, x0 + band);
            std::fill(run.begin(), run.end(), 0.0f);
            for (int y = grid.y0; y < grid.y1; ++y) {
                float* c = column->at(x0, y);
                const bool rowInside = y >= have.y0 && y < have.y1;
                for (int x = x0; x < x1; ++x) {
                    bool inside = false;
                    if (rowInside && x >= have.x0 && x < have.x1) {
                        const float* p = input.at(x, y);
                        float grey = input.channels == 1 ? p[0] : (lumaR * p[0] + lumaG * p[1] + lumaB * p[2]) * p[3];
                        inside = grey >= 0.5f;
                    }
                    float& r = run[std::size_t(x - x0)];
                    r = inside ? std::min(r + 1.0f, limit + 1.0f) : 0.0f;
                    c[x - x0] = r;
                }
            }
            std::fill(run.begin(), run.end(), 0.0f);
            for (int y = grid.y1 - 1; y >= grid.y0; --y) {
                float* c = column->at(x0, y);
                for (int x = x0; x < x1; ++x) {
                    float& r = run[std::size_t(x - x0)];
                    float up = c[x - x0];
                    r = up > 0 ? std::min(r + 1.0f, limit + 1.0f) : 0.0f;
                    float dist = std::min(up, r);
                    c[x - x0] = dist > limit ? farAway : dist * dist;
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
}

} // namespace

void addNeighbourhoodFilters(const FilterRegistrar& add) {
    add("CIGaussianBlur",
        {[](const Filter& f) -> ImagePtr {
             ImagePtr input = f.image();
             if (!input) return nullptr;
             double sigma = f.number("inputRadius", 10.0);
             if (!(sigma > 0)) return input;
             if (!std::isfinite(sigma) || sigma > 10000) return nullptr;
             auto plan = std::make_shared<BlurPlan>(planBlur(sigma));
             const IRect extent = input->pixelExtent();
             const bool infinite = extent.isInfinite();
             const int ch = infinite ? input->channels() : 4;
             const bool opaque = infinite && input->opaque();
             const bool premultiply = ch == 4 && !opaque;
             return std::make_shared<NeighbourhoodImage>(
                 input, infinite ? extent : extent.outset(plan->reach, plan->reach), ch, opaque, plan->reach,
                 plan->reach, [plan, extent, premultiply](const Buffer& in, Buffer& out) {
                     blur(*plan, in, extent, premultiply, out);
                 });
         },
         {"CICategoryBlur"}});

    add("CIHeightFieldFromMask",
        {[](const Filter& f) -> ImagePtr {
             ImagePtr input = f.image();
             if (!input) return nullptr;
             double radius = f.number("inputRadius", 10.0);
             if (!(radius > 0)) return input;
             if (!std::isfinite(radius) || radius > 10000) return nullptr;
             const IRect extent = input->pixelExtent();
             int margin = int(std::ceil(radius)) + 1;
             return std::make_shared<NeighbourhoodImage>(input, extent, 1, true, margin, margin,
                                                         [radius, extent](const Buffer& in, Buffer& out) {
                                                             heightField(in, extent, radius, out);
                                                         });
         },
         {"CICategoryStylize"}});
}

} // namespace platform::imaging
