// The tone-curve editor: a dark field with a 4 x 4 grid under the curve and round handles on its points. A point is
// dragged with the mouse (press, moves, release; the widget holds the mouse meanwhile, so a drag past the edge goes
// on and leaves the point outside 0..1); a click on the curve (within 5 px of the drawn line) of a curve with at
// most four points asks the delegate to insert one; a click elsewhere clears the selection. Keys act on release,
// their presses are taken: Tab and Backtab select the next and the previous point (wrapping), Delete and Backspace
// ask the delegate to remove the selected point, the arrows move it by 1/40 of the area (1/20 with Shift);
// auto-repeated releases are ignored, so a held arrow steps once. The delegate (the map item) owns every edit: it
// decides which inserts and removals happen. The enabled state is the widget's own: enabled, the view takes focus
// on a click (and tells the delegate); disabled, it takes no focus and no clicks. Losing focus with a point selected
// clears it and posts "hidePreviewNotification" with the view as object. Main thread only.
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
    // The view took the keyboard focus: the owner may select itself.
    virtual void curveViewTookFocus() {}
};

class CurveView : public CurvePointView {
    Q_OBJECT
public:
    explicit CurveView(QWidget* parent = nullptr);

    // Held weakly; the owner clears it before it goes.
    CurveViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CurveViewDelegate* delegate) { delegate_ = delegate; }
    // Half the side of a point's handle square (4 unless set).
    double radius() const { return radius_; }
    void setRadius(double radius) { radius_ = radius; }
    const std::optional<int>& lastTrackingPointIndex() const { return lastTrackingPointIndex_; }
    // The outline of the curve stroked 10 wide, rebuilt with the handles at each drawing; none before the first.
    const std::optional<QPainterPath>& tapPath() const { return tapPath_; }
    // The posted name when the view loses focus with a point selected.
    static constexpr const char* hidePreviewNotification = "hidePreviewNotification";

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
    // Tab and Backtab stay with the view.
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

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
