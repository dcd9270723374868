// Line icons that follow the palette. Our line icons are SVG drawings in a few ink greys and one accent blue (the
// "on" state); a palette icon draws them, each time it is drawn, in the application palette's button-text colour
// and its highlight colour, so that they keep their contrast in a light and a dark palette alike and follow a
// palette changed while the program runs. The highlight is brought towards the text colour until it stands out from
// the button colour by 4.5:1 (what the accessibility guidelines ask of text: the thin, smoothed strokes of a small
// icon then keep the 3:1 they ask of a control's parts). Other colours of a drawing (a white lettering, a coloured
// badge) stay as drawn. A disabled icon takes the palette's disabled colours, a selected one its highlighted-text
// colour. Main thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <string>

namespace surfkit::ui {

// The colours an icon is drawn in for that palette and mode: its ink and its accent.
struct IconInks {
    QColor ink;
    QColor accent;
};
IconInks iconInks(const QPalette& palette, QIcon::Mode mode);

// The SVG drawing of the file as a palette icon, with the drawing of the second file (when given) for its on state;
// an empty icon when the first file cannot be read.
QIcon paletteIcon(const QString& svgFile, const QString& onFile = {});

// The SVG image of that name in the resource package ("Lumatex" is share/lumatex/Lumatex/NAME.svg) as a palette icon,
// with the image of the second name for its on state, made once per name; an empty icon when the package has no
// image of the first name.
QIcon paletteImage(const std::string& package, const QString& name, const QString& onName = {});

} // namespace surfkit::ui
