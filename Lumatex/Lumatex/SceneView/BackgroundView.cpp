/*
 * Keeps the stored image apart from what is shown, so it can be hidden and brought back, and works
 * out where the shown one goes.
 */
#include "Lumatex/Lumatex/SceneView/BackgroundView.h"

#include <algorithm>

namespace lumatex {

const char* BackgroundView::gravityName(Gravity gravity) {
    return gravity == Gravity::resizeAspect ? resizeAspectName : resizeAspectFillName;
}

void BackgroundView::setBackgroundImage(QImage image) {
    backgroundImage_ = std::move(image);
    contents_ = backgroundImage_;
}

void BackgroundView::toggleImage() {
    if (!contents_.isNull())
        contents_ = QImage();
    else
        contents_ = backgroundImage_;
}

void BackgroundView::toggleAspect() {
    gravity_ = gravity_ == Gravity::resizeAspect ? Gravity::resizeAspectFill : Gravity::resizeAspect;
}

QRectF BackgroundView::contentsRect(const QSizeF& viewSize) const {
    if (contents_.isNull() || contents_.width() <= 0 || contents_.height() <= 0 || viewSize.isEmpty()) return {};
    const double sx = viewSize.width() / contents_.width(), sy = viewSize.height() / contents_.height();
    // An 800 x 300 image in a 400 x 300 view gives 0.5 and 1: aspect takes 0.5 (400 x 150, 75 from
    // the top), fill takes 1 (800 x 300, starting at x -200).
    const double scale = gravity_ == Gravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(contents_.width() * scale, contents_.height() * scale);
    return {(viewSize.width() - size.width()) / 2, (viewSize.height() - size.height()) / 2, size.width(),
            size.height()};
}

} // namespace lumatex
