#include "SurfkitCore/PBRConfiguration/ControlPoint.h"

#include <cmath>

namespace surfkit {

namespace {
double clampUnit(double value) {
    if (std::isnan(value)) return 0;
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

double snap(double coordinate, double extent) {
    float scaled = static_cast<float>(coordinate * extent);
    float step = 1.0f / static_cast<float>(extent);
    return static_cast<double>(std::round(scaled) * step);
}
} // namespace

ControlPoint ControlPoint::clamped(std::string name, Point2 point) {
    return ControlPoint(std::move(name), Point2{clampUnit(point.x), clampUnit(point.y)});
}

void ControlPoint::setPoint(Point2 point) {
    vector = Point2{clampUnit(point.x), clampUnit(point.y)};
}

Point2 ControlPoint::curvePoint(const Rect2& rect) const {
    return Point2{rect.x + vector.x * rect.width, rect.y + vector.y * rect.height};
}

Rect2 ControlPoint::controlPointRect(const Rect2& rect, double radius) const {
    Point2 centre = curvePoint(rect);
    return Rect2{centre.x - radius, centre.y - radius, 2 * radius, 2 * radius};
}

bool ControlPoint::operator==(const ControlPoint& other) const {
    return static_cast<float>(vector.x) == static_cast<float>(other.vector.x) &&
           static_cast<float>(vector.y) == static_cast<float>(other.vector.y);
}

std::vector<ControlPoint> ControlPoint::align(const std::vector<ControlPoint>& points, Size2 size) {
    std::vector<ControlPoint> aligned;
    aligned.reserve(points.size());
    for (const auto& point : points)
        aligned.emplace_back(point.name, Point2{snap(point.vector.x, size.width), snap(point.vector.y, size.height)});
    return aligned;
}

bool sameControlPoints(const std::vector<ControlPoint>& a, const std::vector<ControlPoint>& b) {
    return a == b;
}

} // namespace surfkit
