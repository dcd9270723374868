// The base of the tone-curve views: a smooth curve through normalised points (x from the left, y from the bottom of
// the curve area, the bounds inset by curveInset()). Drawing runs in steps that subclasses override: the background,
// the underlay, the curve (stroked 1.5 wide in curveColor()), then the control points. Main thread only.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>
#include <optional>
#include <vector>

#include "SurfkitCore/PBRConfiguration/ControlPoint.h"

namespace lumatex {

class CurvePointView : public QWidget {
    Q_OBJECT
public:
    explicit CurvePointView(QWidget* parent = nullptr);

    const std::vector<surfkit::ControlPoint>& curvePoints() const { return curvePoints_; }
    void setCurvePoints(std::vector<surfkit::ControlPoint> points) { curvePoints_ = std::move(points); }
    const std::optional<QPainterPath>& curvePath() const { return curvePath_; }

    // Horizontal and vertical inset of the curve area.
    virtual QSizeF curveInset() const { return {0, 0}; }
    virtual QColor curveColor() const { return Qt::black; }
    QRectF curveArea() const;
    // A normalised point's place in the view (y grows downward there).
    static QPointF viewPoint(const surfkit::Point2& point, const QRectF& area);
    static surfkit::Point2 normalisedPoint(const QPointF& viewPoint, const QRectF& area);
    QPainterPath makeCurvePath(const QRectF& area) const;

protected:
    virtual void drawBackground(QPainter& painter, const QRect& dirty);
    virtual void drawUnderlay(QPainter&, const QRect&) {}
    virtual void drawControlPoints(QPainter&, const QRect&) {}
    void paintEvent(QPaintEvent* event) override;

    // The line width the steps stroke with unless they set their own.
    double defaultLineWidth_ = 1.0;

private:
    std::vector<surfkit::ControlPoint> curvePoints_;
    std::optional<QPainterPath> curvePath_;
};

} // namespace lumatex
