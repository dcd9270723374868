// Bitmaps of the imaging layer shown in Qt widgets.
#pragma once

#include <QImage>

#include "Platform/Imaging/Bitmap.h"

namespace surfkit::ui {

// An 8-bit grey, RGB or RGBA bitmap as a QImage of its own pixels; a null image for any other bitmap.
QImage imageOf(const platform::imaging::BitmapPtr& bitmap);

} // namespace surfkit::ui
