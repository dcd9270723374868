/*
 * A brush tip is painted into the mask bitmap, singly or at even steps along a segment, and parts
 * of the bitmap are drawn to a painter. Callers speak in view points from the bottom left; scale_
 * turns these into pixels, and the flip to top-down rows happens in draw() and stamp().
 * strokeLine() places its stamps through stamp() and returns the distance not yet used, which the
 * caller hands to the next segment.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/Canvas.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace lumatex {

void Canvas::setScale(double scale) {
    // stamp() divides by the scale, so a zero must not get in; a refused value leaves the previous
    // scale in force.
    if (std::isfinite(scale) && scale > 0) scale_ = scale;
}

std::optional<double> Canvas::scaleFor(int pixelWidth, double viewWidth) {
    // Written as a negated comparison so that a NaN width is refused too.
    if (!(viewWidth > 0) || pixelWidth <= 0) return std::nullopt;
    return pixelWidth / viewWidth;
}

float Canvas::spacing() const {
    // For radius 20 this is 40 * 0.0681 = 2.724 points. The floor of 0.5 keeps the step above
    // zero, without which the loop in strokeLine() would not end.
    return std::max(0.5f, (brushRadius_ + brushRadius_) * 0.1f * 0.681f);
}

void Canvas::draw(QPainter& painter, const QRectF& rect) const {
    if (!bitmapContext_ || bitmapContext_->isNull()) return;
    const QImage& image = *bitmapContext_;
    painter.save();
    // The source rectangle in pixels, from the top.
    const QRectF source(rect.x() * scale_, image.height() - (rect.y() + rect.height()) * scale_, rect.width() * scale_,
                        rect.height() * scale_);
    // The target in the painter's (top-down) coordinates is the caller's business: the view maps its rectangle.
    if (source.intersects(QRectF(image.rect())))
        painter.drawImage(rect, image, source);
    else
        painter.drawImage(rect, image);
    painter.restore();
}

QRectF Canvas::stamp(const QImage& brushTip, QPointF at) {
    if (!bitmapContext_ || bitmapContext_->isNull()) return QRectF(0, 0, 0, 0);
    const double tw = brushTip.width(), th = brushTip.height();
    // The tip's lower left corner, from the bottom, and from there its top left corner in the image's rows.
    const double left = at.x() * scale_ - tw * 0.5;
    // At scale 2, a 40-pixel tip at (50, 30) on a bitmap 200 high has left 80 and bottom 40, so
    // its top row is 200 - 40 - 40 = 120. The answer is in view points, (40, 20, 20, 20), and is
    // not clipped to the bitmap.
    const double bottom = at.y() * scale_ - th * 0.5;
    QPainter painter(&*bitmapContext_);
    painter.drawImage(QPointF(left, bitmapContext_->height() - bottom - th), brushTip);
    painter.end();
    return {at.x() - tw * 0.5 / scale_, at.y() - th * 0.5 / scale_, tw / scale_, th / scale_};
}

Canvas::StrokeResult Canvas::strokeLine(const QImage& brushTip, QPointF from, QPointF to, float leftOverDistance) {
    const float step = spacing();
    const float dx = static_cast<float>(to.x() - from.x()), dy = static_cast<float>(to.y() - from.y());
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float ux = distance > 0 ? dx * (1 / distance) : 0, uy = distance > 0 ? dy * (1 / distance) : 0;
    float total = distance + leftOverDistance;
    float ox = 0, oy = 0, left = leftOverDistance;
    QRectF dirty(0, 0, 0, 0);
    while (total >= step) {
        // The first stamp completes the step begun in the previous segment, the others are a full
        // step apart. With step 2.724, left over 1 and distance 6, stamps fall at 1.724 and 4.448,
        // and 1.552 is carried on.
        const float advance = left > 0 ? step - left : step;
        ox += ux * advance;
        oy += uy * advance;
        if (left > 0) left -= step;
        const QRectF covered = stamp(brushTip, QPointF(from.x() + double(ox), from.y() + double(oy)));
        dirty = isZeroRect(dirty) ? covered : dirty.united(covered);
        total -= step;
    }
    return {total, dirty};
}

} // namespace lumatex
