// A smooth curve through points: cubic segments whose control points lie a fraction (1 / factor) of the
// Catmull-Rom tangent away from each end (a point's tangent is half the difference between its next and previous
// points; at the ends, half the difference to the one neighbour). With factor 3 this is the uniform Catmull-Rom
// spline through the points.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace lumatex {

// Moves to the first point and adds a segment to each further one; no points add nothing.
void addCurve(QPainterPath& path, const std::vector<QPointF>& through, double factor);

// The outline of the path stroked the given width with flat ends and mitred joins: the area a click on the drawn
// line lands in.
QPainterPath strokedOutline(const QPainterPath& path, double width);

} // namespace lumatex
