// Neighbourhood filters.
// - "CIGaussianBlur": inputRadius is the standard deviation in pixels; 0 (or less) is the identity. Below 2.5 a
//   sampled Gaussian kernel of radius ceil(3 sigma); from 2.5 on, a cascade of three box blurs of the same variance
//   whose cost does not depend on the radius. Box sums are exact integer sums of the values in 2^-24 steps, so a
//   pixel's result depends only on the pixels under its window: strips, tiles and whole renders agree bit for bit.
//   Colour is weighted by alpha; outside a finite input everything is transparent, and the extent grows by the
//   kernel's reach.
// - "CIHeightFieldFromMask": pixels whose grey is at least 0.5 are inside the mask. With d the exact Euclidean
//   distance from an inside pixel's centre to the nearest outside pixel's centre (linear-time transform),
//   t = clamp((d - 0.5) / inputRadius, 0, 1) and the height is t (2 - t): 0 at the mask's edge, rising smoothly to
//   a flat 1 at the radius. Outside pixels are 0. Radius 0 (or less) is the identity. One grey channel.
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

void blur(const BlurPlan& plan, const Buffer& input, const IRect& inputExtent, bool premultiply, Buffer& output) {
    const IRect& roi = output.rect;
    const int ch = output.channels;
    const int reach = plan.reach;
    // The input over the output rows widened by the reach; transparent where the input has no pixels.
    IRect rows{roi.x0, roi.y0 - reach, roi.x1, roi.y1 + reach};
    BufferPtr middle = Buffer::make(rows, ch);
    foundation::parallelFor(std::size_t(rows.height()), 4, [&](std::size_t begin, std::size_t end) {
        std::vector<float> line(std::size_t(roi.width() + 2 * reach) * std::size_t(ch));
        std::vector<std::int64_t> a, b;
        for (std::size_t r = begin; r < end; ++r) {
            int y = rows.y0 + int(r);
            for (int x = roi.x0 - reach; x < roi.x1 + reach; ++x) {
                float* t = line.data() + std::size_t(x - roi.x0 + reach) * std::size_t(ch);
                bool inside = x >= input.rect.x0 && x < input.rect.x1 && y >= input.rect.y0 && y < input.rect.y1 &&
                              x >= inputExtent.x0 && x < inputExtent.x1 && y >= inputExtent.y0 && y < inputExtent.y1;
                if (!inside) {
                    std::fill_n(t, ch, 0.0f);
                    continue;
                }
                const float* p = input.at(x, y);
                if (ch == 1) {
                    t[0] = p[0];
                } else if (input.channels == 1) {
                    t[0] = t[1] = t[2] = p[0];
                    t[3] = 1;
                } else if (premultiply) {
                    t[0] = p[0] * p[3], t[1] = p[1] * p[3], t[2] = p[2] * p[3], t[3] = p[3];
                } else {
                    std::memcpy(t, p, sizeof(float) * 4);
                }
            }
            blurLine(plan, line.data(), std::size_t(ch), middle->row(y), std::size_t(ch), roi.width(), ch, a, b);
        }
    });
    // Vertical pass, a few columns at a time.
    const int values = roi.width() * ch;
    const int block = 16;
    const std::size_t stride = middle->stride();
    foundation::parallelFor(std::size_t((values + block - 1) / block), 1, [&](std::size_t begin, std::size_t end) {
        std::vector<std::int64_t> a, b;
        for (std::size_t k = begin; k < end; ++k) {
            int v0 = int(k) * block, v1 = std::min(values, v0 + block);
            for (int v = v0; v < v1; ++v)
                blurLine(plan, middle->row(rows.y0) + v, stride, output.row(roi.y0) + v, output.stride(), roi.height(),
                         1, a, b);
        }
    });
    if (premultiply) {
        for (int y = roi.y0; y < roi.y1; ++y) {
            float* p = output.row(y);
            for (int x = 0; x < roi.width(); ++x, p += 4) {
                float alpha = p[3];
                for (int c = 0; c < 3; ++c) p[c] = alpha > 0 ? p[c] / alpha : 0.0f;
            }
        }
    }
}

// Exact squared Euclidean distance transform of one line (Felzenszwalb and Huttenlocher); 1e20 marks "no site".
void distanceLine(const float* f, std::size_t fStep, float* d, std::size_t dStep, int n, std::vector<int>& v,
                  std::vector<float>& z) {
    v.resize(std::size_t(n));
    z.resize(std::size_t(n) + 1);
    auto F = [&](int q) { return f[std::size_t(q) * fStep]; };
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<float>::infinity();
    z[1] = std::numeric_limits<float>::infinity();
    for (int q = 1; q < n; ++q) {
        float s;
        for (;;) {
            int p = v[std::size_t(k)];
            s = ((F(q) + float(q) * float(q)) - (F(p) + float(p) * float(p))) / (2.0f * float(q - p));
            if (s > z[std::size_t(k)] || k == 0) break;
            --k;
        }
        if (k == 0 && s <= z[0]) {
            v[0] = q;
            continue;
        }
        ++k;
        v[std::size_t(k)] = q;
        z[std::size_t(k)] = s;
        z[std::size_t(k) + 1] = std::numeric_limits<float>::infinity();
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[std::size_t(k) + 1] < float(q)) ++k;
        int p = v[std::size_t(k)];
        float dq = float(q - p);
        d[std::size_t(q) * dStep] = dq * dq + F(p);
    }
}

void heightField(const Buffer& input, const IRect& inputExtent, double radius, Buffer& output) {
    const IRect& roi = output.rect;
    const int margin = int(std::ceil(radius)) + 1;
    IRect grid = roi.outset(margin, margin);
    const int w = grid.width(), h = grid.height();
    std::vector<float> f(std::size_t(w) * std::size_t(h)), g(f.size());
    foundation::parallelFor(std::size_t(h), 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            int y = grid.y0 + int(r);
            for (int x = grid.x0; x < grid.x1; ++x) {
                bool inside = false;
                if (x >= inputExtent.x0 && x < inputExtent.x1 && y >= inputExtent.y0 && y < inputExtent.y1 &&
                    x >= input.rect.x0 && x < input.rect.x1 && y >= input.rect.y0 && y < input.rect.y1) {
                    const float* p = input.at(x, y);
                    float grey = input.channels == 1 ? p[0] : (lumaR * p[0] + lumaG * p[1] + lumaB * p[2]) * p[3];
                    inside = grey >= 0.5f;
                }
                f[r * std::size_t(w) + std::size_t(x - grid.x0)] = inside ? 1e20f : 0.0f;
            }
        }
    });
    foundation::parallelFor(std::size_t(w), 16, [&](std::size_t begin, std::size_t end) {
        std::vector<int> v;
        std::vector<float> z;
        for (std::size_t x = begin; x < end; ++x)
            distanceLine(f.data() + x, std::size_t(w), g.data() + x, std::size_t(w), h, v, z);
    });
    foundation::parallelFor(std::size_t(roi.height()), 16, [&](std::size_t begin, std::size_t end) {
        std::vector<int> v;
        std::vector<float> z;
        std::vector<float> d(static_cast<std::size_t>(w));
        for (std::size_t r = begin; r < end; ++r) {
            int y = roi.y0 + int(r);
            const float* line = g.data() + std::size_t(y - grid.y0) * std::size_t(w);
            distanceLine(line, 1, d.data(), 1, w, v, z);
            float* out = output.row(y);
            for (int x = roi.x0; x < roi.x1; ++x) {
                float squared = d[std::size_t(x - grid.x0)];
                if (squared <= 0) {
                    out[x - roi.x0] = 0;
                    continue;
                }
                double t = std::clamp((std::sqrt(double(squared)) - 0.5) / radius, 0.0, 1.0);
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
