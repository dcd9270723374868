// Pop-up buttons that draw a fixed image over the button: the toolbar's geometry pop-up ("Geometry") and the small
// menu buttons ("MenuButton"). Where the image goes inside the button's frame is a pure rule, so it is tested alone.
// Main thread only.
#pragma once

#include <QRectF>
#include <QToolButton>

namespace lumatex {

// The toolbar's pop-up: a 20 x 20 image, 8 points left of the frame's centre.
struct ToolbarImagePopUpCell {
    static constexpr const char* imageName = "Geometry";
    static QRectF imageRect(const QRectF& frame);
};

// The menu button: a 15 x 11 image, centred.
struct SimpleImagePopUpCell {
    static constexpr const char* imageName = "MenuButton";
    static QRectF imageRect(const QRectF& frame);
};

// A tool button with a menu that paints the cell's image, whole and fully opaque, over its own drawing.
template <typename Cell> class ImagePopUpButton : public QToolButton {
public:
    explicit ImagePopUpButton(QWidget* parent = nullptr) : QToolButton(parent) {
        setPopupMode(QToolButton::InstantPopup);
        setFixedSize(40, 30);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Lumatex package's SVG image of that name, drawn in the palette's colours; a missing one is an empty icon.
QIcon toolbarImage(const QString& name);

} // namespace lumatex
