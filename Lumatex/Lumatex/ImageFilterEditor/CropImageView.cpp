/*
 * A source bitmap becomes an image recipe, is corrected to the crop corners, rendered, and kept as
 * the widget's image for painting. setSourceImage() and cropViewDidChange() both go through the
 * virtual updateResultImage(), which the seam and tile views replace with their own recipe.
 * Pointer positions take the reverse path, from the view through the rectangle of the shown image
 * to the delegate.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/CropImageView.h"

#include <QMouseEvent>
#include <QPainter>

#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"

namespace lumatex {

namespace imaging = platform::imaging;

CropImageView::CropImageView(QWidget* parent) : PathImageView(parent), curvePoints_(surfkit::Crop::defaultCrop()) {
    // Without tracking, Qt sends move events only while a button is held, and the delegate would
    // miss plain hovering.
    setMouseTracking(true);
}

void CropImageView::setSourceImage(imaging::BitmapPtr source) {
    sourceImage_ = std::move(source);
    // The recipe belongs to the old source; it must go before updateResultImage() asks ciImage()
    // for one.
    ciImage_ = nullptr;
    if (sourceImage_) {
        updateResultImage();
        update();
    } else {
        resultImage_ = nullptr;
        resultSize_.reset();
        setImage({});
    }
}

imaging::ImagePtr CropImageView::ciImage() {
    if (!ciImage_ && sourceImage_) ciImage_ = imaging::Image::fromBitmap(sourceImage_);
    return ciImage_;
}

// Touches neither resultImage_ nor resultSize_, so these stay empty in the seam and tile views,
// which render through here.
void CropImageView::showRendered(const imaging::ImagePtr& image) {
    const imaging::BitmapPtr bitmap = image ? imaging::makeBitmap(image) : nullptr;
    setImage(bitmap ? mapImage(bitmap) : QImage());
}

void CropImageView::updateResultImage() {
    const imaging::ImagePtr source = ciImage();
    if (!source) return;
    imaging::ImagePtr corrected = source;
    // At the default crop the source goes on uncorrected, which spares the perspective step and
    // leaves the counter alone.
    if (!isDefaultCrop(curvePoints_)) {
        std::vector<imaging::Point> corners;
        for (const surfkit::ControlPoint& point : curvePoints_)
            corners.push_back({point.vector.x, point.vector.y});
        ++corrections_;
        corrected = imaging::croppedBy(source, corners);
    }
    // A correction that gives nothing leaves the last result on display.
    if (!corrected) return;
    // The full size is the pixel area the corrected image covers; only the reduced image is rendered.
    const imaging::IRect area = imaging::IRect::covering(corrected->extent());
    resultSize_ = QSizeF(area.width(), area.height());
    // With a limit of 512, a corrected area of 4000 x 2000 is rendered at 512 x 256, while
    // resultSize_ still says 4000 x 2000.
    if (resultMaxSize_ > 0) corrected = imaging::downScaleTo(corrected, resultMaxSize_);
    resultImage_ = imaging::makeBitmap(corrected);
    setImage(resultImage_ ? mapImage(resultImage_) : QImage());
}

void AffineTransformImageView::updateResultImage() {
    if (const imaging::ImagePtr source = ciImage()) showRendered(imaging::affineTransformImage(source));
}

// Three tiles along each axis.
void TileImageView::updateResultImage() {
    if (const imaging::ImagePtr source = ciImage()) showRendered(imaging::tileImage(source, 3));
}

// paintEvent() and normalizedVectorFor() share this rectangle, so a pointer position matches the
// pixel drawn under it.
QRectF CropImageView::previewRect() const {
    // Centred on both axes, so the rectangle is the same y-up and y-down.
    return previewImageRect(QSizeF(image().size()), QRectF(rect()));
}

QPointF CropImageView::normalizedVectorFor(QPointF yUpPoint) const {
    return normalizedVector(previewMethod(), yUpPoint, previewRect());
}

void CropImageView::cropViewDidChange(CropView* sender) {
    if (!sender) return;
    // The corners are taken over first because updateResultImage() reads them from curvePoints_.
    curvePoints_ = sender->curvePoints();
    updateResultImage();
    update();
}

// The position comes already normalised, so it is passed on without the mapping that
// mouseMoveEvent() does.
void CropImageView::pointerMoved(QWidget* view, QPointF normalised) {
    if (movePointerDelegate_) movePointerDelegate_->pointerMoved(view, normalised);
}

void CropImageView::pointerEntered(QWidget* view) {
    if (movePointerDelegate_) movePointerDelegate_->pointerEntered(view);
}

void CropImageView::pointerExited(QWidget* view) {
    if (movePointerDelegate_) movePointerDelegate_->pointerExited(view);
}

void CropImageView::paintEvent(QPaintEvent*) {
    if (image().isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(previewRect(), image());
}

void CropImageView::mouseMoveEvent(QMouseEvent* event) {
    if (movePointerDelegate_) {
        // Qt counts y from the top, the geometry from the bottom: in a view 100 high, y 30 becomes
        // 70.
        const QPointF p(event->position().x(), height() - event->position().y());
        movePointerDelegate_->pointerMoved(this, normalizedVectorFor(p));
    }
    PathImageView::mouseMoveEvent(event);
}

void CropImageView::enterEvent(QEnterEvent* event) {
    if (movePointerDelegate_) movePointerDelegate_->pointerEntered(this);
    PathImageView::enterEvent(event);
}

void CropImageView::leaveEvent(QEvent* event) {
    if (movePointerDelegate_) movePointerDelegate_->pointerExited(this);
    PathImageView::leaveEvent(event);
}

} // namespace lumatex
