// An 8-bit single-channel grey bitmap to draw into (the mask painting canvas starts from one at level 0.5): a QImage
// of Format_Grayscale8 filled with the level, which QPainter draws on.
#pragma once

#include <QImage>
#include <QSize>
#include <optional>

namespace surfkit::ui {

// A bitmap of the size in pixels filled with the grey level (0 black, 1 white; clamped), or none when the size is
// empty or the memory for it cannot be had.
std::optional<QImage> grayscaleContext(QSize size, double gray);

} // namespace surfkit::ui
