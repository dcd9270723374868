/*
 * Places and paints the fixed images of the toolbar's pop-up buttons. The button draws itself
 * first, then the cell type supplies the image's name and rectangle, and the image goes on top.
 */
#include "Lumatex/Lumatex/Workspace/ToolbarImagePopUpCell.h"

#include <QIcon>
#include <QPainter>

#include "SurfkitUI/Controls/PaletteIcon.h"

namespace lumatex {

QRectF ToolbarImagePopUpCell::imageRect(const QRectF& frame) {
    // In the 40 x 30 button this gives x 2, y 5, so the image's centre is at 12, 8 left of 20.
    return {frame.x() + frame.width() / 2 - 10 - 8, frame.y() + frame.height() / 2 - 10, 20, 20};
}

QRectF SimpleImagePopUpCell::imageRect(const QRectF& frame) {
    return {frame.x() + frame.width() / 2 - 7.5, frame.y() + frame.height() / 2 - 5.5, 15, 11};
}

QIcon toolbarImage(const QString& name) {
    return surfkit::ui::paletteImage("Lumatex", name);
}

template <typename Cell> void ImagePopUpButton<Cell>::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    const QRectF target = Cell::imageRect(QRectF(rect()));
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // The aligned rectangle grows to whole pixels: 12.5, 9.5, 15 x 11 becomes 12, 9, 16 x 12.
    toolbarImage(QString::fromLatin1(Cell::imageName)).paint(&painter, target.toAlignedRect());
}

// The template's body is visible only here, so a further cell type needs its own instantiation.
template class ImagePopUpButton<ToolbarImagePopUpCell>;
template class ImagePopUpButton<SimpleImagePopUpCell>;

} // namespace lumatex
