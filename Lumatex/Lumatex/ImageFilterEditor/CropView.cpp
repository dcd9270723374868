/*
 * Turns mouse and key events into edits of four normalised corners and paints them over the photo.
 * Event positions are flipped to y-up, converted to a requested place in the crop rectangle and
 * handed to the EditGeometry functions, which decide how far a corner or the whole shape may go. A
 * press sets the tracking state, drags read it and the release clears it. Finished edits go
 * through cropViewDidChange, which notifies the delegate, while drag steps in between only
 * repaint.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/CropView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "SurfkitCore/PBRConfiguration/Crop.h"

namespace lumatex {

using surfkit::ControlPoint;
using surfkit::Point2;

namespace {

QPointF rounded(QPointF p) {
    return {std::round(p.x()), std::round(p.y())};
}

// Both axes stay y-up here, so painting must flip the result. In a rectangle 200 by 100, a corner
// at (0.25, 1) lies 50 right of and 100 above the origin; values outside 0 to 1 land outside the
// rectangle.
QPointF positionIn(const ControlPoint& point, const QRectF& rect) {
    return {rect.x() + point.vector.x * rect.width(), rect.y() + point.vector.y * rect.height()};
}

QColor alpha(Qt::GlobalColor color, double a) {
    QColor c(color);
    c.setAlphaF(static_cast<float>(a));
    return c;
}

} // namespace

CropView::CropView(QWidget* parent) : EditView(parent), curvePoints_(surfkit::Crop::defaultCrop()) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QPointF CropView::cornerPosition(std::size_t index) const {
    return positionIn(curvePoints_.at(index), cropRect());
}

void CropView::updateSavedAspect() {
    saveAspect_ = savedAspect(curvePoints_, cropRect().size(), cropRatio_);
}

// Where handles overlap, the corner with the lowest index wins.
std::optional<std::size_t> CropView::hitCorner(QPointF location) const {
    for (std::size_t i = 0; i < curvePoints_.size(); ++i) {
        const QPointF centre = cornerPosition(i);
        const QRectF handle(centre.x() - handleRadius, centre.y() - handleRadius, 2 * handleRadius, 2 * handleRadius);
        if (handle.contains(location)) return i;
    }
    return std::nullopt;
}

// Relies on the path's default odd-even filling, so when edges cross, both lobes count as inside.
bool CropView::insideQuadrilateral(QPointF location) const {
    if (curvePoints_.empty()) return false;
    QPainterPath path;
    path.moveTo(cornerPosition(0));
    for (std::size_t i = 1; i < curvePoints_.size(); ++i)
        path.lineTo(cornerPosition(i));
    path.closeSubpath();
    return path.contains(location);
}

// Tests handles before the interior, the same order as leftMouseDown, so the cursor announces what
// a press will do.
Qt::CursorShape CropView::cursorAt(QPointF location) const {
    if (hitCorner(location)) return Qt::CrossCursor;
    return insideQuadrilateral(location) ? Qt::OpenHandCursor : Qt::CrossCursor;
}

// A ratio mode squares the neighbours even without Shift; in free mode Shift alone asks for it.
bool CropView::squares(Qt::KeyboardModifiers modifiers) const {
    return (modifiers & Qt::ShiftModifier) || cropRatio_ != CropRatio::unconstrained;
}

void CropView::leftMouseDown(QMouseEvent* event) {
    const QPointF location = toYUp(event->position());
    changed_ = false;
    lastLocation_ = location;
    lastRounded_ = rounded(location);
    if (auto corner = hitCorner(location)) {
        tracking_ = Tracking::corner;
        trackedCorner_ = *corner;
        isDragging_ = false;
        isTrackingPoint_ = true;
        // Remembers where in the handle the press fell, so the corner does not jump to the pointer
        // on the first move.
        grabOffset_ = location - cornerPosition(*corner);
    } else if (insideQuadrilateral(location)) {
        tracking_ = Tracking::whole;
        isDragging_ = true;
        setCursor(Qt::ClosedHandCursor);
        // Measured from corner 0 because moveQuadrilateral takes its target as the new place of
        // the first corner.
        grabOffset_ = location - cornerPosition(0);
    } else {
        // A press outside drops the selection, and the drags and release that follow are ignored.
        tracking_ = Tracking::none;
        lastTrackingPointIndex_.reset();
        update();
    }
    event->accept();
}

void CropView::leftMouseDragged(QMouseEvent* event) {
    event->accept();
    if (tracking_ == Tracking::none) return;
    const QPointF location = toYUp(event->position());
    // Only a move to another whole point counts.
    if (rounded(location) == lastRounded_) return;
    const QRectF crop = cropRect();
    // Undoes the margin and the grab offset before normalising. With a crop 200 wide and a corner
    // grabbed 3 points to its right, a pointer 123 points past the margin requests (123 - 3) / 200
    // = 0.6.
    const Point2 requested{(location.x() - cropMargin - grabOffset_.x()) / crop.width(),
                           (location.y() - cropMargin - grabOffset_.y()) / crop.height()};
    if (tracking_ == Tracking::corner) {
        lastTrackingPointIndex_ = static_cast<int>(trackedCorner_);
        // The two distances are lengths since the last handled move; constrainedPoint uses them to
        // pick the leading axis and takes the direction from the requested point.
        const Point2 point = constrainedPoint(
            curvePoints_, static_cast<int>(trackedCorner_), requested, std::abs(location.x() - lastLocation_.x()),
            std::abs(location.y() - lastLocation_.y()), cropRatio_, saveAspect_, crop.size());
        // A corner held at its limit comes back unchanged, so it neither repaints nor marks the
        // drag as an edit.
        if (point.x != curvePoints_[trackedCorner_].vector.x || point.y != curvePoints_[trackedCorner_].vector.y) {
            curvePoints_[trackedCorner_].vector = point;
            if (squares(event->modifiers())) squareCorners(curvePoints_, static_cast<int>(trackedCorner_));
            update();
            changed_ = true;
        }
    } else if (moveQuadrilateral(curvePoints_, requested)) {
        lastTrackingPointIndex_.reset();
        update();
        changed_ = true;
    }
    lastLocation_ = location;
    lastRounded_ = rounded(location);
}

void CropView::leftMouseUp(QMouseEvent* event) {
    event->accept();
    const Tracking ended = tracking_;
    // Cleared before the delegate is told, so its callback finds no drag in progress.
    tracking_ = Tracking::none;
    if (ended == Tracking::none) return;
    if (ended == Tracking::corner) {
        lastTrackingPointIndex_ = static_cast<int>(trackedCorner_);
    } else {
        lastTrackingPointIndex_.reset();
        setCursor(Qt::OpenHandCursor);
    }
    isDragging_ = false;
    update();
    // A click without an effective move reports nothing.
    if (changed_) cropViewDidChange(this);
    changed_ = false;
}

void CropView::rightMouseUp(QPointF qtPosition) {
    if (lastTrackingPointIndex_ && magnifyView() && !curvePoints_.empty()) {
        const auto index = static_cast<std::size_t>(*lastTrackingPointIndex_);
        const QPointF location = toYUp(qtPosition);
        const QRectF crop = cropRect();
        // Placed where the loupe points, unclamped, so a corner may lie in the margin.
        curvePoints_[index].vector = {(location.x() - cropMargin) / crop.width(),
                                      (location.y() - cropMargin) / crop.height()};
        // Only a position is passed in, so the modifiers are read from the application.
        if (squares(QGuiApplication::keyboardModifiers())) squareCorners(curvePoints_, *lastTrackingPointIndex_);
        EditView::rightMouseUp(qtPosition);
        update();
        // A placed corner is a completed edit like a drag: the previews and the size label follow it.
        cropViewDidChange(this);
        return;
    }
    EditView::rightMouseUp(qtPosition);
}

void CropView::cropViewDidChange(CropView* sender) {
    if (sender != this) return;
    const QRectF crop = cropRect();
    // Alignment works in points, hence the crop size. The aligned copy is kept only if it equals
    // the default crop; otherwise the corners stay exactly where the edit put them.
    const auto snapped = ControlPoint::align(curvePoints_, {crop.width(), crop.height()});
    if (isDefaultCrop(snapped)) curvePoints_ = snapped;
    update();
    if (cropDelegate_) cropDelegate_->cropViewDidChange(this);
}

bool CropView::event(QEvent* event) {
    // Tab and Backtab walk the corners instead of the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Must come before the base handler, since QWidget uses these keys to move the focus.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return EditView::event(event);
}

void CropView::keyPressEvent(QKeyEvent* event) {
    // Every key is taken here and acts on release.
    event->accept();
}

void CropView::keyReleaseEvent(QKeyEvent* event) {
    // A held key sends repeated releases; swallowing them makes one press one step.
    if (event->isAutoRepeat()) return event->accept();
    const int count = static_cast<int>(curvePoints_.size());
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (count == 0) break;
        // The first Tab selects corner 0 in either direction. Adding count before the modulo keeps
        // the backward step from going negative: with four corners, 0 becomes (0 + 4 - 1) % 4 = 3.
        if (!lastTrackingPointIndex_)
            lastTrackingPointIndex_ = 0;
        else if (event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier))
            lastTrackingPointIndex_ = (*lastTrackingPointIndex_ + count - 1) % count;
        else
            lastTrackingPointIndex_ = (*lastTrackingPointIndex_ + 1) % count;
        update();
        break;
    case Qt::Key_Escape:
        if (lastTrackingPointIndex_) {
            lastTrackingPointIndex_.reset();
            update();
        }
        break;
    case Qt::Key_Left:
        nudge(-1, 0, event->modifiers());
        break;
    case Qt::Key_Right:
        nudge(1, 0, event->modifiers());
        break;
    case Qt::Key_Down:
        // Down is negative because corners are y-up.
        nudge(0, -1, event->modifiers());
        break;
    case Qt::Key_Up:
        nudge(0, 1, event->modifiers());
        break;
    default:
        return EditView::keyReleaseEvent(event);
    }
    event->accept();
}

void CropView::nudge(int dx, int dy, Qt::KeyboardModifiers modifiers) {
    if (curvePoints_.empty()) return;
    const double step = (modifiers & Qt::AltModifier) ? 10 : 1;
    const QRectF crop = cropRect();
    const double w = crop.width(), h = crop.height();
    // Steps in points, not in fractions: with w = 200, x = 0.5 and a step of 10, the request is
    // (100 + 10) / 200 = 0.55.
    const auto requestedFrom = [&](Point2 p) { return Point2{(w * p.x + dx * step) / w, (h * p.y + dy * step) / h}; };
    if (lastTrackingPointIndex_) {
        const auto index = static_cast<std::size_t>(*lastTrackingPointIndex_);
        // One of the two distances is zero, so the arrow's own axis leads in a ratio mode.
        curvePoints_[index].vector =
            constrainedPoint(curvePoints_, *lastTrackingPointIndex_, requestedFrom(curvePoints_[index].vector),
                             std::abs(dx * step), std::abs(dy * step), cropRatio_, saveAspect_, crop.size());
        if (squares(modifiers)) squareCorners(curvePoints_, *lastTrackingPointIndex_);
        cropViewDidChange(this);
    } else if (moveQuadrilateral(curvePoints_, requestedFrom(curvePoints_.front().vector))) {
        cropViewDidChange(this);
    }
}

void CropView::focusInEvent(QFocusEvent* event) {
    EditView::focusInEvent(event);
    update();
}

void CropView::focusOutEvent(QFocusEvent* event) {
    // The selected handle is tinted only while focused, so losing focus changes the picture only
    // if there is a selection.
    if (lastTrackingPointIndex_) update();
    EditView::focusOutEvent(event);
}

void CropView::drawOverlay(QPainter& painter, const QRectF& crop, double viewHeight) const {
    if (curvePoints_.empty()) return;
    const auto qt = [viewHeight](QPointF p) { return QPointF(p.x(), viewHeight - p.y()); };
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF outline;
    for (const ControlPoint& point : curvePoints_)
        outline << qt(positionIn(point, crop));
    painter.setBrush(Qt::NoBrush);
    // The wider grey line goes first, so it shows as an edge on both sides of the white one.
    painter.setPen(QPen(alpha(Qt::darkGray, 0.5), 2));
    painter.drawPolygon(outline);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawPolygon(outline);

    // The perspective map needs exactly four corners. It keeps straight lines straight, so mapping
    // the two ends of each grid line is enough.
    if (drawGrid_ && curvePoints_.size() == 4) {
        const auto segment = [&](Point2 a, Point2 b, double width) {
            const QPointF from = positionIn(mapToQuadrilateral({"", a}, curvePoints_), crop);
            const QPointF to = positionIn(mapToQuadrilateral({"", b}, curvePoints_), crop);
            painter.setPen(QPen(Qt::white, width));
            painter.drawLine(qt(from), qt(to));
        };
        segment({0.5, 0}, {0.5, 1}, 1);
        segment({0, 0.5}, {1, 0.5}, 1);
        segment({0.25, 0}, {0.25, 1}, 0.5);
        segment({0.75, 0}, {0.75, 1}, 0.5);
        segment({0, 0.75}, {1, 0.75}, 0.5);
        segment({0, 0.25}, {1, 0.25}, 0.5);
    }

    // Focus in the loupe counts too, so the selection stays visible while a corner is being placed
    // with it.
    const bool focused = hasFocus() || (magnifyView() && magnifyView()->hasFocus());
    for (std::size_t i = 0; i < curvePoints_.size(); ++i) {
        const QPointF centre = qt(positionIn(curvePoints_[i], crop));
        // The same square as in hitCorner, so what is drawn is what can be grabbed.
        const QRectF handle(centre.x() - handleRadius, centre.y() - handleRadius, 2 * handleRadius, 2 * handleRadius);
        const bool selected = focused && lastTrackingPointIndex_ && *lastTrackingPointIndex_ == static_cast<int>(i);
        painter.fillRect(handle, selected ? alpha(Qt::blue, 0.25) : alpha(Qt::white, 0.5));
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(handle);
    }
}

void CropView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawOverlay(painter, cropRect(), height());
}

void CropView::drawLoupeContent(QPainter& painter, const QRectF& rect) {
    EditView::drawLoupeContent(painter, rect);
    painter.save();
    // The painter works in the host's coordinates, which are this view's: the overlay lands where it is shown.
    drawOverlay(painter, cropRect(), height());
    if (lastTrackingPointIndex_) {
        painter.setPen(QPen(alpha(Qt::blue, 0.25), 1));
        painter.setBrush(Qt::NoBrush);
        // As large as a handle, showing at the loupe's centre the size of the corner to be placed.
        painter.drawRect(QRectF(rect.center() - QPointF(5, 5), QSizeF(10, 10)));
    }
    painter.restore();
}

void CropView::pointerEntered(QWidget*) {
    // Built on first entry and reused afterwards; as a child it is destroyed with this view. It
    // stays hidden until the next pointerMoved shows it.
    if (!movePointer_) {
        auto* marker = new QLabel(this);
        marker->setObjectName(QString::fromLatin1(pointerImageName));
        // Without this the marker would catch presses meant for the corners beneath it.
        marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        marker->resize(15, 15);
        const QImage image = resourceImage(pointerImageName, QSize(15, 15));
        if (image.isNull()) {
            marker->setStyleSheet(QStringLiteral("background: rgba(255, 0, 0, 128);"));
        } else {
            marker->setPixmap(QPixmap::fromImage(image));
        }
        movePointer_ = marker;
    }
}

void CropView::pointerMoved(QWidget*, QPointF normalised) {
    if (!movePointer_) return;
    QPointF target = normalised;
    // A position in the preview is a position within the cropped part, so it is mapped through the
    // quadrilateral to find its place on the photo. The default crop covers the whole photo and
    // needs no mapping.
    if (!isDefaultCrop(curvePoints_)) {
        const ControlPoint mapped =
            mapToQuadrilateral({pointerImageName, {normalised.x(), normalised.y()}}, curvePoints_);
        target = {mapped.vector.x, mapped.vector.y};
    }
    const QRectF crop = cropRect();
    const QPointF centre(std::round(target.x() * crop.width()) - 0.5 + cropMargin,
                         std::round(target.y() * crop.height()) - 0.5 + cropMargin);
    const QPointF qtCentre = toQt(centre);
    // Half of the marker's 15 points is taken off to turn its centre into its top-left corner.
    movePointer_->move((qtCentre - QPointF(7.5, 7.5)).toPoint());
    movePointer_->show();
    movePointer_->raise();
}

void CropView::pointerExited(QWidget*) {
    if (movePointer_) movePointer_->hide();
}

} // namespace lumatex
