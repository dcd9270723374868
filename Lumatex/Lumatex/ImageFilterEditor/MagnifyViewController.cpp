#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyViewController.h"

namespace lumatex {

MagnifyImageView* MagnifyViewController::magnifyImageView() const {
    QWidget* content = contentView();
    return content ? content->findChild<MagnifyImageView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void MagnifyViewController::updateImage() {
    if (!isViewLoaded()) return;
    EditImageFilterViewController::updateImage();
    MagnifyImageView* image = magnifyImageView();
    if (!image) return;
    const std::optional<SizedImage> mask = showMask() ? maskImage() : std::nullopt;
    image->setImage(mask ? mask->image : backingImage());
    view()->update();
}

} // namespace lumatex
