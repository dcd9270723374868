// A smooth curve through points: cubic segments whose control points lie a fraction (1 / factor) of the
// Catmull-Rom tangent away from each end (a point's tangent is half the difference between its next and previous
// points; at the ends, half the difference to the one neighbour).
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace lumatex {

// Moves to the first point and adds a segment to each further one; no points add nothing.
void addCurve(QPainterPath& path, const std::vector<QPointF>& through, double factor);

} // namespace lumatex
