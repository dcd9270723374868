/*
 * Maps normalised curve points to widget coordinates and back, and paints the curve through them.
 * A paint calls the overridable steps in a fixed order and rebuilds the stored path from the
 * current points.
 */
#include "Lumatex/Lumatex/FilterViewController/CurvePointView.h"

#include <QPaintEvent>
#include <QPainter>

#include "Lumatex/Lumatex/FilterViewController/BezierPath.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"

namespace lumatex {

// The view starts with the linear curve, so it has points to draw before an owner sets its own.
CurvePointView::CurvePointView(QWidget* parent) : QWidget(parent), curvePoints_(surfkit::Curve::linearCurve()) {}

QRectF CurvePointView::curveArea() const {
    const QSizeF inset = curveInset();
    return QRectF(rect()).adjusted(inset.width(), inset.height(), -inset.width(), -inset.height());
}

// In an area with bottom 110 and height 100, y 0.25 lands at 85.
QPointF CurvePointView::viewPoint(const surfkit::Point2& point, const QRectF& area) {
    return {area.left() + point.x * area.width(), area.bottom() - point.y * area.height()};
}

surfkit::Point2 CurvePointView::normalisedPoint(const QPointF& viewPoint, const QRectF& area) {
    // A widget no larger than its insets has no usable area; this avoids dividing by zero.
    if (area.width() <= 0 || area.height() <= 0) return {};
    return {(viewPoint.x() - area.left()) / area.width(), (area.bottom() - viewPoint.y()) / area.height()};
}

QPainterPath CurvePointView::makeCurvePath(const QRectF& area) const {
    std::vector<QPointF> points;
    points.reserve(curvePoints_.size());
    for (const auto& point : curvePoints_)
        points.push_back(viewPoint(point.vector, area));
    QPainterPath path;
    addCurve(path, points, 3);
    return path;
}

void CurvePointView::drawBackground(QPainter& painter, const QRect&) {
    painter.fillRect(rect(), Qt::white);
}

void CurvePointView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBackground(painter, event->rect());
    drawUnderlay(painter, event->rect());
    // Set after the underlay, because the background step may have chosen another width; the
    // control points stroke with this one.
    defaultLineWidth_ = 1.5;
    curvePath_ = makeCurvePath(curveArea());
    painter.setPen(QPen(curveColor(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(*curvePath_);
    drawControlPoints(painter, event->rect());
}

} // namespace lumatex
