// A map bitmap of the core as an image the interface shows, through the interface's one conversion of bitmaps
// (surfkit::ui::imageOf): grey maps stay grey (16-bit ones too), colour maps become RGBA; grey and RGBA bitmaps of 8
// or 16 bits are shared, not copied.
#pragma once

#include <QImage>

#include "Platform/Imaging/Bitmap.h"

namespace lumatex {

// A null image for a null or empty bitmap.
QImage mapImage(const platform::imaging::BitmapPtr& bitmap);

} // namespace lumatex
