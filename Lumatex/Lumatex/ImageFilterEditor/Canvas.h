// The bitmap a map's mask is painted into: it stamps a ready-made brush tip at a point, stamps it at even
// intervals along a segment (carrying the distance travelled since the last stamp over to the next segment, so a
// slow drag of many short segments still stamps evenly), and draws any part of itself. Points and rectangles are in
// view points with the origin at the bottom left; a view point (x, y) is the bitmap position (x * scale, y * scale)
// from the bottom left. The rows of the bitmap (a QImage) run from the top, so they are flipped once, here, when
// the canvas writes or reads them. Main thread only.
#pragma once

#include <QImage>
#include <QRectF>
#include <optional>

class QPainter;

namespace lumatex {

class Canvas {
public:
    struct StrokeResult {
        float leftOverDistance = 0;
        QRectF dirtyRect; // the zero rectangle when nothing was stamped
    };

    // The bitmap: 8-bit grey, made by the canvas view; none until then.
    const std::optional<QImage>& bitmapContext() const { return bitmapContext_; }
    void setBitmapContext(std::optional<QImage> bitmap) { bitmapContext_ = std::move(bitmap); }

    // Bitmap pixels per view point; a scale that is not a positive finite number (a view of zero width) is ignored.
    double scale() const { return scale_; }
    void setScale(double scale);
    // The scale for a bitmap of that pixel width in a view of that width; none for an empty view.
    static std::optional<double> scaleFor(int pixelWidth, double viewWidth);

    float brushRadius() const { return brushRadius_; }
    // The distance between two stamps of a stroke, in view points.
    float spacing() const;

    // Draws the part of the bitmap under the rectangle into it (the whole bitmap when the rectangle lies outside).
    void draw(QPainter& painter, const QRectF& rect) const;
    StrokeResult strokeLine(const QImage& brushTip, QPointF from, QPointF to, float leftOverDistance);
    // Stamps the tip centred on the point, at its own pixel size; answers the covered rectangle.
    QRectF stamp(const QImage& brushTip, QPointF at);

    // The zero rectangle (0, 0, 0, 0): Qt's isNull() is true for other empty rectangles too.
    static bool isZeroRect(const QRectF& rect) { return rect == QRectF(0, 0, 0, 0); }

private:
    std::optional<QImage> bitmapContext_;
    double scale_ = 1.0;
    float brushRadius_ = 20;
};

} // namespace lumatex
