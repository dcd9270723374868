// Renders a rectangle of an image recipe into a bitmap: regions of interest flow through the graph, neighbourhood
// filters see their inputs materialised once, and everything else runs in strips on the worker pool.
#pragma once

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"

namespace platform::imaging {

// RGBA8 / RGBA16: 8- or 16-bit RGBA. LA8 / L8: 8-bit grey with or without alpha. LA16 / L16: 16-bit grey with or
// without alpha. RGBAf / Lf: 32-bit float RGBA or grey. Grey is the Rec. 709 luma of the encoded values.
enum class PixelFormat { RGBA8, LA8, L8, RGBA16, LA16, L16, RGBAf, Lf };

class Context {
public:
    struct Options {
        int stripRows = 0; // rows per strip of the output; 0 chooses by width
    };
    Context() = default;
    explicit Context(Options options) : options_(options) {}

    // The image over the rectangle (widened to whole pixels), tagged with the colour model; null for no image, an
    // empty or infinite rectangle.
    BitmapPtr render(const ImagePtr& image, const Rect& rect, PixelFormat format, ColorModel colorModel) const;
    // Over the image's extent.
    BitmapPtr render(const ImagePtr& image, PixelFormat format, ColorModel colorModel) const;

    struct Layout;

private:
    static BitmapPtr renderArea(const ImagePtr& image, const IRect& area, const Layout& layout, ColorModel colorModel,
                                int stripRows);
    Options options_;
};

} // namespace platform::imaging
