// What the contents pop-up of a material property row shows over the button's bezel: the map's image and/or a colour
// swatch, then a one-line label. The full layout gives the swatch (and the image) the width the label leaves; the
// compact layout draws a fixed 32-point image and a separator line, and no swatch.
//
// Geometry, for the button's frame F (y grows downwards, as the bezel's): the inner frame I is F less 8 at the left,
// 3 at the top and 4 at the bottom. The label's reserved width R is the larger of its width and 54, rounded; the
// swatch width S of a frame f is f.width - 16 - R - 16, and 0 when the label leaves less. A label is cut in the
// middle, ends 20 points before the frame's right edge, leaving room for the arrow, and is centred vertically. Main
// thread only (it reads the application font).
#pragma once

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;
class QPalette;
class QFont;
class QWidget;

namespace surfkit::ui {

class ImagePopUpBottonCell {
public:
    // The image size of the compact layout; the row also makes the first swatch image of the cell at this size.
    static QSizeF compactImageSize() { return {32, 12}; }

    const std::optional<QString>& label() const { return label_; }
    void setLabel(std::optional<QString> label) { label_ = std::move(label); }
    // The image drawn at the left; a null image for none.
    const QImage& colorImage() const { return colorImage_; }
    void setColorImage(QImage image) { colorImage_ = std::move(image); }
    // The swatch's colour (full layout only), or none.
    const std::optional<QColor>& color() const { return color_; }
    void setColor(std::optional<QColor> color) { color_ = std::move(color); }
    bool compact() const { return compact_; }
    void setCompact(bool compact) { compact_ = compact; }

    // The label as drawn: its text (the label, or "no title" without one), cut in the middle; the small system font;
    // the palette's button text, or its disabled form while the button is disabled.
    QString attributedLabelText() const;
    static QFont labelFont();
    static QColor labelColor(const QPalette& palette, bool enabled);

    double labelWidth() const;
    double reservedLabelWidth() const;
    double swatchWidth(const QRectF& frame) const;
    static QRectF innerFrame(const QRectF& frame);
    // The compact layout's separator, at F.x + 44.5, from F.y + 2 to F.height - 4.
    static QLineF separatorLine(const QRectF& frame);
    // The swatch's outline (stroked 0.6 wide in black) and fill, for the inner frame.
    QRectF swatchStrokeRect(const QRectF& inner) const;
    QRectF swatchFillRect(const QRectF& inner) const;
    // Where the image goes in a frame, and the band of the image (its whole width, centred vertically) that has the
    // destination's aspect.
    QRectF imageDestination(const QRectF& frame) const;
    static QRectF imageSource(const QSizeF& imageSize, const QRectF& destination);
    // The rectangle the title is drawn in, for a frame (the inner frame).
    QRectF titleRect(const QRectF& frame) const;

    // Draws the cell's contents over the bezel already drawn in F.
    void drawWithFrame(QPainter& painter, const QRectF& frame, const QWidget* view) const;
    void drawImage(QPainter& painter, const QImage& image, const QRectF& frame) const;
    // Draws the title and answers the rectangle it was drawn in.
    QRectF drawTitle(QPainter& painter, const QRectF& frame, const QWidget* view) const;

private:
    std::optional<QString> label_;
    QImage colorImage_;
    std::optional<QColor> color_;
    bool compact_ = false;
};

} // namespace surfkit::ui
