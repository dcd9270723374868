// The example document's photo, made by the build: a floor of terracotta tiles in dark grout, seen a little from
// the side, so that the four corners of the tiled area make the perspective crop that squares it again.
#pragma once

#include <array>

#include "Platform/Imaging/Bitmap.h"

namespace lumatex::resources {

struct TiledSurfacePhoto {
    // 8-bit sRGB without alpha.
    platform::imaging::BitmapPtr image;
    // The corners of the tiled area as the document stores a crop: normalised image coordinates (x from the left
    // edge, y from the bottom edge), in the order top-left, top-right, bottom-right, bottom-left.
    struct Corner {
        double x, y;
    };
    std::array<Corner, 4> corners;
};

// width x height pixels; the same pixels on every run.
TiledSurfacePhoto makeTiledSurface(int width, int height);

} // namespace lumatex::resources
