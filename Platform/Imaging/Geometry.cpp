/*
 * Works out rectangles and transforms for the imaging engine in real and whole-pixel coordinates.
 * Empty and infinite rectangles are tested for around the ordinary arithmetic, so marker bounds do
 * not leak into it as sizes. IRect::covering takes real bounds to pixels, and toRect goes back.
 */
#include "Platform/Imaging/Geometry.h"

namespace platform::imaging {

Rect Rect::intersection(const Rect& other) const {
    if (isInfinite()) return other;
    if (other.isInfinite()) return *this;
    double x0 = std::max(x, other.x), y0 = std::max(y, other.y);
    double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
    // The negated comparisons also turn a NaN bound into the empty rectangle.
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& other) const {
    if (isEmpty()) return other;
    if (other.isEmpty()) return *this;
    if (isInfinite() || other.isInfinite()) return infinite();
    double x0 = std::min(x, other.x), y0 = std::min(y, other.y);
    double x1 = std::max(maxX(), other.maxX()), y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

AffineTransform AffineTransform::inverted() const {
    double det = determinant();
    // A singular transform comes back unchanged, so callers needing a true inverse test the
    // determinant first.
    if (det == 0 || !std::isfinite(det)) return *this;
    AffineTransform r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // With a = d = 2 and tx = 6, tx becomes -3, so 10 maps back to 2.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

Rect transformedRect(const Rect& rect, const AffineTransform& t) {
    if (rect.isInfinite()) return Rect::infinite();
    if (rect.isEmpty()) return {};
    Point corners[4] = {t.apply({rect.minX(), rect.minY()}), t.apply({rect.maxX(), rect.minY()}),
                        t.apply({rect.minX(), rect.maxY()}), t.apply({rect.maxX(), rect.maxY()})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

IRect IRect::normalised() const {
    if (x1 <= x0 || y1 <= y0) return {};
    return *this;
}

IRect IRect::covering(const Rect& rect) {
    if (rect.isEmpty()) return {};
    auto lo = [](double v) {
        double f = std::floor(v + 1e-6);
        // Clamped while still a double, since converting an out-of-range value to int is
        // undefined.
        return int(std::clamp(f, double(-infinite), double(infinite)));
    };
    auto hi = [](double v) {
        double c = std::ceil(v - 1e-6);
        return int(std::clamp(c, double(-infinite), double(infinite)));
    };
    IRect r{lo(rect.minX()), lo(rect.minY()), hi(rect.maxX()), hi(rect.maxY())};
    // An endless side is unbounded both ways even from a finite origin: x = 0 still gives x0 =
    // -infinite.
    if (rect.width >= Rect::infiniteSide) r.x0 = -infinite, r.x1 = infinite;
    if (rect.height >= Rect::infiniteSide) r.y0 = -infinite, r.y1 = infinite;
    return r.normalised();
}

Rect IRect::toRect() const {
    if (empty()) return {};
    if (isInfinite()) return Rect::infinite();
    return {double(x0), double(y0), double(width()), double(height())};
}

} // namespace platform::imaging
