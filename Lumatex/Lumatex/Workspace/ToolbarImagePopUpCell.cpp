#include "Lumatex/Lumatex/Workspace/ToolbarImagePopUpCell.h"

#include <QIcon>
#include <QPainter>
#include <map>

#include "Platform/Foundation/Bundle.h"

namespace lumatex {

QRectF ToolbarImagePopUpCell::imageRect(const QRectF& frame) {
    return {frame.x() + frame.width() / 2 - 10 - 8, frame.y() + frame.height() / 2 - 10, 20, 20};
}

QRectF SimpleImagePopUpCell::imageRect(const QRectF& frame) {
    return {frame.x() + frame.width() / 2 - 7.5, frame.y() + frame.height() / 2 - 5.5, 15, 11};
}

QIcon toolbarImage(const QString& name) {
    static std::map<QString, QIcon> cache;
    if (auto found = cache.find(name); found != cache.end()) return found->second;
    QIcon icon;
    if (auto bundle = platform::foundation::Bundle::forPackage("Lumatex"))
        if (auto file = bundle->urlForResource(name.toStdString(), "svg"))
            icon = QIcon(QString::fromStdString(file->string()));
    cache[name] = icon;
    return icon;
}

template <typename Cell> void ImagePopUpButton<Cell>::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    const QRectF target = Cell::imageRect(QRectF(rect()));
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    toolbarImage(QString::fromLatin1(Cell::imageName)).paint(&painter, target.toAlignedRect());
}

template class ImagePopUpButton<ToolbarImagePopUpCell>;
template class ImagePopUpButton<SimpleImagePopUpCell>;

} // namespace lumatex
