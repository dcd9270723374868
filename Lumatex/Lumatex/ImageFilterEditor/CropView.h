// The four-corner crop overlay laid over the source photo: the corner quadrilateral, its perspective grid and four
// handles. A corner is dragged alone (in a ratio mode along its diagonal, the neighbours following so that the
// quadrilateral stays a rectangle), the whole quadrilateral is dragged from inside, the arrow keys nudge the
// selected corner or the whole (Alt for ten points), Tab and Backtab walk the corners, Escape clears the selection
// and a right-button release with the loupe up puts the selected corner under it. Every completed edit is reported
// to the crop delegate once; a quadrilateral within half a point of the whole image becomes the whole image. A
// marker shows where a pointer over a crop preview lies on the photo. Corners are normalised, y-up, in the order
// top left, top right, bottom right, bottom left. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditView.h"
#include "SurfkitCore/PBRConfiguration/ControlPoint.h"

namespace lumatex {

class CropView;

class CropViewDelegate {
public:
    virtual ~CropViewDelegate() = default;
    virtual void cropViewDidChange(CropView* sender) = 0;
};

// The pointer over a view, in this order of callbacks: moved (normalised to the view, (0, 0) at the bottom left,
// (1, 1) at the top right), entered, exited.
class MovePointerDelegate {
public:
    virtual ~MovePointerDelegate() = default;
    virtual void pointerMoved(QWidget* view, QPointF normalised) = 0;
    virtual void pointerEntered(QWidget* view) = 0;
    virtual void pointerExited(QWidget* view) = 0;
};

class CropView : public EditView, public CropViewDelegate, public MovePointerDelegate {
    Q_OBJECT
public:
    static constexpr const char* pointerImageName = "Pointer";
    static constexpr double handleRadius = 5;

    explicit CropView(QWidget* parent = nullptr);

    CropViewDelegate* cropDelegate() const { return cropDelegate_; }
    void setCropDelegate(CropViewDelegate* delegate) { cropDelegate_ = delegate; }
    bool drawGrid() const { return drawGrid_; }
    void setDrawGrid(bool drawGrid) {
        drawGrid_ = drawGrid;
        update();
    }
    CropRatio cropRatio() const { return cropRatio_; }
    void setCropRatio(CropRatio ratio) { cropRatio_ = ratio; }
    double saveAspect() const { return saveAspect_; }
    const std::vector<surfkit::ControlPoint>& curvePoints() const { return curvePoints_; }
    void setCurvePoints(std::vector<surfkit::ControlPoint> points) {
        curvePoints_ = std::move(points);
        update();
    }
    std::optional<int> lastTrackingPointIndex() const { return lastTrackingPointIndex_; }
    bool isDragging() const { return isDragging_; }
    // Recomputes the aspect the ratio modes keep; the host calls it after every change of the ratio.
    virtual void updateSavedAspect();

    // The bounds inset by the margin, y-up; corners are placed in it.
    QRectF cropRect() const { return cropRectFor(QSizeF(size())); }
    // A corner's position, y-up.
    QPointF cornerPosition(std::size_t index) const;

    // CropViewDelegate: acts only for itself; snaps a near-whole quadrilateral and tells the crop delegate.
    void cropViewDidChange(CropView* sender) override;

    // MovePointerDelegate: the marker on the photo.
    void pointerMoved(QWidget* view, QPointF normalised) override;
    void pointerEntered(QWidget* view) override;
    void pointerExited(QWidget* view) override;
    QWidget* pointerMarker() const { return movePointer_; }

    Qt::CursorShape defaultCursor() const override { return Qt::CrossCursor; }
    Qt::CursorShape cursorAt(QPointF yUpLocation) const override;
    void drawLoupeContent(QPainter& painter, const QRectF& rect) override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leftMouseDown(QMouseEvent* event) override;
    void leftMouseDragged(QMouseEvent* event) override;
    void leftMouseUp(QMouseEvent* event) override;
    void rightMouseUp(QPointF qtPosition) override;

private:
    enum class Tracking { none, corner, whole };
    std::optional<std::size_t> hitCorner(QPointF yUpLocation) const;
    bool insideQuadrilateral(QPointF yUpLocation) const;
    void drawOverlay(QPainter& painter, const QRectF& crop, double viewHeight) const;
    void nudge(int dx, int dy, Qt::KeyboardModifiers modifiers);
    bool squares(Qt::KeyboardModifiers modifiers) const;

    QPointer<QWidget> movePointer_;
    CropViewDelegate* cropDelegate_ = nullptr;
    bool drawGrid_ = true;
    double saveAspect_ = 1;
    std::vector<surfkit::ControlPoint> curvePoints_;
    CropRatio cropRatio_ = CropRatio::unconstrained;
    bool isTrackingPoint_ = false;
    std::optional<int> lastTrackingPointIndex_;
    bool isDragging_ = false;

    // The drag under way.
    Tracking tracking_ = Tracking::none;
    std::size_t trackedCorner_ = 0;
    QPointF grabOffset_, lastLocation_, lastRounded_;
    bool changed_ = false;
};

} // namespace lumatex
