/*
 * Turns mouse and key input on the curve into point edits. A press on a handle starts a drag,
 * moves rewrite the view's own points, and the release reports them to the delegate once. Inserts
 * and removals are only requested from the delegate; the view does not change its points for them.
 * Painting and input share the selected index and the tap outline, which comes from the last
 * paint, so edits end in update() to keep hit tests in step with the picture.
 */
#include "Lumatex/Lumatex/FilterViewController/CurveView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "Lumatex/Lumatex/FilterViewController/BezierPath.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"

namespace lumatex {

using surfkit::ControlPoint;

namespace {
const QColor gray(128, 128, 128);
const QColor darkGray(85, 85, 85);
const QColor systemBlue(10, 132, 255);
} // namespace

CurveView::CurveView(QWidget* parent) : CurvePointView(parent) {
    setFocusPolicy(Qt::ClickFocus);
}

// Qt offers Tab to this function before the key handlers; false refuses the focus move, so the key
// reaches keyPressEvent.
bool CurveView::focusNextPrevChild(bool) {
    return false;
}

void CurveView::focusInEvent(QFocusEvent* event) {
    CurvePointView::focusInEvent(event);
    if (delegate_) delegate_->curveViewTookFocus();
}

void CurveView::focusOutEvent(QFocusEvent* event) {
    CurvePointView::focusOutEvent(event);
    // Without a selection there is no preview to hide, so nothing is posted. With one, it is
    // cleared before the post, so observers already find the view without a selection.
    if (!lastTrackingPointIndex_) return;
    clearSelection();
    platform::foundation::NotificationCenter::defaultCenter().post(hidePreviewNotification,
                                                                   static_cast<QWidget*>(this));
}

void CurveView::drawBackground(QPainter& painter, const QRect&) {
    // Thin width for the grid's frame; the base paint replaces it before the handles are drawn.
    defaultLineWidth_ = 0.5;
    painter.fillRect(rect(), darkGray);
    painter.fillRect(curveArea(), QColor::fromRgbF(19 / 256.0, 19 / 256.0, 19 / 256.0));
}

void CurveView::drawUnderlay(QPainter& painter, const QRect&) {
    drawGrid(painter);
}

void CurveView::drawGrid(QPainter& painter) {
    const QRectF area = curveArea();
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(gray, defaultLineWidth_));
    painter.drawRect(area);
    for (int k = 1; k <= 3; ++k) {
        painter.setPen(QPen(gray, k == 2 ? 1.0 : 0.5));
        // The quarter lines are rectangles 0.5 wide, outlined by the pen. With left 10 and width
        // 200 they start at 60, 110 and 160.
        painter.drawRect(QRectF(area.left() + area.width() * 0.25 * k, area.top(), 0.5, area.height()));
        painter.drawRect(QRectF(area.left(), area.top() + area.height() * 0.25 * k, area.width(), 0.5));
    }
    painter.restore();
}

// Drawing and hit testing share this square, so a press in its corners, just outside the drawn
// circle, still grabs the point. The index must be below the point count.
QRectF CurveView::handleRect(std::size_t index) const {
    const QPointF centre = viewPoint(curvePoints()[index].vector, curveArea());
    return {centre.x() - radius_, centre.y() - radius_, 2 * radius_, 2 * radius_};
}

void CurveView::drawControlPoints(QPainter& painter, const QRect&) {
    tapPath_ = strokedOutline(makeCurvePath(curveArea()), 10);
    for (std::size_t i = 0; i < curvePoints().size(); ++i) {
        const bool selected = lastTrackingPointIndex_ && std::size_t(*lastTrackingPointIndex_) == i;
        painter.setBrush(selected ? systemBlue : isEnabled() ? QColor(Qt::white) : gray);
        painter.setPen(QPen(Qt::white, defaultLineWidth_));
        painter.drawEllipse(handleRect(i));
    }
}

void CurveView::clearSelection() {
    lastTrackingPointIndex_.reset();
    update();
}

void CurveView::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) return CurvePointView::mousePressEvent(event);
    const QPointF p = event->position();
    const auto& points = curvePoints();
    // Handles are tested before the curve, since they lie on it; where two overlap, the lower
    // index wins.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (handleRect(i).contains(p)) {
            dragging_ = int(i);
            // Keeps the distance from the handle's centre, so a press 3 px right of it does not
            // make the point jump 3 px on the first move.
            grabOffset_ = p - handleRect(i).center();
            // Tells a plain click from a drag: the release selects the point either way but
            // reports points only after a move.
            moved_ = false;
            return;
        }
    if (points.size() > 4 || !tapPath_ || !tapPath_->contains(p) || points.empty()) return clearSelection();
    // Finds the last point whose handle ends left of the click. With right edges at 14, 64 and
    // 114, a click at x 80 gives 1, so the new point goes in at index 2.
    int c = -1;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (handleRect(i).right() < p.x()) c = int(i);
    // A click left of the first handle's right edge, or beyond the last handle, has no segment to
    // split.
    if (c < 0 || c >= int(points.size()) - 1) return clearSelection();
    const surfkit::Point2 at = normalisedPoint(p, curveArea());
    const auto round2 = [](double v) { return std::round(v * 100) / 100; };
    const ControlPoint point(surfkit::Curve::pointName(std::size_t(c + 1)), {round2(at.x), round2(at.y)});
    // A new point too close to an existing one is refused; the distance is taken after rounding to
    // hundredths.
    if (surfkit::Curve::smallestDistance(points, point) <= 0.1f) return clearSelection();
    if (c == 0)
        lastTrackingPointIndex_ = 1;
    else if (c == 1)
        lastTrackingPointIndex_ = 3;
    else
        lastTrackingPointIndex_.reset();
    if (delegate_) delegate_->insertCurvePoint(point, c + 1);
}

void CurveView::mouseMoveEvent(QMouseEvent* event) {
    // The points can be replaced during a drag, so the dragged index is checked against the
    // current count on each move.
    if (!dragging_ || std::size_t(*dragging_) >= curvePoints().size()) return CurvePointView::mouseMoveEvent(event);
    auto points = curvePoints();
    lastTrackingPointIndex_ = *dragging_;
    points[std::size_t(*dragging_)].vector = normalisedPoint(event->position() - grabOffset_, curveArea());
    setCurvePoints(std::move(points));
    moved_ = true;
    update();
}

void CurveView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return CurvePointView::mouseReleaseEvent(event);
    lastTrackingPointIndex_ = *dragging_;
    // The drag ends before the delegate is called, so a delegate that replaces the points does not
    // meet a drag still in progress.
    dragging_.reset();
    update();
    if (moved_ && delegate_) delegate_->curvePointsChanged(curvePoints());
}

void CurveView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->accept();
        return;
    default:
        CurvePointView::keyPressEvent(event);
    }
}

void CurveView::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return event->accept();
    if (!lastTrackingPointIndex_) return event->accept();
    const int s = *lastTrackingPointIndex_;
    auto points = curvePoints();
    const int count = int(points.size());
    // The selected index may outlive a change to a shorter curve; removing and moving need it in
    // range, while Tab brings it back through the remainder.
    const bool valid = s >= 0 && s < count;
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 0.05 : 0.025;
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (count > 0) {
            const bool back = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
            // Adding count keeps the dividend from going negative: with 5 points, stepping back
            // from 0 gives 4 % 5 = 4, where -1 % 5 would be -1.
            lastTrackingPointIndex_ = back ? (s - 1 + count) % count : (s + 1) % count;
            update();
        }
        return event->accept();
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The point passed comes from the local copy, so it stays valid even if the delegate
        // replaces the view's points during the call.
        if (valid && delegate_) delegate_->removeCurvePoint(points[std::size_t(s)], s);
        clearSelection();
        return event->accept();
    case Qt::Key_Left:
        delta = {-step, 0};
        break;
    case Qt::Key_Right:
        delta = {step, 0};
        break;
    case Qt::Key_Down:
        delta = {0, -step};
        break;
    case Qt::Key_Up:
        // Up adds to y because normalised y grows upward, unlike widget coordinates.
        delta = {0, step};
        break;
    default:
        return CurvePointView::keyReleaseEvent(event);
    }
    event->accept();
    if (!valid) return;
    // There is no clamping: a step right from x 0.99 gives about 1.015, outside the area, as a
    // drag can.
    points[std::size_t(s)].vector.x += delta.x();
    points[std::size_t(s)].vector.y += delta.y();
    setCurvePoints(std::move(points));
    update();
    if (delegate_) delegate_->curvePointsChanged(curvePoints());
}

} // namespace lumatex
