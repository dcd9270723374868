/*
 * Makes a label a drop target for image files: a drop is announced through the notification center
 * with the view as sender and the local path under imageDroppedURLKey, and observers do the rest.
 */
#include "Lumatex/Lumatex/FilterViewController/ImageView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <filesystem>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/PBRInspector/ImageDrop.h"

namespace lumatex {

ImageView::ImageView(QWidget* parent) : QLabel(parent) {
    setAcceptDrops(true);
}

void ImageView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ImageView::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    // Entering accepts any URLs, so ones that are not local files are turned away only here. Of
    // several dropped files just the first counts.
    if (urls.isEmpty() || !urls.front().isLocalFile()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const std::filesystem::path file = urls.front().toLocalFile().toStdString();
    platform::foundation::NotificationCenter::defaultCenter().post(surfkit::ui::imageDroppedNotification,
                                                                   static_cast<const QWidget*>(this),
                                                                   {{surfkit::ui::imageDroppedURLKey, file}});
}

} // namespace lumatex
