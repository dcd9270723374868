// The grid floor's image, made by the build: one metre of floor as a square tile, grid lines on a transparent
// background (a strong line along the tile's edges every metre, faint ones every 10 cm), to repeat across the floor.
#pragma once

#include "Platform/Imaging/Bitmap.h"

namespace lumatex::resources {

// size x size pixels, 8-bit sRGB with straight alpha; size a multiple of 10.
platform::imaging::BitmapPtr makeGridTile(int size);

} // namespace lumatex::resources
