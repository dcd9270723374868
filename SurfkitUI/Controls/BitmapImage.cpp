#include "SurfkitUI/Controls/BitmapImage.h"

namespace surfkit::ui {

QImage imageOf(const platform::imaging::BitmapPtr& bitmap) {
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0 || bitmap->componentSize() != 1) return {};
    QImage::Format format;
    switch (bitmap->channels()) {
    case 1:
        format = QImage::Format_Grayscale8;
        break;
    case 3:
        format = QImage::Format_RGB888;
        break;
    case 4:
        format = QImage::Format_RGBA8888;
        break;
    default:
        return {};
    }
    return QImage(bitmap->data(), bitmap->width(), bitmap->height(), static_cast<qsizetype>(bitmap->bytesPerRow()),
                  format)
        .copy();
}

} // namespace surfkit::ui
