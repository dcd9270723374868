// Plane geometry of the imaging engine: points, rectangles (possibly infinite), affine transforms, and the whole
// pixel rectangles that evaluation works on. Coordinates are y-up, origin at the bottom-left corner.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform::imaging {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle in image space. An infinite rectangle (the extent of a clamped image) is marked by huge bounds.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static constexpr double infiniteSide = 1e18;
    static Rect infinite() { return {-infiniteSide / 2, -infiniteSide / 2, infiniteSide, infiniteSide}; }

    bool isInfinite() const { return width >= infiniteSide || height >= infiniteSide; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    Rect intersection(const Rect& other) const;
    Rect unionWith(const Rect& other) const;
    bool operator==(const Rect&) const = default;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    double determinant() const { return a * d - b * c; }
    AffineTransform inverted() const;
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    bool operator==(const AffineTransform&) const = default;
};

// Bounding box of a rectangle's four corners under a transform.
Rect transformedRect(const Rect& rect, const AffineTransform& transform);

// A rectangle of whole pixels [x0, x1) x [y0, y1). Infinite sides are clamped to +-infinite.
struct IRect {
    static constexpr int infinite = 1 << 29;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool isInfinite() const { return x0 <= -infinite || y0 <= -infinite || x1 >= infinite || y1 >= infinite; }
    std::int64_t area() const { return empty() ? 0 : std::int64_t(width()) * height(); }
    bool contains(const IRect& r) const { return r.empty() || (r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1); }
    IRect intersect(const IRect& r) const {
        IRect o{std::max(x0, r.x0), std::max(y0, r.y0), std::min(x1, r.x1), std::min(y1, r.y1)};
        return o.empty() ? IRect{} : o;
    }
    IRect unite(const IRect& r) const {
        if (empty()) return r;
        if (r.empty()) return *this;
        return {std::min(x0, r.x0), std::min(y0, r.y0), std::max(x1, r.x1), std::max(y1, r.y1)};
    }
    IRect inset(int dx, int dy) const { return IRect{x0 + dx, y0 + dy, x1 - dx, y1 - dy}.normalised(); }
    IRect outset(int dx, int dy) const { return empty() ? *this : inset(-dx, -dy); }
    IRect normalised() const;
    bool operator==(const IRect&) const = default;

    static IRect everything() { return {-infinite, -infinite, infinite, infinite}; }
    // The whole pixels touched by a rectangle; coordinates within 1e-6 of a pixel edge snap to it.
    static IRect covering(const Rect& rect);
    Rect toRect() const;
};

} // namespace platform::imaging
