// Engine internals (platform::imaging::detail), not for users of the engine: the machinery of one render, float
// pixel buffers over whole-pixel rectangles, the per-render state (regions of interest, materialised
// intermediates) and the per-strip scope through which images pull their inputs.
#pragma once

#include "Platform/Imaging/Image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform::imaging::detail {

// Float pixels of a rectangle, rows bottom first (y-up), channels interleaved (1: grey, 4: RGBA straight alpha).
struct Buffer {
    IRect rect;
    int channels = 4;
    std::unique_ptr<float[]> pixels;
    std::size_t capacity = 0; // floats allocated
    // Set in a view: the buffer whose rows it shows, kept alive by it; the pixels are that buffer's, not its own.
    std::shared_ptr<const Buffer> viewed;

    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer(); // large pixel blocks go back to a pool for the next render

    static BufferPtr make(const IRect& rect, int channels); // uninitialised
    static BufferPtr transparent(const IRect& rect);        // RGBA zeros
    // The rows of `rect` of a buffer that spans the same columns, read where they are: for reading only (a user that
    // changes pixels takes ownedBuffer, which copies a view).
    static BufferPtr view(std::shared_ptr<const Buffer> source, const IRect& rect);
    std::size_t stride() const { return std::size_t(rect.width()) * std::size_t(channels); }
    float* row(int y) { return pixels.get() + std::size_t(y - rect.y0) * stride(); }
    const float* row(int y) const { return pixels.get() + std::size_t(y - rect.y0) * stride(); }
    float* at(int x, int y) { return row(y) + std::size_t(x - rect.x0) * std::size_t(channels); }
    const float* at(int x, int y) const { return row(y) + std::size_t(x - rect.x0) * std::size_t(channels); }
};

// The part `rect` (inside the buffer) with `channels` channels (1 -> 4 replicates grey, alpha 1; 4 -> 1 takes luma).
BufferPtr copyRegion(const Buffer& source, const IRect& rect, int channels);
// A buffer the caller may change: the same one when nobody else holds it and it is no view, else a copy.
BufferPtr ownedBuffer(BufferPtr buffer);

// Float values to 8-bit levels as a render's output is, int(clamp01(v) * 255 + 0.5).
void convertTo8(const float* src, std::uint8_t* dst, std::size_t count);

// Rec. 709 weights of encoded values: the grey of a colour everywhere in the engine.
constexpr float lumaR = 0.2126f, lumaG = 0.7152f, lumaB = 0.0722f;

class RenderState {
public:
    RenderState(const Image* root, const IRect& rect, int stripRows);

    // Renders the root over the rect in strips on the worker pool; calls sink(strip buffer) for each strip, but
    // first direct(scope, strip) where given: a strip it takes (returning true) is not evaluated.
    void runStrips(const std::function<void(const Buffer&)>& sink,
                   const std::function<bool(EvalScope&, const IRect&)>& direct = nullptr);

    // The materialised result of an image, or null.
    const Buffer* materialised(const Image* image) const;
    std::shared_ptr<const Buffer> materialisedBuffer(const Image* image) const;
    IRect regionOfInterest(const Image* image) const;
    // Renders an image over a rectangle in parallel strips into one buffer.
    BufferPtr materialise(const Image* image, const IRect& rect);
    // The root over the rect (inside the root's extent) in one buffer: the root's own materialised result when it
    // has one, else one rendered in strips.
    BufferPtr renderWhole();
    int referenceCount(const Image* image) const;

private:
    void plan();
    void prepareAll();

    const Image* root_;
    IRect rect_;
    int stripRows_;
    std::vector<const Image*> postOrder_;
    std::unordered_map<const Image*, IRect> roi_;
    std::unordered_map<const Image*, int> references_;
    std::unordered_map<const Image*, BufferPtr> materialised_;
};

// One strip's evaluation: shares the results of images used more than once within the strip.
class EvalScope {
public:
    explicit EvalScope(const RenderState& state) : state_(state) {}

    // `rect` of an image, any rectangle: transparent outside the image's extent.
    BufferPtr evaluate(const Image* image, const IRect& rect);
    const Buffer* materialised(const Image* image) const { return state_.materialised(image); }

private:
    const RenderState& state_;
    std::unordered_map<const Image*, BufferPtr> shared_;
};

} // namespace platform::imaging::detail
