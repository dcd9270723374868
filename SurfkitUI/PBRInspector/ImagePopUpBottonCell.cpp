/*
 * Works out where the parts of a pop-up button's face go and paints them. drawWithFrame() shrinks
 * the button's frame once with innerFrame() and places image, swatch and title from the result,
 * while the separator is placed from the outer frame. In the full layout the label drives the
 * rest: its reserved width sets swatchWidth(), which sizes image and swatch and shifts the title.
 * Nothing measured is kept, so a changed label takes effect at the next paint.
 */
#include "SurfkitUI/PBRInspector/ImagePopUpBottonCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "SurfkitUI/Controls/SystemFont.h"

namespace surfkit::ui {

QString ImagePopUpBottonCell::attributedLabelText() const {
    return label_.value_or(QStringLiteral("no title"));
}

QFont ImagePopUpBottonCell::labelFont() {
    return smallSystemFont();
}

QColor ImagePopUpBottonCell::labelColor(const QPalette& palette, bool enabled) {
    return palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
}

double ImagePopUpBottonCell::labelWidth() const {
    return QFontMetricsF(labelFont()).horizontalAdvance(attributedLabelText());
}

// A label 30 wide still reserves 54, and one 61.4 wide reserves 61, so short labels of different
// lengths leave swatches of equal width.
double ImagePopUpBottonCell::reservedLabelWidth() const {
    // In single precision, halves away from zero.
    return std::round(std::max(static_cast<float>(labelWidth()), 54.0f));
}

// An inner frame 200 wide with a short label leaves 200 - 16 - 54 - 16 = 114.
double ImagePopUpBottonCell::swatchWidth(const QRectF& frame) const {
    // A label too wide for the frame leaves no swatch, rather than one of negative width that would push the title
    // out past the frame's left edge.
    return std::max(0.0f, static_cast<float>(frame.width()) - 16.0f - static_cast<float>(reservedLabelWidth()) - 16.0f);
}

QRectF ImagePopUpBottonCell::innerFrame(const QRectF& frame) {
    return {frame.x() + 8, frame.y() + 3, frame.width() - 8, frame.height() - 7};
}

QLineF ImagePopUpBottonCell::separatorLine(const QRectF& frame) {
    const double x = innerFrame(frame).x() + compactImageSize().width() + 4.5;
    return {x, frame.y() + 2, x, frame.height() - 4};
}

// The outline lies half a point outside swatchFillRect() on all four sides, so the two rectangles
// have to be changed together.
QRectF ImagePopUpBottonCell::swatchStrokeRect(const QRectF& inner) const {
    return {inner.x() - 0.5, inner.y() + 3.5, swatchWidth(inner), inner.height() - 8};
}

QRectF ImagePopUpBottonCell::swatchFillRect(const QRectF& inner) const {
    return {inner.x(), inner.y() + 4, swatchWidth(inner) - 1, inner.height() - 9};
}

QRectF ImagePopUpBottonCell::imageDestination(const QRectF& frame) const {
    const double width = compact_ ? compactImageSize().width() : swatchWidth(frame);
    return {frame.x(), frame.y() + 2, width, frame.height() - 4};
}

QRectF ImagePopUpBottonCell::imageSource(const QSizeF& imageSize, const QRectF& destination) {
    // The test also keeps a zero width out of the division below. A 96 by 96 image in a
    // destination of 32 by 13 uses a band 13 * 96 / 32 = 39 high, from 28.5 to 67.5, and so fills
    // the place without being distorted.
    if (!(destination.width() > 0)) return {};
    const double band = destination.height() * imageSize.width() / destination.width();
    return {0, imageSize.height() / 2 - band / 2, imageSize.width(), band};
}

QRectF ImagePopUpBottonCell::titleRect(const QRectF& frame) const {
    double offset = 0;
    if (color_ || !colorImage_.isNull()) offset = compact_ ? compactImageSize().width() : swatchWidth(frame);
    const QFontMetricsF metrics(labelFont());
    const double x = frame.x() + offset + 8;
    double width = metrics.horizontalAdvance(attributedLabelText());
    // With an inner frame from 8 to 120 and a compact image, the title starts at 8 + 32 + 8 = 48
    // and has to end by 100, so a label 70 wide is cut to 52. The width can come out as zero or
    // less, which drawTitle() takes as nothing to draw.
    if (frame.x() + frame.width() - 20 < x + width) width = frame.x() + frame.width() - x - 20;
    // On the frame's middle line, as the image is: at the top of the frame the title sat above the button's centre.
    return {x, frame.y() + (frame.height() - metrics.height()) / 2, width, metrics.height()};
}

void ImagePopUpBottonCell::drawWithFrame(QPainter& painter, const QRectF& frame, const QWidget* view) const {
    const QRectF inner = innerFrame(frame);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!colorImage_.isNull()) drawImage(painter, colorImage_, inner);
    if (compact_) {
        QPen pen(Qt::lightGray);
        pen.setWidthF(1);
        painter.setPen(pen);
        painter.drawLine(separatorLine(frame));
    } else if (color_) {
        QPen pen(Qt::black);
        pen.setWidthF(0.6);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(swatchStrokeRect(inner));
        painter.fillRect(swatchFillRect(inner), *color_);
    }
    // Without a label no title is drawn here; the "no title" text then counts just for the width
    // that sizes the swatch.
    if (label_) drawTitle(painter, inner, view);
    painter.restore();
}

void ImagePopUpBottonCell::drawImage(QPainter& painter, const QImage& image, const QRectF& frame) const {
    const QRectF destination = imageDestination(frame);
    if (destination.isEmpty() || image.isNull()) return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(destination, image, imageSource(QSizeF(image.size()), destination));
    painter.restore();
}

QRectF ImagePopUpBottonCell::drawTitle(QPainter& painter, const QRectF& frame, const QWidget* view) const {
    const QRectF rect = titleRect(frame);
    if (rect.width() <= 0) return rect;
    painter.save();
    painter.setFont(labelFont());
    const bool enabled = !view || view->isEnabled();
    painter.setPen(labelColor(view ? view->palette() : QPalette(), enabled));
    const QString text = QFontMetricsF(labelFont()).elidedText(attributedLabelText(), Qt::ElideMiddle, rect.width());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
    return rect;
}

} // namespace surfkit::ui
