/*
 * Holds the map filter and the image to show, and redraws through the subclass's updateImage(), at
 * once or on the next turn.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/ImageFilterViewController.h"

#include <QTimer>
#include <QWidget>

#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"

namespace lumatex {

ImageFilterViewController::~ImageFilterViewController() = default;

surfkit::ImageFilterPtr ImageFilterViewController::imageFilter() const {
    const auto* filter = representedObject().value<surfkit::ImageFilterPtr>();
    return filter ? *filter : nullptr;
}

void ImageFilterViewController::setBackingImage(QImage image) {
    backingImage_ = std::move(image);
    updateImage();
}

std::optional<SizedImage> ImageFilterViewController::maskImage() const {
    const auto filter = imageFilter();
    const auto mask = filter ? filter->imageFilterMask() : nullptr;
    const auto bitmap = mask ? mask->cgImage() : nullptr;
    if (!bitmap) return std::nullopt;
    QImage image = mapImage(bitmap);
    if (image.isNull()) return std::nullopt;
    // A 256 pixel mask over a 1024 pixel map is reported at 1024, so both cover the same area. The
    // view is asked for its size just when it is loaded, so the query does not build it.
    const QSizeF size = !backingImage_.isNull() ? QSizeF(backingImage_.size())
                        : isViewLoaded()        ? QSizeF(const_cast<ImageFilterViewController*>(this)->view()->size())
                                                : QSizeF();
    return SizedImage{std::move(image), size};
}

void ImageFilterViewController::scheduleImageUpdate() {
    // With this as the timer's context, a pending update is dropped when the controller is
    // destroyed.
    QTimer::singleShot(0, this, [this] { updateImage(); });
}

} // namespace lumatex
