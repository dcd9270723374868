// Turning stored pixels upright by their EXIF orientation (1...8), for photos and for the depth maps that go with them.
#pragma once

#include "Platform/Imaging/Bitmap.h"

namespace platform::imaging {

// Whether an orientation swaps width and height (5 to 8: the image is stored on its side).
bool orientationSwapsSides(int orientation);

// The bitmap as it is meant to be seen: orientation 2 mirrors it left to right, 3 turns it by 180 degrees, 4 mirrors
// it top to bottom, 5 transposes it, 6 turns it a quarter clockwise, 7 transposes it across the other diagonal, 8
// turns it a quarter anticlockwise. 1 and values outside 1...8 return the same bitmap.
BitmapPtr applyExifOrientation(const BitmapPtr& bitmap, int orientation);

// The same as a new bitmap of its own, not shared yet, also for orientation 1.
std::shared_ptr<Bitmap> orientedCopy(const Bitmap& bitmap, int orientation);

} // namespace platform::imaging
