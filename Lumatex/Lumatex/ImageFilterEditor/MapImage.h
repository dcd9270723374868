// A map bitmap of the core as an image the interface shows: grey maps stay grey (16-bit ones too), colour maps
// become RGBA. Grey and RGBA bitmaps of 8 or 16 bits are shared, not copied: the image holds the bitmap.
#pragma once

#include <QImage>

#include "Platform/Imaging/Bitmap.h"

namespace lumatex {

// A null image for a null or empty bitmap.
QImage mapImage(const platform::imaging::BitmapPtr& bitmap);

} // namespace lumatex
