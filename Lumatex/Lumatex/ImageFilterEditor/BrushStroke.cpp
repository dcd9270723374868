/*
 * A mask brush turns a press, drags and a release into stamps on a Canvas. The press makes the tip
 * from the current settings, each drag paints from the last point with the distance left over from
 * the segment before, and the release drops the tip and saves the end point for a later continued
 * stroke. A tip that cannot be made turns the whole stroke into one that paints nothing.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/BrushStroke.h"

#include <QPainter>
#include <cmath>

#include "Lumatex/Lumatex/ImageFilterEditor/Canvas.h"

namespace lumatex {

QRectF MaskBrush::beginStroke(QPointF point, bool continueLast, Canvas& canvas) {
    mask_ = brushData.brushImage();
    lastPoint_ = point;
    leftOverDistance_ = 0;
    if (mask_.isNull()) return QRectF(0, 0, 0, 0);
    // The saved end was stamped by the earlier stroke, so the line starts with no left-over
    // distance and its first stamp falls one full step further on.
    if (continueLast && lastSavedPoint_ != QPointF(0, 0)) {
        const auto result = canvas.strokeLine(mask_, lastSavedPoint_, point, 0);
        leftOverDistance_ = result.leftOverDistance;
        return result.dirtyRect;
    }
    return canvas.stamp(mask_, point);
}

QRectF MaskBrush::continueStroke(QPointF point, Canvas& canvas) {
    QRectF dirty(0, 0, 0, 0);
    if (!mask_.isNull()) {
        const auto result = canvas.strokeLine(mask_, lastPoint_, point, leftOverDistance_);
        leftOverDistance_ = result.leftOverDistance;
        dirty = result.dirtyRect;
    }
    // The point advances even when the segment was too short for a stamp; the distance it covered
    // lives on in leftOverDistance_.
    lastPoint_ = point;
    return dirty;
}

void MaskBrush::endStroke(QPointF point) {
    mask_ = QImage();
    lastPoint_ = QPointF(0, 0);
    lastSavedPoint_ = point;
    leftOverDistance_ = 0;
}

QImage MaskBrush::cursorImage(double side, double devicePixelRatio) const {
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    // Set before the painter is made, so that drawing is in view points: side 32 at ratio 1.5
    // gives 48 pixels, yet the rectangle below stays 32 wide.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect(0, 0, side, side);
    if (brushData.brushType != BrushData::BrushType::erase) {
        const QImage tip = brushData.brushImage();
        if (!tip.isNull()) painter.drawImage(rect, tip);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(rect.adjusted(2, 2, -2, -2));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawEllipse(rect.adjusted(1, 1, -1, -1));
    return image;
}

} // namespace lumatex
