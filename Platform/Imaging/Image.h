// An immutable, lazy image recipe: a node of a graph of operations over bitmaps, with an extent that may be
// infinite. Nothing is computed until a Context renders a rectangle of it. Coordinates are y-up (origin
// bottom-left); bitmaps are flipped where they go in and come out.
//
// Working colour: every filter works on the encoded values as stored (sRGB-encoded colour, encoded grey), with no
// linearisation; colour filters clamp their results to 0...1. Alpha is straight. Extents are whole pixels: any
// fractional extent (after a scale) is widened to the pixels it touches.
#pragma once

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::imaging {

class Image;
using ImagePtr = std::shared_ptr<const Image>;
class FilterValue;
using FilterInputs = std::map<std::string, FilterValue>;

namespace detail {
struct Buffer;
using BufferPtr = std::shared_ptr<Buffer>;
class EvalScope;
class RenderState;
} // namespace detail

class Image : public std::enable_shared_from_this<Image> {
public:
    virtual ~Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Extent (0, 0, width, height); the bitmap's top row lies at y = height - 1. Null for a null bitmap.
    static ImagePtr fromBitmap(const BitmapPtr& bitmap);

    Rect extent() const { return pixelExtent_.toRect(); }

    // Infinite extent; every pixel outside takes the value of the nearest edge pixel.
    ImagePtr clampedToExtent() const;
    // Extent = intersection with the rectangle (widened to whole pixels); pixels unchanged.
    ImagePtr cropped(const Rect& rect) const;
    // The pixels of the rectangle (widened to whole pixels) inside the extent, computed by the first render that
    // needs any of them and kept for every later render of any image built on the result, whose extent they are.
    // Renders that meet it at the same time wait for the one computing it. For a costly input that several
    // outputs share; the pixels are the same as this image's own, bit for bit. Null for a rectangle that leaves
    // no pixels or infinitely many.
    ImagePtr memoised(const Rect& rect) const;
    // Affine resampling, bilinear; the extent becomes the transformed extent. Pixels inside it that sample beyond
    // the input's edge take the edge's value (no dark or translucent fringe). Shifts by whole pixels are exact;
    // a transform that cannot be inverted gives null.
    ImagePtr transformed(const AffineTransform& transform) const;
    // Porter-Duff source over; extent = union. A null background returns this image.
    ImagePtr composited(const ImagePtr& background) const;
    // The output of the named filter with this image as "inputImage" and the given further inputs; null when the
    // filter is unknown or gives no output.
    ImagePtr applyingFilter(const std::string& name, const FilterInputs& inputs) const;
    ImagePtr applyingFilter(const std::string& name) const;

    // --- The evaluation interface, used by the renderer and by filter implementations (engine internals). ---

    const IRect& pixelExtent() const { return pixelExtent_; }
    // 1: opaque grey (R = G = B, alpha 1) inside the extent, kept as one channel; 4: RGBA.
    int channels() const { return channels_; }
    // Alpha is 1 everywhere inside the extent.
    bool opaque() const { return channels_ == 1 || opaque_; }

    enum class Evaluation {
        streaming,    // computes any rectangle from the same rectangle (or a fixed margin) of its inputs
        resampling,   // samples its inputs at arbitrary places: they are materialised first
        neighbourhood // computes its whole region of interest at once (prepare), from materialised inputs
    };
    virtual Evaluation evaluation() const { return Evaluation::streaming; }
    virtual std::vector<const Image*> inputs() const { return {}; }
    // The pixels of input `index` needed to compute `rect` of this image.
    virtual IRect regionOfInterest(const IRect& rect, std::size_t index) const;
    // Computes `rect`, which lies inside the extent, with channels() channels.
    virtual detail::BufferPtr evaluateInside(detail::EvalScope& scope, const IRect& rect) const = 0;
    // Neighbourhood images compute their whole region of interest here, once per render.
    virtual detail::BufferPtr prepare(detail::RenderState& state, const IRect& roi) const;
    // Writes `rect`, which lies inside the extent, as RGBA 8-bit pixels converted as a render's output is, with
    // engine row y at firstRow + (y - rect.y0) * rowStep; false (nothing written) where the image has no such
    // direct form, and the render then goes through evaluateInside.
    virtual bool writeRGBA8(detail::EvalScope& scope, const IRect& rect, std::uint8_t* firstRow,
                            std::ptrdiff_t rowStep) const;

protected:
    Image(IRect pixelExtent, int channels, bool opaque = false)
        : pixelExtent_(pixelExtent), channels_(channels), opaque_(opaque) {}

private:
    IRect pixelExtent_;
    int channels_;
    bool opaque_;
};

} // namespace platform::imaging
