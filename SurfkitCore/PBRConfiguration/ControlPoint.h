// A named point in normalised image coordinates (x from the left edge, y from the bottom edge, both 0...1): a
// tone-curve point or a corner of a perspective crop.
#pragma once

#include <string>
#include <vector>

namespace surfkit {

struct Point2 {
    double x = 0;
    double y = 0;
    bool operator==(const Point2&) const = default;
};

struct Size2 {
    double width = 0;
    double height = 0;
};

struct Rect2 {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect2&) const = default;
};

struct ControlPoint {
    std::string name;
    Point2 vector;

    ControlPoint() = default;
    ControlPoint(std::string name, Point2 vector) : name(std::move(name)), vector(vector) {}
    // Clamps both coordinates into 0...1 (a NaN becomes 0).
    static ControlPoint clamped(std::string name, Point2 point);

    Point2 point() const { return vector; }
    void setPoint(Point2 point);

    Point2 curvePoint(const Rect2& rect) const;
    Rect2 controlPointRect(const Rect2& rect, double radius) const;

    // Positions compared in single precision; names take no part.
    bool operator==(const ControlPoint& other) const;

    // Snaps every point to the pixel grid of an image of the given size.
    static std::vector<ControlPoint> align(const std::vector<ControlPoint>& points, Size2 size);
};

// Lists are equal with the same length and pairwise equal points (a NaN makes them unequal).
bool sameControlPoints(const std::vector<ControlPoint>& a, const std::vector<ControlPoint>& b);

} // namespace surfkit
