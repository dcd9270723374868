// Bitmaps of the imaging layer shown in Qt widgets: the one conversion of every bitmap kind (8 and 16 bits, float; 1
// to 4 channels) into an image the interface can draw.
#pragma once

#include <QImage>

#include "Platform/Imaging/Bitmap.h"

namespace surfkit::ui {

// Grey bitmaps stay grey (their alpha dropped), colour ones become RGBA (opaque without alpha); 8-bit bitmaps give an
// 8-bit image, 16-bit and float ones a 16-bit image (float clamped to 0...1 and rounded). Grey and RGBA bitmaps of 8
// or 16 bits whose rows the image can read in place are shared, not copied: the image keeps the bitmap alive, and a
// write to the image copies it first. A null image for a null or empty bitmap.
QImage imageOf(const platform::imaging::BitmapPtr& bitmap);

} // namespace surfkit::ui
