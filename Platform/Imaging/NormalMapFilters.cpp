/*
 * Turns a height image into a normal map: the slopes dx and dy at a pixel become the vector
 * (-s*dx, -s*dy, 1), which is normalised and packed from [-1, 1] into [0, 1] as RGB with alpha 1.
 * normalMap() checks its arguments and builds a node; pixels are computed when that node is
 * evaluated for a rectangle. Evaluation gathers one channel of heights with a margin around the
 * rectangle, then fills each row with the widest vector loop available and finishes with narrower
 * ones. The registered filters reach the same node by name, a kernel's enum value being its index
 * in the name table.
 */
#include "Platform/Imaging/NormalMapFilters.h"

#include "Platform/Imaging/Avx2.h"
#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/ImageNodes.h"

#include <cmath>
#include <mutex>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace platform::imaging {
namespace detail {

namespace {

using Kernel = NormalMapKernel;

class NormalMapImage final : public UnaryImage {
public:
    // The input is dereferenced in the initialiser list, so it must not be null; normalMap()
    // checks that first.
    NormalMapImage(ImagePtr input, Kernel kernel, float scale)
        : UnaryImage(input, input->pixelExtent(), 4, true), kernel_(kernel), scale_(scale) {}
    Evaluation evaluation() const override { return Evaluation::resampling; }
    // Must grow by the same margin that evaluateInside reads: with the five-point kernel, x from 0
    // to 10 needs input from -2 to 12.
    IRect regionOfInterest(const IRect& rect, std::size_t) const override {
        int m = margin();
        return rect.outset(m, m);
    }

    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        const Buffer* in = scope.materialised(input_.get());
        if (!in) return Buffer::transparent(rect);
        const int m = margin();
        const IRect needed = rect.outset(m, m);
        // Heights straight from a grey input that covers the margin; else a copy with coordinates clamped into
        // what the input has (its edge pixels extended).
        const float* origin;
        // Counted in floats, not bytes, as it is added to float pointers.
        std::ptrdiff_t stride;
        // Declared outside the branch because origin may point into it until run() has finished.
        std::vector<float> copy;
        if (in->channels == 1 && in->rect.contains(needed)) {
            origin = in->at(rect.x0, rect.y0);
            stride = std::ptrdiff_t(in->stride());
        } else {
            const int w = needed.width(), h = needed.height();
            copy.resize(std::size_t(w) * std::size_t(h));
            const IRect& r = in->rect;
            for (int j = 0; j < h; ++j) {
                const float* row = in->row(std::clamp(needed.y0 + j, r.y0, r.y1 - 1));
                float* t = copy.data() + std::size_t(j) * std::size_t(w);
                for (int i = 0; i < w; ++i) {
                    const float* p =
                        row + std::size_t(std::clamp(needed.x0 + i, r.x0, r.x1 - 1) - r.x0) * std::size_t(in->channels);
                    // Colour input is reduced to luma from its first three channels; a fourth one
                    // has no influence on the height.
                    t[i] = in->channels == 1 ? p[0] : lumaR * p[0] + lumaG * p[1] + lumaB * p[2];
                }
            }
            stride = w;
            // Skips the margin rows and columns so that origin is the height under the rectangle's
            // first pixel. For a 4 by 4 rectangle and margin 1, w is 6 and origin is copy + 7.
            origin = copy.data() + std::size_t(m) * std::size_t(w) + std::size_t(m);
        }
        BufferPtr out = Buffer::make(rect, 4);
        // Turns the runtime kernel into a template argument, so the pixel loops carry no branch on
        // it.
        switch (kernel_) {
        case Kernel::central:
            run<Kernel::central>(origin, stride, *out);
            break;
        case Kernel::sobel:
            run<Kernel::sobel>(origin, stride, *out);
            break;
        case Kernel::forward:
            run<Kernel::forward>(origin, stride, *out);
            break;
        case Kernel::fivePoint:
            run<Kernel::fivePoint>(origin, stride, *out);
            break;
        }
        return out;
    }

    // The slopes of the kernel at c, for one pixel (T = float) or four or eight neighbours along the row (T = __m128
    // or __m256, with the same operations in the same order, so each lane is bit for bit the scalar result). One
    // body serves two functions: the eight-lane form must itself be compiled with AVX2 (a function without it may not
    // take or give eight-lane values), and the others without it, as they run on any x86-64.
#define LUMATEX_NORMAL_SLOPES_BODY                                                                                     \
    if constexpr (K == Kernel::central) {                                                                              \
        dx = (load(c + 1) - load(c - 1)) * 0.5f;                                                                       \
        dy = (load(c + W) - load(c - W)) * 0.5f;                                                                       \
    } else if constexpr (K == Kernel::sobel) {                                                                         \
        const float* up = c + W;                                                                                       \
        const float* down = c - W;                                                                                     \
        dx = ((load(up + 1) + 2 * load(c + 1) + load(down + 1)) - (load(up - 1) + 2 * load(c - 1) + load(down - 1))) * \
             0.125f;                                                                                                   \
        dy = ((load(up - 1) + 2 * load(up) + load(up + 1)) - (load(down - 1) + 2 * load(down) + load(down + 1))) *     \
             0.125f;                                                                                                   \
    } else if constexpr (K == Kernel::forward) {                                                                       \
        dx = load(c + 1) - load(c);                                                                                    \
        dy = load(c + W) - load(c);                                                                                    \
    } else {                                                                                                           \
        dx = (load(c - 2) - 8 * load(c - 1) + 8 * load(c + 1) - load(c + 2)) * (1.0f / 12.0f);                         \
        dy = (load(c - 2 * W) - 8 * load(c - W) + 8 * load(c + W) - load(c + 2 * W)) * (1.0f / 12.0f);                 \
    }
    // W is the row stride, so c + W is the same column one row further on. All kernels are
    // weighted to give the exact slope of a straight ramp: for a rise of h per pixel, sobel gives
    // 8h * 0.125 and the five-point form 12h / 12, so one scale suits them all.
    template <Kernel K, typename T, typename Load>
    __attribute__((always_inline)) static inline void slopes(const float* c, std::ptrdiff_t W, Load load, T& dx,
                                                             T& dy) {
        LUMATEX_NORMAL_SLOPES_BODY
    }

    // The loops share x, c and o, each going on where the wider one stopped. A row of 15 pixels
    // takes one group of eight, one of four and three single pixels when AVX2 is present.
    template <Kernel K> void run(const float* origin, std::ptrdiff_t W, Buffer& out) const {
        const IRect& rect = out.rect;
        const float s = scale_;
        const int width = rect.width();
        for (int y = 0; y < rect.height(); ++y) {
            float* o = out.row(rect.y0 + y);
            const float* c = origin + std::ptrdiff_t(y) * W;
            int x = 0;
#if defined(LUMATEX_AVX2)
            if (haveAvx2()) {
                // rowAvx2 advances its own copies of the pointers, so they are moved here: one
                // float per height, four per output pixel.
                x = rowAvx2<K>(c, W, s, width, o);
                c += x, o += 4 * std::size_t(x);
            }
#endif
#if defined(__SSE2__)
            const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
            for (; x + 4 <= width; x += 4, c += 4, o += 16) {
                __m128 dx, dy;
                slopes<K>(
                    c, W, [](const float* p) { return _mm_loadu_ps(p); }, dx, dy);
                const __m128 nx = -s * dx, ny = -s * dy;
                // Adding one keeps the root at 1 or more, so flat ground cannot divide by zero.
                // The full square root and division, not the approximate reciprocal, keep lanes
                // equal to the scalar loop.
                const __m128 inv = one / _mm_sqrt_ps(nx * nx + ny * ny + one);
                __m128 r = half + half * nx * inv, g = half + half * ny * inv, b = half + half * inv, a = one;
                // From four reds, four greens and so on to four whole RGBA pixels.
                _MM_TRANSPOSE4_PS(r, g, b, a);
                _mm_storeu_ps(o, r);
                _mm_storeu_ps(o + 4, g);
                _mm_storeu_ps(o + 8, b);
                _mm_storeu_ps(o + 12, a);
            }
#endif
            // Takes the last pixels of a row, or all of them where no vector loop is compiled in.
            for (; x < width; ++x, ++c, o += 4) {
                float dx, dy;
                slopes<K>(
                    c, W, [](const float* p) { return *p; }, dx, dy);
                float nx = -s * dx, ny = -s * dy;
                float inv = 1.0f / std::sqrt(nx * nx + ny * ny + 1.0f);
                // Flat ground gives (0.5, 0.5, 1). With s = 1, dx = 1 and dy = 0, inv is about
                // 0.707 and the result about (0.146, 0.5, 0.854): the normal leans away from the
                // rise.
                o[0] = 0.5f + 0.5f * nx * inv;
                o[1] = 0.5f + 0.5f * ny * inv;
                o[2] = 0.5f + 0.5f * inv;
                o[3] = 1.0f;
            }
        }
    }

#if defined(LUMATEX_AVX2)
    // A named functor instead of a lambda, so that its call operator can carry the AVX2 target.
    struct Load8 {
        LUMATEX_TARGET_AVX2 __m256 operator()(const float* p) const { return _mm256_loadu_ps(p); }
    };
    // The macro picks up K, c, W, dx, dy and load by name, so these must keep the names used in
    // slopes.
    template <Kernel K>
    LUMATEX_TARGET_AVX2 __attribute__((always_inline)) static inline void slopes8(const float* c, std::ptrdiff_t W,
                                                                                  __m256& dx, __m256& dy) {
        const Load8 load;
        LUMATEX_NORMAL_SLOPES_BODY
    }

    // The four-lane loop's steps eight pixels at a time over whole groups of eight of a row; returns how many
    // pixels it did.
    template <Kernel K>
    LUMATEX_TARGET_AVX2 static int rowAvx2(const float* c, std::ptrdiff_t W, float s, int width, float* o) {
        const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
        int x = 0;
        // Only whole groups are taken, so even the loads at c + 2 stay within the margin to the
        // right of the row. A width of 20 returns 16 and leaves four pixels to the caller.
        for (; x + 8 <= width; x += 8, c += 8, o += 32) {
            __m256 dx, dy;
            slopes8<K>(c, W, dx, dy);
            const __m256 nx = -s * dx, ny = -s * dy;
            const __m256 inv = one / _mm256_sqrt_ps(nx * nx + ny * ny + one);
            const __m256 r = half + half * nx * inv, g = half + half * ny * inv, b = half + half * inv;
            storeInterleaved8(r, g, b, one, o);
        }
        return x;
    }
#endif
#undef LUMATEX_NORMAL_SLOPES_BODY

private:
    // The furthest distance a kernel reads from its centre; a kernel with a longer reach needs its
    // own case here, or it would read outside the heights.
    int margin() const {
        return kernel_ == Kernel::fivePoint ? 2 : 1;
    }
    Kernel kernel_;
    // Multiplies both slopes: zero gives a flat map and a negative value swaps rises and falls.
    float scale_;
};

} // namespace
} // namespace detail

ImagePtr normalMap(const ImagePtr& height, NormalMapKernel kernel, double scale) {
    if (!height || height->pixelExtent().empty()) return nullptr;
    // An infinite scale times a zero slope would be NaN, so such values are refused before a node
    // exists.
    if (!std::isfinite(scale)) return nullptr;
    return std::make_shared<detail::NormalMapImage>(height, kernel, float(scale));
}

// Exact, case-sensitive match. The name table must stay in the enum's order, as the index is cast
// straight to a kernel.
std::optional<NormalMapKernel> normalMapKernelNamed(std::string_view name) {
    for (std::size_t i = 0; i < normalMapFilterNames.size(); ++i)
        if (name == normalMapFilterNames[i]) return NormalMapKernel(i);
    return std::nullopt;
}

namespace {

// The kernel is captured by value, since the lambda outlives this call. A filter without a scale
// uses 1, and a null result from normalMap() is passed on.
FilterDefinition definition(NormalMapKernel kernel) {
    return {[kernel](const Filter& f) { return normalMap(f.image(), kernel, f.number(normalMapScaleKey, 1.0)); },
            {normalMapFilterCategory},
            "",
            {{Filter::inputImageKey, "CIImage", "Image", "CIAttributeTypeImage", 0},
             {normalMapScaleKey, "NSNumber", "Scale", "CIAttributeTypeScalar", 1}}};
}

} // namespace

// May be called repeatedly and from several threads: one call registers, and concurrent callers
// wait until it is done.
void registerNormalMapFilters() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < normalMapFilterNames.size(); ++i)
            Filter::registerFilter(normalMapFilterNames[i], definition(NormalMapKernel(i)));
    });
}

} // namespace platform::imaging
