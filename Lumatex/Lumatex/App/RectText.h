// Window rectangles as the user defaults keep them: the text "{{x, y}, {w, h}}" (origin, then size), in screen
// coordinates with y growing downwards.
#pragma once

#include <QRect>
#include <QString>
#include <optional>

namespace lumatex {

QString stringFromRect(const QRect& rect);
// Reads the four numbers of the text in order (fractions are rounded); none unless the text has exactly that form,
// or when the size is negative.
std::optional<QRect> rectFromString(const QString& text);

} // namespace lumatex
