#include "Platform/Imaging/Image.h"

#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/ImageNodes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::imaging {
namespace detail {

namespace {

// Levels k / 255 of 8-bit values; sixteen at a time where SSE2 is there (the same correctly rounded division
// as the table the tail reads, so the values are identical).
void levelsOfBytes(const std::uint8_t* src, float* out, std::size_t count) {
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = float(i) / 255.0f;
        return t;
    }();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 levels = _mm_set1_ps(255.0f);
    auto store = [&](float* o, __m128i words) {
        _mm_storeu_ps(o, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)), levels));
        _mm_storeu_ps(o + 4, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)), levels));
    };
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        store(out + i, _mm_unpacklo_epi8(bytes, zero));
        store(out + i + 8, _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < count; ++i)
        out[i] = table[src[i]];
}

bool bitmapOpaque(const Bitmap& bitmap) {
    if (!bitmap.hasAlpha()) return true;
    std::atomic<bool> opaque{true};
    foundation::parallelFor(std::size_t(bitmap.height()), 64, [&](std::size_t begin, std::size_t end) {
        int alpha = bitmap.channels() - 1;
        if (bitmap.componentType() == ComponentType::UInt8) {
            const std::size_t step = std::size_t(bitmap.channels());
            for (std::size_t y = begin; y < end && opaque.load(std::memory_order_relaxed); ++y) {
                const std::uint8_t* p = bitmap.row(int(y)) + alpha;
                std::uint8_t all = 255;
                for (int x = 0; x < bitmap.width(); ++x, p += step)
                    all &= *p;
                if (all != 255) opaque = false;
            }
            return;
        }
        for (std::size_t y = begin; y < end && opaque.load(std::memory_order_relaxed); ++y) {
            for (int x = 0; x < bitmap.width(); ++x) {
                if (bitmap.valueAt(x, int(y), alpha) != 1.0f) {
                    opaque = false;
                    return;
                }
            }
        }
    });
    return opaque;
}

// Pixels of a bitmap; engine row y is bitmap row height - 1 - y.
class BitmapImage final : public Image {
public:
    explicit BitmapImage(BitmapPtr bitmap)
        : Image(IRect{0, 0, bitmap->width(), bitmap->height()}, bitmap->channels() == 1 ? 1 : 4, bitmapOpaque(*bitmap)),
          bitmap_(std::move(bitmap)) {}

    const Bitmap& bitmap() const { return *bitmap_; }

    BufferPtr evaluateInside(EvalScope&, const IRect& rect) const override {
        BufferPtr out = Buffer::make(rect, channels());
        const int sourceChannels = bitmap_->channels();
        const int n = rect.width();
        // A row of the bitmap's own channels, where they differ from the buffer's.
        std::vector<float> line(sourceChannels == out->channels ? 0 : std::size_t(n) * std::size_t(sourceChannels));
        for (int y = rect.y0; y < rect.y1; ++y) {
            const std::uint8_t* src =
                bitmap_->row(bitmap_->height() - 1 - y) + bitmap_->bytesPerPixel() * std::size_t(rect.x0);
            float* values = sourceChannels == out->channels ? out->row(y) : line.data();
            std::size_t count = std::size_t(n) * std::size_t(sourceChannels);
            switch (bitmap_->componentType()) {
            case ComponentType::UInt8:
                levelsOfBytes(src, values, count);
                break;
            case ComponentType::UInt16:
                for (std::size_t i = 0; i < count; ++i) {
                    std::uint16_t v;
                    std::memcpy(&v, src + 2 * i, 2);
                    values[i] = float(v) * (1.0f / 65535.0f);
                }
                break;
            case ComponentType::Float32:
                std::memcpy(values, src, count * sizeof(float));
                break;
            }
            if (values == line.data()) {
                float* o = out->row(y);
                for (int x = 0; x < n; ++x) {
                    const float* v = values + std::size_t(x) * std::size_t(sourceChannels);
                    if (sourceChannels == 2) {
                        o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = v[0];
                        o[4 * x + 3] = v[1];
                    } else {
                        o[4 * x] = v[0];
                        o[4 * x + 1] = v[1];
                        o[4 * x + 2] = v[2];
                        o[4 * x + 3] = 1.0f;
                    }
                }
            }
        }
        return out;
    }

private:
    BitmapPtr bitmap_;
};

int clampTo(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

class ClampImage final : public UnaryImage {
public:
    explicit ClampImage(ImagePtr input) : UnaryImage(input, IRect::everything(), input->channels(), input->opaque()) {}

    IRect regionOfInterest(const IRect& rect, std::size_t) const override { return clampedRect(rect); }

    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        IRect source = clampedRect(rect);
        BufferPtr in = scope.evaluate(input_.get(), source);
        if (source == rect) return in;
        const IRect& e = input_->pixelExtent();
        int ch = in->channels;
        BufferPtr out = Buffer::make(rect, ch);
        // Per row: the edge pixel repeated on the left, the row's own pixels, the edge pixel on the right.
        const std::size_t px = sizeof(float) * std::size_t(ch);
        const int inside0 = std::max(rect.x0, e.x0), inside1 = std::min(rect.x1, e.x1);
        for (int y = rect.y0; y < rect.y1; ++y) {
            const float* s = in->row(clampTo(y, e.y0, e.y1 - 1));
            float* t = out->row(y);
            const float* first = s + std::size_t(clampTo(rect.x0, e.x0, e.x1 - 1) - source.x0) * std::size_t(ch);
            const float* last = s + std::size_t(clampTo(rect.x1 - 1, e.x0, e.x1 - 1) - source.x0) * std::size_t(ch);
            int x = rect.x0;
            for (; x < inside0; ++x, t += ch)
                std::memcpy(t, first, px);
            if (inside1 > inside0) {
                std::memcpy(t, s + std::size_t(inside0 - source.x0) * std::size_t(ch),
                            px * std::size_t(inside1 - inside0));
                t += std::size_t(inside1 - inside0) * std::size_t(ch);
                x = inside1;
            }
            for (; x < rect.x1; ++x, t += ch)
                std::memcpy(t, last, px);
        }
        return out;
    }

private:
    IRect clampedRect(const IRect& rect) const {
        const IRect& e = input_->pixelExtent();
        return {clampTo(rect.x0, e.x0, e.x1 - 1), clampTo(rect.y0, e.y0, e.y1 - 1),
                clampTo(rect.x1 - 1, e.x0, e.x1 - 1) + 1, clampTo(rect.y1 - 1, e.y0, e.y1 - 1) + 1};
    }
};

class CropImage final : public UnaryImage {
public:
    CropImage(ImagePtr input, IRect extent) : UnaryImage(input, extent, input->channels(), input->opaque()) {}
    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        return scope.evaluate(input_.get(), rect);
    }
};

// A shift by whole pixels: exact, and streamed like a point operation.
class TranslatedImage final : public UnaryImage {
public:
    TranslatedImage(ImagePtr input, int dx, int dy)
        : UnaryImage(input, shifted(input->pixelExtent(), dx, dy), input->channels(), input->opaque()), dx_(dx),
          dy_(dy) {}
    IRect regionOfInterest(const IRect& rect, std::size_t) const override { return shifted(rect, -dx_, -dy_); }
    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        BufferPtr in = ownedBuffer(scope.evaluate(input_.get(), shifted(rect, -dx_, -dy_)));
        in->rect = rect;
        return in;
    }

private:
    static IRect shifted(const IRect& r, int dx, int dy) {
        if (r.isInfinite()) return r;
        return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
    }
    int dx_, dy_;
};

class AffineImage final : public UnaryImage {
public:
    AffineImage(ImagePtr input, const AffineTransform& transform)
        : UnaryImage(input, IRect::covering(transformedRect(input->extent(), transform)), input->channels(),
                     input->opaque()),
          inverse_(transform.inverted()) {}
    Evaluation evaluation() const override { return Evaluation::resampling; }
    IRect regionOfInterest(const IRect& rect, std::size_t) const override {
        return IRect::covering(transformedRect(rect.toRect(), inverse_)).outset(1, 1);
    }
    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        const Buffer* in = scope.materialised(input_.get());
        if (!in) return Buffer::transparent(rect);
        BufferPtr out = Buffer::make(rect, channels());
        float pixel[4];
        for (int y = rect.y0; y < rect.y1; ++y) {
            float* t = out->row(y);
            for (int x = rect.x0; x < rect.x1; ++x) {
                Point q = inverse_.apply({x + 0.5, y + 0.5});
                sampleBilinear(*in, q.x - 0.5, q.y - 0.5, pixel, !opaque());
                std::memcpy(t, pixel, sizeof(float) * std::size_t(channels()));
                t += channels();
            }
        }
        return out;
    }

private:
    AffineTransform inverse_;
};

class CompositeImage final : public Image {
public:
    CompositeImage(ImagePtr top, ImagePtr background)
        : Image(top->pixelExtent().unite(background->pixelExtent()),
                top->pixelExtent() == background->pixelExtent() && top->channels() == 1 ? 1 : 4,
                top->pixelExtent() == background->pixelExtent() && (top->opaque() || background->opaque())),
          top_(std::move(top)), background_(std::move(background)) {}
    std::vector<const Image*> inputs() const override { return {top_.get(), background_.get()}; }
    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        BufferPtr top = scope.evaluate(top_.get(), rect);
        if (top->channels == 1) return top; // an opaque top hides the background
        BufferPtr out = ownedBuffer(scope.evaluate(background_.get(), rect));
        if (out->channels == 1) out = copyRegion(*out, rect, 4);
        std::size_t n = std::size_t(rect.area());
        const float* s = top->pixels.get();
        float* b = out->pixels.get();
        for (std::size_t i = 0; i < n; ++i, s += 4, b += 4) {
            float as = s[3], ab = b[3];
            float ao = as + ab * (1 - as);
            for (int c = 0; c < 3; ++c)
                b[c] = ao > 0 ? (s[c] * as + b[c] * ab * (1 - as)) / ao : 0.0f;
            b[3] = ao;
        }
        return out;
    }

private:
    ImagePtr top_, background_;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------

const Bitmap* sourceBitmap(const Image& image) {
    const Image* shown = &image;
    if (auto* clamp = dynamic_cast<const ClampImage*>(shown)) shown = clamp->input().get();
    auto* source = dynamic_cast<const BitmapImage*>(shown);
    return source ? &source->bitmap() : nullptr;
}

void sampleBilinear(const Buffer& buffer, double u, double v, float* out, bool premultiplied) {
    const IRect& r = buffer.rect;
    if (std::isnan(u) || std::isnan(v)) {
        std::fill_n(out, buffer.channels, 0.0f);
        return;
    }
    u = std::clamp(u, double(r.x0), double(r.x1 - 1));
    v = std::clamp(v, double(r.y0), double(r.y1 - 1));
    int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    int x1 = std::min(x0 + 1, r.x1 - 1), y1 = std::min(y0 + 1, r.y1 - 1);
    float fx = float(u - x0), fy = float(v - y0);
    const float* p[4] = {buffer.at(x0, y0), buffer.at(x1, y0), buffer.at(x0, y1), buffer.at(x1, y1)};
    float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    if (buffer.channels == 1) {
        out[0] = w[0] * p[0][0] + w[1] * p[1][0] + w[2] * p[2][0] + w[3] * p[3][0];
        return;
    }
    if (!premultiplied) {
        for (int c = 0; c < 4; ++c)
            out[c] = w[0] * p[0][c] + w[1] * p[1][c] + w[2] * p[2][c] + w[3] * p[3][c];
        return;
    }
    float alpha = 0, colour[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        float wa = w[i] * p[i][3];
        alpha += wa;
        for (int c = 0; c < 3; ++c)
            colour[c] += wa * p[i][c];
    }
    for (int c = 0; c < 3; ++c)
        out[c] = alpha > 0 ? colour[c] / alpha : 0.0f;
    out[3] = alpha;
}

BufferPtr NeighbourhoodImage::evaluateInside(EvalScope&, const IRect& rect) const {
    // Only reached when the region of interest was empty at planning time.
    return Buffer::transparent(rect);
}

BufferPtr NeighbourhoodImage::prepare(RenderState& state, const IRect& roi) const {
    const Buffer* in = state.materialised(input_.get());
    if (!in) return nullptr;
    return compute_(*in, roi);
}

// A leaf of every render it takes part in: it shows no inputs, so a render plans and computes nothing of the image
// it keeps; its pixels come from one render of its own, made once.
class MemoisedImage final : public Image {
public:
    MemoisedImage(ImagePtr input, IRect extent)
        : Image(extent, input->channels(), input->opaque()), input_(std::move(input)) {}
    Evaluation evaluation() const override { return Evaluation::neighbourhood; }
    BufferPtr prepare(RenderState&, const IRect&) const override { return pixels(); }
    BufferPtr evaluateInside(EvalScope&, const IRect& rect) const override {
        return copyRegion(*pixels(), rect, channels());
    }

private:
    BufferPtr pixels() const {
        std::lock_guard lock(mutex_);
        if (!pixels_) {
            RenderState state(input_.get(), pixelExtent(), 0);
            pixels_ = state.renderWhole();
        }
        return pixels_;
    }

    ImagePtr input_;
    mutable std::mutex mutex_;
    mutable BufferPtr pixels_;
};

} // namespace detail

// ---------------------------------------------------------------------------------------------------------------

detail::BufferPtr Image::prepare(detail::RenderState&, const IRect&) const {
    return nullptr;
}

IRect Image::regionOfInterest(const IRect& rect, std::size_t) const {
    return rect;
}

bool Image::writeRGBA8(detail::EvalScope&, const IRect&, std::uint8_t*, std::ptrdiff_t) const {
    return false;
}

ImagePtr Image::fromBitmap(const BitmapPtr& bitmap) {
    if (!bitmap) return nullptr;
    return std::make_shared<detail::BitmapImage>(bitmap);
}

ImagePtr Image::clampedToExtent() const {
    if (pixelExtent_.isInfinite() || pixelExtent_.empty()) return shared_from_this();
    return std::make_shared<detail::ClampImage>(shared_from_this());
}

ImagePtr Image::cropped(const Rect& rect) const {
    IRect extent = pixelExtent_.intersect(IRect::covering(rect));
    if (extent == pixelExtent_) return shared_from_this();
    return std::make_shared<detail::CropImage>(shared_from_this(), extent);
}

ImagePtr Image::memoised(const Rect& rect) const {
    IRect extent = pixelExtent_.intersect(IRect::covering(rect));
    if (extent.empty() || extent.isInfinite()) return nullptr;
    return std::make_shared<detail::MemoisedImage>(shared_from_this(), extent);
}

ImagePtr Image::transformed(const AffineTransform& t) const {
    if (t.isIdentity()) return shared_from_this();
    if (t.determinant() == 0 || !std::isfinite(t.determinant())) return nullptr;
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == std::round(t.tx) && t.ty == std::round(t.ty) &&
        std::abs(t.tx) < IRect::infinite && std::abs(t.ty) < IRect::infinite)
        return std::make_shared<detail::TranslatedImage>(shared_from_this(), int(t.tx), int(t.ty));
    return std::make_shared<detail::AffineImage>(shared_from_this(), t);
}

ImagePtr Image::composited(const ImagePtr& background) const {
    if (!background) return shared_from_this();
    return std::make_shared<detail::CompositeImage>(shared_from_this(), background);
}

ImagePtr Image::applyingFilter(const std::string& name, const FilterInputs& inputs) const {
    FilterPtr filter = Filter::make(name);
    if (!filter) return nullptr;
    filter->setValue(Filter::inputImageKey, FilterValue(shared_from_this()));
    for (const auto& [key, value] : inputs)
        filter->setValue(key, value);
    return filter->outputImage();
}

ImagePtr Image::applyingFilter(const std::string& name) const {
    return applyingFilter(name, {});
}

} // namespace platform::imaging
