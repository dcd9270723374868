/*
 * Draws an image fitted into the view and runs the loupe that magnifies it. Painting, loupe and
 * geometry all go through imageRect(), which also refreshes the cached scale_; several callers use
 * it for that effect alone. A right press creates the loupe, a drag moves it and a release removes
 * it, and in between the loupe calls back into drawLoupeContent for its pixels.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyImageView.h"

#include <QMouseEvent>
#include <QPainter>

namespace lumatex {

MagnifyImageView::MagnifyImageView(QWidget* parent) : YUpWidget(parent) {
    // Without tracking, moves would arrive only while a button is down and the pointer delegate
    // would miss plain hovering.
    setMouseTracking(true);
}

// The loupe is a child widget that holds this view as its delegate. Left to the base class it
// would be deleted after the delegate part is already gone.
MagnifyImageView::~MagnifyImageView() {
    if (magnifyView_) delete magnifyView_.data();
}

void MagnifyImageView::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

QRectF MagnifyImageView::imageRect() const {
    if (image_.isNull()) return {};
    const FittedImage fitted = fittedImageRect(QSizeF(image_.size()), QRectF(QPointF(), QSizeF(size())), inset_);
    scale_ = fitted.scale;
    return fitted.rect;
}

// Uses the scale left by the last imageRect() call, so that must have run for the current image
// and size. Without an image the rectangle comes back unchanged.
QRectF MagnifyImageView::imageRectFromViewRect(QRectF viewRect) const {
    if (image_.isNull()) return viewRect;
    return lumatex::imageRectFromViewRect(viewRect, QSizeF(image_.size()), scale_, inset_);
}

QRectF MagnifyImageView::clampToImageRect(QRectF rect) const {
    // The part of the rectangle that lies on the image; the loupe only ever shows that part.
    const QRectF bounds = imageRect();
    return bounds.isEmpty() ? rect : rect.intersected(bounds);
}

// The painter arrives already magnified by the loupe, so the whole image is drawn at its normal
// place and the clip picks the part. Smoothing is off to keep enlarged pixels distinct.
void MagnifyImageView::drawLoupeContent(QPainter& painter, const QRectF& rect) {
    if (image_.isNull()) return;
    const QRectF target = toQt(imageRect());
    painter.save();
    painter.setClipRect(toQt(clampToImageRect(toYUp(rect))));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, image_);
    painter.restore();
}

void MagnifyImageView::hideLoupe() {
    if (!magnifyView_) return;
    magnifyView_->hide();
    // Escape reaches this method from inside the loupe's own key handler, so deletion waits for
    // the event loop.
    magnifyView_->deleteLater();
    magnifyView_ = nullptr;
    unsetCursor();
}

void MagnifyImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(toQt(imageRect()), image_);
}

void MagnifyImageView::resizeEvent(QResizeEvent* event) {
    YUpWidget::resizeEvent(event);
    imageRect();
}

void MagnifyImageView::cursorRule() {
    if (!isEditing_ && magnifyView_ && magnifyView_->isVisible() && cursor().shape() != Qt::CrossCursor)
        setCursor(Qt::CrossCursor);
}

void MagnifyImageView::mousePressEvent(QMouseEvent* event) {
    if (isEditing_ || event->button() != Qt::RightButton) return YUpWidget::mousePressEvent(event);
    const QPointF p = event->position();
    if (!magnifyView_) magnifyView_ = MagnifyView::make(this, p, inset_, this);
    imageRect();
    magnifyView_->setTouchPoint(p);
    magnifyView_->centreOn(p);
    magnifyView_->show();
    magnifyView_->raise();
    cursorRule();
    event->accept();
}

// While the loupe is dragged the pointer delegate hears nothing. Otherwise, in a view of 200 by
// 100, the Qt position (50, 25) is (50, 75) y-up and is reported as (0.25, 0.75); the size check
// prevents a division by zero.
void MagnifyImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!isEditing_ && (event->buttons() & Qt::RightButton) && magnifyView_) {
        imageRect();
        magnifyView_->setTouchPoint(event->position());
        magnifyView_->centreOn(event->position());
        magnifyView_->update();
        return event->accept();
    }
    if (movePointerDelegate_ && width() > 0 && height() > 0) {
        const QPointF p = toYUp(event->position());
        movePointerDelegate_->pointerMoved(this, QPointF(p.x() / width(), p.y() / height()));
    }
    cursorRule();
    YUpWidget::mouseMoveEvent(event);
}

void MagnifyImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (isEditing_ || event->button() != Qt::RightButton) return YUpWidget::mouseReleaseEvent(event);
    hideLoupe();
    event->accept();
}

void MagnifyImageView::enterEvent(QEnterEvent* event) {
    if (movePointerDelegate_) movePointerDelegate_->pointerEntered(this);
    cursorRule();
    YUpWidget::enterEvent(event);
}

void MagnifyImageView::leaveEvent(QEvent* event) {
    if (movePointerDelegate_) movePointerDelegate_->pointerExited(this);
    cursorRule();
    YUpWidget::leaveEvent(event);
}

} // namespace lumatex
