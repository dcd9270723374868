/*
 * Three previews of one filter are kept in step, with an optional enlarged popover of one of them.
 * The filter's source and corners go to the crop view, whose reduced result is then the source of
 * the seam and tile views, so the crop view has to render first. Corner edits run the same chain
 * and finally refresh the popover. Double clicks arrive as notifications and open, re-target or
 * close the popover, and the pointer over it is mapped back through the matching preview to the
 * crop overlay.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/CropPreviewController.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitUI/PBRInspector/ImageDrop.h"

namespace lumatex {

namespace imaging = platform::imaging;
using platform::foundation::NotificationCenter;

CropPreviewController::CropPreviewController(QObject* parent) : ViewController(parent) {}

CropPreviewController::~CropPreviewController() {
    // The observer's callback captures this, so it is removed before anything else is taken down.
    doubleClickObserver_.remove();
    // The views belong to the widget tree and may already be gone; QPointer then gives null and
    // the loop skips them. The casts give the braced list a single pointer type.
    for (CropImageView* view : {cropView_.data(), static_cast<CropImageView*>(tileView_.data()),
                                static_cast<CropImageView*>(affineTransformView_.data())}) {
        if (!view) continue;
        view->setSourceImage(nullptr);
        // The views hold a plain pointer to the delegate and may outlive this controller.
        view->setMovePointerDelegate(nullptr);
    }
    movePointerDelegate_ = nullptr;
}

// The delegate is not owned. Before the view loads there are no previews to tell, and
// viewDidLoad() passes the stored pointer on.
void CropPreviewController::setMovePointerDelegate(MovePointerDelegate* delegate) {
    movePointerDelegate_ = delegate;
    for (CropImageView* view : {cropView_.data(), static_cast<CropImageView*>(tileView_.data()),
                                static_cast<CropImageView*>(affineTransformView_.data())})
        if (view) view->setMovePointerDelegate(delegate);
}

QWidget* CropPreviewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("cropPreview"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    const auto add = [&](CropImageView* view, const QString& name, const QString& title) {
        view->setObjectName(name);
        view->setMinimumSize(160, 80);
        auto* label = new QLabel(title, root);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        column->addWidget(label);
        // The stretch of 1 on each preview, against labels of fixed height, shares the spare
        // height equally among the three.
        column->addWidget(view, 1);
    };
    cropView_ = new CropImageView(root);
    // The previews are shown a few hundred points wide: a result reduced to previewMaxSize keeps a corner move
    // within a frame (a full-size result, and the tiles made of it with nine times its pixels, do not). The
    // reduction keeps the aspect, so pointer positions map as before; the crop size comes from the full size.
    cropView_->setResultMaxSize(previewMaxSize);
    affineTransformView_ = new AffineTransformImageView(root);
    tileView_ = new TileImageView(root);
    add(cropView_, QStringLiteral("cropView"), tr("Crop"));
    add(affineTransformView_, QStringLiteral("affineTransformView"), tr("Seams"));
    add(tileView_, QStringLiteral("tileView"), tr("Tiles"));
    return root;
}

void CropPreviewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The views are used without a null check here, so loadView() must have made them by now.
    for (CropImageView* view : {cropView_.data(), static_cast<CropImageView*>(tileView_.data()),
                                static_cast<CropImageView*>(affineTransformView_.data())})
        view->setMovePointerDelegate(movePointerDelegate_);
    doubleClickObserver_ = NotificationCenter::defaultCenter().addObserver(
        surfkit::ui::imageDoubleClickNotification, nullptr, [this](const platform::foundation::Notification& note) {
            // The sender is compared by identity only; it is one of our views when it is listed here.
            for (CropImageView* view : {cropView_.data(), static_cast<CropImageView*>(tileView_.data()),
                                        static_cast<CropImageView*>(affineTransformView_.data())})
                if (view && note.object == static_cast<const QWidget*>(view)) willShowPreview(view);
        });
}

surfkit::ImageFilterPtr CropPreviewController::imageFilter() const {
    const auto* filter = representedObject().value<surfkit::ImageFilterPtr>();
    return filter ? *filter : nullptr;
}

void CropPreviewController::refreshDerivedPreviews() {
    // The corrected result is rendered reduced (see loadView), and the seam and tile previews are made from it.
    const imaging::BitmapPtr result = cropView_ ? cropView_->resultImage() : nullptr;
    // Each call renders at once, so the crop view's result has to be up to date; a null result
    // clears both views.
    if (tileView_) tileView_->setSourceImage(result);
    if (affineTransformView_) affineTransformView_->setSourceImage(result);
}

void CropPreviewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    // Everything needed from the object is read before it is moved into the base class below;
    // shown holds its own pointer to the filter.
    const bool empty = object.isEmpty();
    const auto* filter = object.value<surfkit::ImageFilterPtr>();
    const surfkit::ImageFilterPtr shown = filter ? *filter : nullptr;
    ViewController::setRepresentedObject(std::move(object));
    // An object that is neither empty nor a usable filter leaves the previews as they are.
    if (!empty && !shown) return;
    // Called for its effect: the previews exist only once loadView() has run.
    view();
    if (!cropView_) return;
    if (!shown) {
        closeEnlargedPreview();
        // closeEnlargedPreview() does not reset this pointer, so it is done here.
        previewImage_ = nullptr;
        for (CropImageView* v : {cropView_.data(), static_cast<CropImageView*>(tileView_.data()),
                                 static_cast<CropImageView*>(affineTransformView_.data())})
            v->setSourceImage(nullptr);
        return;
    }
    // The corners are stored before the source is set, because setSourceImage() renders at once
    // and would otherwise use the corners of the previous filter.
    if (const auto crop = shown->crop())
        for (CropImageView* v : {cropView_.data(), static_cast<CropImageView*>(tileView_.data()),
                                 static_cast<CropImageView*>(affineTransformView_.data())})
            v->setCurvePoints(crop->cropPoints);
    cropView_->setSourceImage(shown->sourceImage());
    refreshDerivedPreviews();
}

std::optional<QSizeF> CropPreviewController::cropSize() const {
    const auto filter = imageFilter();
    const imaging::BitmapPtr source = filter ? filter->sourceImage() : nullptr;
    const std::optional<QSizeF> result = cropView_ ? cropView_->resultSize() : std::nullopt;
    const std::optional<QSizeF> sourceSize =
        source ? std::optional(QSizeF(source->width(), source->height())) : std::nullopt;
    // The qualifier is needed: inside the class the plain name finds this member and hides the
    // free function.
    return lumatex::cropSize(sourceSize, result, cropView_ && isDefaultCrop(cropView_->curvePoints()));
}

void CropPreviewController::cropViewDidChange(CropView* sender) {
    if (!cropView_ || !sender) return;
    // The order matters: the crop view renders the new corners, the other two are remade from its
    // result, and only then does the popover take the image of the preview it enlarges, which may
    // be any of the three.
    cropView_->cropViewDidChange(sender);
    refreshDerivedPreviews();
    if (imagePreviewController_ && previewImage_) {
        imagePreviewController_->setRepresentedObject(previewImage_->image());
        imagePreviewController_->showPopover(previewImage_);
    }
}

void CropPreviewController::closeEnlargedPreview() {
    if (!imagePreviewController_) return;
    // The member is emptied first, so code that runs during the closing already sees no
    // controller. Taking the delegate away keeps the closing popover from calling back into
    // clearPreviewImage() or releaseImagePreviewController().
    std::unique_ptr<ImagePreviewController> closing = std::move(imagePreviewController_);
    closing->setDelegate(nullptr);
    closing->setRepresentedObject({});
    // Let the popover finish closing before the controller goes.
    closing.release()->deleteLater();
}

void CropPreviewController::releaseImagePreviewController() {
    if (!imagePreviewController_) return;
    // The call can come from the controller itself, so it is left to the event loop to delete it
    // after its own code has returned.
    imagePreviewController_.release()->deleteLater();
}

void CropPreviewController::willShowPreview(QWidget* clicked) {
    auto* view = qobject_cast<CropImageView*>(clicked);
    if (!view) return;
    // Both parts count: after a close previewImage_ may still name this view, and the missing
    // controller then makes the next double click open a new popover. With tiles enlarged, a
    // double click on the tiles closes, one on the seams goes on below and re-targets.
    if (view == previewImage_ && imagePreviewController_) {
        closeEnlargedPreview();
        return;
    }
    if (!imagePreviewController_) {
        imagePreviewController_ = std::make_unique<ImagePreviewController>();
        imagePreviewController_->view();
        imagePreviewController_->setDelegate(this);
    }
    previewImage_ = view;
    imagePreviewController_->setRepresentedObject(view->image());
    // The enlarged image reports to this controller and not to the overlay, since its positions
    // first need the mapping in pointerMoved().
    if (MagnifyImageView* image = imagePreviewController_->imageView()) image->setMovePointerDelegate(this);
    // pointerMoved() later picks the preview to map through by this method.
    imagePreviewController_->setPreviewMethod(view->previewMethod());
    imagePreviewController_->showPopover(view);
}

void CropPreviewController::pointerMoved(QWidget* sender, QPointF normalised) {
    if (!imagePreviewController_) return;
    CropImageView* target = cropView_;
    switch (imagePreviewController_->previewMethod().value_or(CropPreviewMethod::crop)) {
    case CropPreviewMethod::crop:
        target = cropView_;
        break;
    case CropPreviewMethod::affineTransform:
        target = affineTransformView_;
        break;
    case CropPreviewMethod::tile:
        target = tileView_;
        break;
    }
    if (!target) return;
    const QRectF r = target->previewRect();
    // The normalised position is laid onto the small preview's rectangle: (0.25, 0.5) in a
    // rectangle at (10, 20) of 200 x 100 gives (60, 70). From there normalizedVectorFor() treats
    // it like a pointer over the preview itself.
    const QPointF point(r.x() + normalised.x() * r.width(), r.y() + normalised.y() * r.height());
    if (MovePointerDelegate* overlay = target->movePointerDelegate())
        overlay->pointerMoved(sender, target->normalizedVectorFor(point));
}

// Entering and leaving carry no position, so they go straight to the delegate without a choice of
// preview.
void CropPreviewController::pointerEntered(QWidget* sender) {
    if (movePointerDelegate_) movePointerDelegate_->pointerEntered(sender);
}

void CropPreviewController::pointerExited(QWidget* sender) {
    if (movePointerDelegate_) movePointerDelegate_->pointerExited(sender);
}

} // namespace lumatex
