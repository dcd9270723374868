// The tone-curve editor: a dark field with a 4 x 4 grid under the curve and round handles on its points. A point is
// dragged with the mouse; a click on the curve of a curve with at most four points asks the delegate to insert one;
// Delete asks it to remove the selected point; the arrows move the selected point by 1/40 of the area (1/20 with
// Shift). The delegate (the map item) owns every edit: it decides which inserts and removals happen. The enabled
// state is the widget's own. Main thread only.
#pragma once

#include <optional>

#include "Lumatex/Lumatex/FilterViewController/CurvePointView.h"

namespace lumatex {

class CurveView;

class CurveViewDelegate {
public:
    virtual ~CurveViewDelegate() = default;
    virtual void insertCurvePoint(const surfkit::ControlPoint& point, int at) = 0;
    virtual void removeCurvePoint(const surfkit::ControlPoint& point, int at) = 0;
    virtual void curvePointsChanged(const std::vector<surfkit::ControlPoint>& points) = 0;
};

class CurveView : public CurvePointView {
    Q_OBJECT
public:
    explicit CurveView(QWidget* parent = nullptr);

    // Held weakly; the owner clears it before it goes.
    CurveViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CurveViewDelegate* delegate) { delegate_ = delegate; }
    double radius() const { return radius_; }
    const std::optional<int>& lastTrackingPointIndex() const { return lastTrackingPointIndex_; }

    QSizeF curveInset() const override { return {10, 10}; }
    QColor curveColor() const override { return Qt::white; }

protected:
    void drawBackground(QPainter& painter, const QRect& dirty) override;
    void drawUnderlay(QPainter& painter, const QRect& dirty) override;
    void drawControlPoints(QPainter& painter, const QRect& dirty) override;
    // The frame of the curve area and the quarter lines, the centre ones stronger.
    void drawGrid(QPainter& painter);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QRectF handleRect(std::size_t index) const;
    void clearSelection();

    CurveViewDelegate* delegate_ = nullptr;
    double radius_ = 4;
    std::optional<int> lastTrackingPointIndex_;
    std::optional<QPainterPath> tapPath_;
    std::optional<int> dragging_;
    QPointF grabOffset_;
    bool moved_ = false;
};

} // namespace lumatex
