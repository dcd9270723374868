// The fonts of the controls' two sizes: the regular size is the application's font; the small size (labels and
// buttons of inspector panes) is the regular one scaled as the desktop's small controls are (11 against 13).
#pragma once

#include <QApplication>
#include <QFont>

namespace surfkit::ui {

inline QFont smallSystemFont(bool bold = false) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    font.setBold(bold);
    return font;
}

} // namespace surfkit::ui
