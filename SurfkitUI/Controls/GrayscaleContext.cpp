/*
 * Turns a level into one grey byte and fills a new image with it.
 */
#include "SurfkitUI/Controls/GrayscaleContext.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace surfkit::ui {

std::optional<QImage> grayscaleContext(QSize size, double gray) {
    if (size.isEmpty()) return std::nullopt;
    QImage image(size, QImage::Format_Grayscale8);
    if (image.isNull()) return std::nullopt;
    const double level = std::isfinite(gray) ? std::clamp(gray, 0.0, 1.0) : 0.0;
    // Level 0.5 gives 127.5, which lround() takes to 128.
    const int value = static_cast<int>(std::lround(level * 255.0));
    image.fill(qRgb(value, value, value));
    return image;
}

} // namespace surfkit::ui
