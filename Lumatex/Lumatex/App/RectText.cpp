/*
 * Writes a rectangle as text and reads such text back strictly: one pattern checks the whole form,
 * then each number is range-checked and rounded.
 */
#include "Lumatex/Lumatex/App/RectText.h"

#include <QRegularExpression>
#include <cmath>

namespace lumatex {

QString stringFromRect(const QRect& rect) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

std::optional<QRect> rectFromString(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*\{\s*\{\s*([-+]?\d+(?:\.\d+)?)\s*,\s*([-+]?\d+(?:\.\d+)?)\s*\}\s*,\s*)"
                       R"(\{\s*([-+]?\d+(?:\.\d+)?)\s*,\s*([-+]?\d+(?:\.\d+)?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        const double value = match.captured(i + 1).toDouble();
        // Far outside any screen; also keeps the rounding inside int.
        if (std::abs(value) > 1e6) return std::nullopt;
        // Halves round away from zero: 10.5 becomes 11 and -10.5 becomes -11.
        values[i] = static_cast<int>(std::lround(value));
    }
    // Checked after rounding, so a width of -0.4 passes as 0.
    if (values[2] < 0 || values[3] < 0) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

} // namespace lumatex
