/*
 * Gives an overlay its loupe on the right mouse button, its cursor, its help panel and the return
 * of keyboard focus when it is hidden. Mouse events are split by button: the right one drives the
 * loupe here, the left one goes to virtual handlers that a derived overlay can replace. Questions
 * about the loupe's size, bounds and content go on to the provider named by the delegate, with
 * defaults when there is none.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/EditView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"

namespace lumatex {

EditView::EditView(QWidget* parent) : YUpWidget(parent) {
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not keep the cursor up to date.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    helpView_ = new QWidget(this);
    helpView_->setObjectName(QStringLiteral("helpView"));
    helpView_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(helpView_);
    helpLabel_ = new QLabel(helpView_);
    helpLabel_->setObjectName(QStringLiteral("helpLabel"));
    helpLabel_->setWordWrap(true);
    layout->addWidget(helpLabel_);
    helpView_->move(12, 12);
    helpView_->hide();
}

// The loupe was made with a pointer to this view, so it goes first. The QPointer is already null
// if the loupe was destroyed elsewhere.
EditView::~EditView() {
    if (magnifyView_) delete magnifyView_.data();
}

void EditView::setShowHelp(bool show) {
    showHelp_ = show;
    // Passing the present visibility back in runs the help panel's branch again with the new flag.
    setVisible(isVisible());
}

void EditView::setVisible(bool visible) {
    YUpWidget::setVisible(visible);
    if (!helpView_) return;
    if (!visible || !showHelp_) {
        helpView_->hide();
    } else {
        // The text is fetched at each showing because helpText is virtual, and the panel is
        // resized after it is set.
        helpLabel_->setText(helpText());
        helpView_->adjustSize();
        helpView_->show();
        helpView_->raise();
    }
}

double EditView::loupeSize() const {
    if (MagnifyViewDelegate* provider = delegate_ ? delegate_->magnifyViewDelegate() : nullptr)
        return provider->loupeSize();
    return loupeDefaultSize;
}

QRectF EditView::loupeBounds() const {
    if (MagnifyViewDelegate* provider = delegate_ ? delegate_->magnifyViewDelegate() : nullptr)
        return provider->loupeBounds();
    // The fallback is in the parent's coordinates, as geometry() is.
    return QRectF(geometry());
}

void EditView::drawLoupeContent(QPainter& painter, const QRectF& rect) {
    if (MagnifyViewDelegate* provider = delegate_ ? delegate_->magnifyViewDelegate() : nullptr)
        provider->drawLoupeContent(painter, rect);
}

void EditView::hideLoupe() {
    if (!magnifyView_) return;
    magnifyView_->hide();
    // Deletion waits for the event loop, so a call from inside the loupe's own handlers does not
    // destroy it under them. The pointer is cleared at once, and the next press makes a new loupe.
    magnifyView_->deleteLater();
    magnifyView_ = nullptr;
}

bool EditView::isPointOverControl(QPointF qtPoint) const {
    for (const QPointer<QWidget>& control : controls_) {
        if (!control || !control->isVisible()) continue;
        // The controls need not be children of this view, so both sides are compared in window
        // coordinates; mapTo needs each control to lie in this view's window.
        const QRect area(control->mapTo(window(), QPoint()), control->size());
        if (area.contains(mapTo(window(), qtPoint.toPoint()))) return true;
    }
    return false;
}

Qt::CursorShape EditView::cursorFor(std::optional<QPointF> qtPosition) const {
    CursorQuery query;
    query.loupeShown = magnifyView_ && magnifyView_->isVisible();
    query.overlayHidden = isHidden();
    query.hasEvent = qtPosition.has_value();
    query.insideBounds = qtPosition && rect().contains(qtPosition->toPoint());
    query.overControl = query.insideBounds && isPointOverControl(*qtPosition);
    // The atLocation answer must come only for a query with an event, since that case dereferences
    // the position.
    switch (lumatex::cursorFor(query)) {
    case CursorChoice::crosshair:
        return Qt::CrossCursor;
    case CursorChoice::arrow:
        return Qt::ArrowCursor;
    case CursorChoice::atLocation:
        return cursorAt(toYUp(*qtPosition));
    }
    return Qt::ArrowCursor;
}

bool EditView::updateCursor(std::optional<QPointF> qtPosition) {
    if (isHidden() && !(magnifyView_ && magnifyView_->isVisible())) return false;
    const Qt::CursorShape shape = cursorFor(qtPosition);
    if (cursor().shape() == shape) return false;
    setCursor(shape);
    return true;
}

void EditView::rightMouseDown(QPointF p) {
    // A loupe that still exists is reused and only moved.
    if (!magnifyView_) magnifyView_ = MagnifyView::make(this, p, loupeBounds().topLeft(), this);
    magnifyView_->setTouchPoint(p);
    magnifyView_->centreOn(p);
    magnifyView_->show();
    magnifyView_->raise();
}

void EditView::rightMouseDragged(QPointF p) {
    if (!magnifyView_ || !magnifyView_->isVisible()) return;
    magnifyView_->setTouchPoint(p);
    magnifyView_->centreOn(p);
    magnifyView_->update();
}

void EditView::rightMouseUp(QPointF) {
    hideLoupe();
}

void EditView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The loupe opens before the cursor is chosen, so that the query already sees it as shown.
        rightMouseDown(event->position());
        updateCursor(event->position());
        return event->accept();
    }
    if (event->button() == Qt::LeftButton) return leftMouseDown(event);
    YUpWidget::mousePressEvent(event);
}

void EditView::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no single button, so the held buttons are tested; with both held, the
    // loupe wins.
    if (event->buttons() & Qt::RightButton) {
        rightMouseDragged(event->position());
        return event->accept();
    }
    if (event->buttons() & Qt::LeftButton) return leftMouseDragged(event);
    updateCursor(event->position());
}

void EditView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        rightMouseUp(event->position());
        updateCursor(event->position());
        return event->accept();
    }
    if (event->button() == Qt::LeftButton) return leftMouseUp(event);
    YUpWidget::mouseReleaseEvent(event);
}

void EditView::enterEvent(QEnterEvent* event) {
    if (!isHidden()) setCursor(defaultCursor());
    YUpWidget::enterEvent(event);
}

void EditView::leaveEvent(QEvent* event) {
    if (!isHidden()) setCursor(Qt::ArrowCursor);
    YUpWidget::leaveEvent(event);
}

void EditView::showEvent(QShowEvent* event) {
    // The window's focus before the overlay came goes back to it when the overlay leaves.
    if (QWidget* focused = QApplication::focusWidget(); focused && focused != this) lastResponder_ = focused;
    YUpWidget::showEvent(event);
}

void EditView::hideEvent(QHideEvent* event) {
    // The QPointer is null if that widget was destroyed in the meantime, and then the focus is
    // left alone.
    if (lastResponder_) lastResponder_->setFocus(Qt::OtherFocusReason);
    lastResponder_ = nullptr;
    YUpWidget::hideEvent(event);
}

} // namespace lumatex
