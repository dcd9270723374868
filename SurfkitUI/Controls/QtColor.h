// The platform's colour values as Qt colours and back, for the controls that show or pick material colours.
#pragma once

#include <QColor>

#include "Platform/Foundation/Color.h"

namespace surfkit::ui {

// The colour in sRGB (grey and extended components are brought into 0...1 first).
inline QColor toQColor(const platform::foundation::Color& color) {
    const auto rgb = color.usingColorSpace(platform::foundation::Color::ColorSpace::sRGB).components();
    return QColor::fromRgbF(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]),
                            static_cast<float>(rgb[3]));
}

inline platform::foundation::Color fromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return platform::foundation::Color::sRGB(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

} // namespace surfkit::ui
