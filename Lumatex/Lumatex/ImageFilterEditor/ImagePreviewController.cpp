/*
 * Shows one image in a magnifying view inside a popover whose width the user can step up and down.
 * The represented object supplies the image, showPopover() builds the popover on demand and sizes
 * it from the stored width and the image's aspect, and zooming stores the new width for the next
 * time. The controller's view is lent to the popover's host and taken back when the popover
 * closes, after which the owner is told. A separate widget reports pointer positions as fractions
 * of its size.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/ImagePreviewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

#include "Platform/Foundation/UserDefaults.h"

namespace lumatex {

using platform::foundation::UserDefaults;
using surfkit::ui::Popover;

namespace {

// The popover's content: a frame whose size is the content size, holding the controller's view while shown.
class PopoverHost : public surfkit::ui::ViewController {
public:
    using ViewController::ViewController;

protected:
    QWidget* loadView() override {
        auto* host = new QWidget;
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        return host;
    }
};

} // namespace

ImagePreviewController::ImagePreviewController(QObject* parent) : ViewController(parent) {}

ImagePreviewController::~ImagePreviewController() {
    // Cleared first, because emptying the represented object below closes the popover, and
    // popoverDidClose() would otherwise call back into the owner during destruction.
    delegate_ = nullptr;
    setRepresentedObject({});
    // If the popover still exists, its host must not delete the view along with itself.
    if (myPopover_ && isViewLoaded()) view()->setParent(nullptr);
}

void ImagePreviewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    const bool empty = object.isEmpty();
    const QImage* image = object.value<QImage>();
    // Copied before the object is moved on, since the pointer refers into it.
    const QImage shown = image ? *image : QImage();
    ViewController::setRepresentedObject(std::move(object));
    // An object that holds no usable image is stored but leaves the shown picture and the popover
    // as they are; an empty object clears the one and closes the other.
    if (shown.isNull() && !empty) return;
    view();
    if (!imageView_) return;
    if (empty) {
        imageView_->setImage({});
        if (myPopover_) myPopover_->close();
    } else {
        imageView_->setImage(shown);
    }
}

QWidget* ImagePreviewController::loadView() {
    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    imageView_ = new MagnifyImageView(root);
    column->addWidget(imageView_, 1);
    auto* bar = new QHBoxLayout;
    minusButton_ = new QToolButton(root);
    minusButton_->setText(QStringLiteral("\u2212"));
    minusButton_->setToolTip(QStringLiteral("Zoom Out"));
    minusButton_->setObjectName(QStringLiteral("minusButton"));
    plusButton_ = new QToolButton(root);
    plusButton_->setText(QStringLiteral("+"));
    plusButton_->setToolTip(QStringLiteral("Zoom In"));
    plusButton_->setObjectName(QStringLiteral("plusButton"));
    connect(minusButton_, &QToolButton::clicked, this, [this] { minusButtonAction(); });
    connect(plusButton_, &QToolButton::clicked, this, [this] { plusButtonAction(); });
    bar->addStretch(1);
    bar->addWidget(minusButton_);
    bar->addWidget(plusButton_);
    column->addLayout(bar);
    return root;
}

QSize ImagePreviewController::imageSize() const {
    return imageView_ ? imageView_->image().size() : QSize();
}

Popover* ImagePreviewController::popover() {
    // Built on first use and kept until it closes. The size is worked out again on each call, so a
    // new image or stored width takes effect on a popover that already exists.
    if (!myPopover_) {
        myPopover_ = std::make_unique<Popover>();
        // Stays while the user works in a crop view; the owner closes it (a second double-click).
        myPopover_->setBehavior(Popover::Behavior::applicationDefined);
        auto host = surfkit::ui::ViewControllerPtr(new PopoverHost);
        host_ = host->view();
        host_->layout()->addWidget(view());
        myPopover_->setContentViewController(std::move(host));
        connect(myPopover_.get(), &Popover::closed, this, [this] { popoverDidClose(); });
    }
    updateContentSize(myPopover_.get());
    return myPopover_.get();
}

void ImagePreviewController::setContentSize(QSize size) {
    contentSize_ = size;
    if (host_) host_->setFixedSize(size);
    if (myPopover_ && myPopover_->window()) myPopover_->window()->adjustSize();
}

// A stored width at or below the minimum gives the minimum. The height follows the image's aspect,
// rounded down: a 1000 by 300 image at width 512 gives 153.6, hence 153. Without an image the
// height is 0.
void ImagePreviewController::updateContentSize(Popover* popover) {
    if (!popover) return;
    const double stored = UserDefaults::standard().doubleValue(popoverSizeKey);
    const double width = static_cast<float>(stored) > minimumWidth ? static_cast<float>(stored) : minimumWidth;
    const QSize image = imageSize();
    const double height = image.width() > 0 ? std::floor(double(image.height()) / image.width() * width) : 0;
    setContentSize(QSize(int(width), int(height)));
}

void ImagePreviewController::showPopover(QWidget* relativeTo) {
    if (!imageView_ || imageView_->image().isNull() || !relativeTo) return;
    Popover* shown = popover();
    // The anchor rectangle has to be in the coordinates of the widget passed with it: geometry()
    // within the parent, or rect() for a widget that has none.
    QWidget* superview = relativeTo->parentWidget() ? relativeTo->parentWidget() : relativeTo;
    const QRect frame = relativeTo->parentWidget() ? relativeTo->geometry() : relativeTo->rect();
    shown->show(frame, superview, Popover::Edge::maxX);
    updateZoomControls(this);
}

// The limit is tested before the step is taken. At a limit nothing is stored or resized, but the
// buttons are still refreshed. A new width is saved under the key that updateContentSize() reads,
// so the next popover opens at it.
void ImagePreviewController::zoom(int step, ZoomControl* control) {
    if (!myPopover_ || !imageView_ || imageView_->image().isNull()) return;
    int width = contentSize_.width();
    const int before = width;
    if (step > 0 && width < maximumWidth) width += zoomStep;
    if (step < 0 && width > minimumWidth) width -= zoomStep;
    if (width != before) {
        UserDefaults::standard().setDouble(popoverSizeKey, width);
        const QSize image = imageSize();
        // Rounded to the nearest integer, ties to even (the default rounding mode).
        const double height = std::nearbyint(double(image.height()) / image.width() * width);
        setContentSize(QSize(width, int(height)));
    }
    updateZoomControls(control);
}

void ImagePreviewController::zoomIn(ZoomControl* control) {
    zoom(+1, control);
}

void ImagePreviewController::zoomOut(ZoomControl* control) {
    zoom(-1, control);
}

void ImagePreviewController::updateZoomControls(ZoomControl* control) {
    if (!control || !myPopover_) return;
    const int width = contentSize_.width();
    // The control may be another object than this controller and may lack either button. Each
    // button goes grey at its own limit, where zoom() would do nothing.
    if (QAbstractButton* plus = control->plusControl()) plus->setEnabled(width < maximumWidth);
    if (QAbstractButton* minus = control->minusControl()) minus->setEnabled(width > minimumWidth);
}

// Refuses while a crop view holds the focus in the view's window, so a crop in progress keeps its
// popover. A view not yet loaded, or a window without a focus widget, allows closing.
bool ImagePreviewController::popoverShouldClose() const {
    if (!isViewLoaded()) return true;
    QWidget* window = const_cast<ImagePreviewController*>(this)->view()->window();
    QWidget* focus = window ? window->focusWidget() : nullptr;
    return !(qobject_cast<CropView*>(focus) || qobject_cast<CropImageView*>(focus));
}

// Moving the popover out first means that anything called from here finds none to close. The view
// is detached before the popover is handed to deleteLater(), so it survives for the next showing.
void ImagePreviewController::popoverDidClose() {
    // The popover goes on the next turn: it is still inside its own hide event here.
    if (std::unique_ptr<Popover> closed = std::move(myPopover_)) {
        if (isViewLoaded()) {
            view()->setParent(nullptr);
        }
        closed.release()->deleteLater();
    }
    host_ = nullptr;
    // The owner is called last, and no member is touched after releaseImagePreviewController(), as
    // the owner may drop this controller there.
    if (ImagePreviewControllerDelegate* owner = delegate_) {
        owner->clearPreviewImage();
        owner->releaseImagePreviewController();
    }
}

MovePointView::MovePointView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt delivers moves just while a button is held.
    setMouseTracking(true);
}

// Turns widget coordinates into fractions with the origin at the bottom left: in a 200 by 100
// widget, (50, 25) becomes (0.25, 0.75). A widget without area gives (0, 0), which avoids the
// division by zero.
QPointF MovePointView::normalised(QPointF position) const {
    if (width() <= 0 || height() <= 0) return {};
    return {position.x() / width(), (height() - position.y()) / height()};
}

void MovePointView::mouseMoveEvent(QMouseEvent* event) {
    if (movePointerDelegate_) movePointerDelegate_->pointerMoved(this, normalised(event->position()));
    QWidget::mouseMoveEvent(event);
}

void MovePointView::enterEvent(QEnterEvent* event) {
    if (movePointerDelegate_) movePointerDelegate_->pointerEntered(this);
    QWidget::enterEvent(event);
}

void MovePointView::leaveEvent(QEvent* event) {
    if (movePointerDelegate_) movePointerDelegate_->pointerExited(this);
    QWidget::leaveEvent(event);
}

} // namespace lumatex
