#include "Platform/Imaging/NormalMapFilters.h"

#include "Platform/Imaging/ImageNodes.h"

#include <cmath>
#include <mutex>

namespace platform::imaging {

namespace {

enum class Kernel { central, sobel, forward, fivePoint };

class NormalMapImage final : public UnaryImage {
public:
    NormalMapImage(ImagePtr input, Kernel kernel, float scale)
        : UnaryImage(input, input->pixelExtent(), 4, true), kernel_(kernel), scale_(scale) {}
    Evaluation evaluation() const override { return Evaluation::resampling; }
    IRect regionOfInterest(const IRect& rect, std::size_t) const override {
        int m = margin();
        return rect.outset(m, m);
    }

    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        const Buffer* in = scope.materialised(input_.get());
        if (!in) return Buffer::transparent(rect);
        const int m = margin();
        // The heights of the rect plus margin, with coordinates clamped into what the input has.
        const int w = rect.width() + 2 * m, h = rect.height() + 2 * m;
        std::vector<float> height(std::size_t(w) * std::size_t(h));
        const IRect& r = in->rect;
        for (int j = 0; j < h; ++j) {
            int y = std::clamp(rect.y0 - m + j, r.y0, r.y1 - 1);
            const float* row = in->row(y);
            float* t = height.data() + std::size_t(j) * std::size_t(w);
            for (int i = 0; i < w; ++i) {
                int x = std::clamp(rect.x0 - m + i, r.x0, r.x1 - 1);
                const float* p = row + std::size_t(x - r.x0) * std::size_t(in->channels);
                t[i] = in->channels == 1 ? p[0] : lumaR * p[0] + lumaG * p[1] + lumaB * p[2];
            }
        }
        BufferPtr out = Buffer::make(rect, 4);
        const std::size_t W = std::size_t(w);
        for (int y = 0; y < rect.height(); ++y) {
            float* o = out->row(rect.y0 + y);
            const float* c = height.data() + std::size_t(y + m) * W + std::size_t(m);
            for (int x = 0; x < rect.width(); ++x, ++c, o += 4) {
                float dx, dy;
                switch (kernel_) {
                case Kernel::central:
                    dx = (c[1] - c[-1]) * 0.5f;
                    dy = (c[W] - c[-std::ptrdiff_t(W)]) * 0.5f;
                    break;
                case Kernel::sobel: {
                    const float* up = c + W;
                    const float* down = c - W;
                    dx = ((up[1] + 2 * c[1] + down[1]) - (up[-1] + 2 * c[-1] + down[-1])) * 0.125f;
                    dy = ((up[-1] + 2 * up[0] + up[1]) - (down[-1] + 2 * down[0] + down[1])) * 0.125f;
                    break;
                }
                case Kernel::forward:
                    dx = c[1] - c[0];
                    dy = c[W] - c[0];
                    break;
                case Kernel::fivePoint:
                default:
                    dx = (c[-2] - 8 * c[-1] + 8 * c[1] - c[2]) * (1.0f / 12.0f);
                    dy = (c[-2 * std::ptrdiff_t(W)] - 8 * c[-std::ptrdiff_t(W)] + 8 * c[W] - c[2 * W]) *
                         (1.0f / 12.0f);
                    break;
                }
                float nx = -scale_ * dx, ny = -scale_ * dy;
                float inv = 1.0f / std::sqrt(nx * nx + ny * ny + 1.0f);
                o[0] = 0.5f + 0.5f * nx * inv;
                o[1] = 0.5f + 0.5f * ny * inv;
                o[2] = 0.5f + 0.5f * inv;
                o[3] = 1.0f;
            }
        }
        return out;
    }

private:
    int margin() const { return kernel_ == Kernel::fivePoint ? 2 : 1; }
    Kernel kernel_;
    float scale_;
};

FilterDefinition definition(Kernel kernel) {
    return {[kernel](const Filter& f) -> ImagePtr {
                ImagePtr input = f.image();
                if (!input || input->pixelExtent().empty()) return nullptr;
                double scale = f.number(normalMapScaleKey, 1.0);
                if (!std::isfinite(scale)) return nullptr;
                return std::make_shared<NormalMapImage>(input, kernel, float(scale));
            },
            {normalMapFilterCategory}};
}

} // namespace

void registerNormalMapFilters() {
    static std::once_flag once;
    std::call_once(once, [] {
        const Kernel kernels[4] = {Kernel::central, Kernel::sobel, Kernel::forward, Kernel::fivePoint};
        for (std::size_t i = 0; i < normalMapFilterNames.size(); ++i)
            Filter::registerFilter(normalMapFilterNames[i], definition(kernels[i]));
    });
}

} // namespace platform::imaging
