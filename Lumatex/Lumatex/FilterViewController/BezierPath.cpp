/*
 * Builds the geometry the tone-curve views draw and hit-test: one function appends a spline to a
 * path, the other turns a path into the area its stroke covers.
 */
#include "Lumatex/Lumatex/FilterViewController/BezierPath.h"

#include <QPainterPathStroker>

namespace lumatex {

void addCurve(QPainterPath& path, const std::vector<QPointF>& through, double factor) {
    if (through.empty()) return;
    const std::size_t n = through.size();
    const auto tangent = [&](std::size_t i) {
        if (n == 1) return QPointF();
        if (i == 0) return (through[1] - through[0]) / 2;
        if (i == n - 1) return (through[n - 1] - through[n - 2]) / 2;
        return (through[i + 1] - through[i - 1]) / 2;
    };
    path.moveTo(through[0]);
    // With (0, 0), (0.5, 0.8), (1, 1) and factor 3, the middle tangent is (0.5, 0.5), so the first
    // segment's second control point is about (0.33, 0.63).
    for (std::size_t i = 1; i < n; ++i)
        path.cubicTo(through[i - 1] + tangent(i - 1) / factor, through[i] - tangent(i) / factor, through[i]);
}

QPainterPath strokedOutline(const QPainterPath& path, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    return stroker.createStroke(path);
}

} // namespace lumatex
