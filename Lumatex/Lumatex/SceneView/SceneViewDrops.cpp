// The 3D view as a drop target: one image file becomes the material's photo, one material package folder (the same
// check as a pasted one) is merged into the document, image data without a file is taken and imports nothing.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <filesystem>

#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/QtPasteboard.h"

namespace lumatex {

namespace {

// Decides what a drag over the 3D view may offer and turns a drop into a notification. The drag
// events consult mode_ and acceptsDrop, and dropEvent hands the data to concludeDrop, which looks
// at it afresh. Nothing is imported here: a package or an image leaves as a post for
// notificationObject(), and the observers do the work. While hovering a package is known by its
// folder name, but on the drop by isMaterialPackageFolder, so an accepted drag can still end in
// the alert.
bool isImageFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.name().startsWith(QLatin1String("image/"))) return true;
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String("image/"))) return true;
    return false;
}

// Image data offered as such (no file behind it).
bool offersImageData(const QMimeData& data) {
    if (data.hasImage()) return true;
    // Encoded data may show only by its format name, for example image/png.
    for (const QString& format : data.formats())
        if (format.startsWith(QLatin1String("image/"))) return true;
    return false;
}

// A local folder named "*.pbrp" (not a link to one).
bool isPackageName(const QString& path) {
    const QFileInfo info(path);
    // isDir() follows links, hence the separate link check. The suffix is the part after the last
    // dot and its case counts: "a.b.pbrp" passes, "a.PBRP" does not.
    return info.isDir() && !info.isSymLink() && info.suffix() == QLatin1String(SceneView::packageExtension);
}

QList<QUrl> droppedUrls(const QMimeData& data) {
    return data.hasUrls() ? data.urls() : QList<QUrl>{};
}

} // namespace

QString SceneView::cannotImportTitle() {
    return tr("The dropped item cannot be imported.");
}

QString SceneView::cannotImportMessage() {
    return tr("Drop one image file, or one material package (.pbrp), onto the 3D view.");
}

bool SceneView::acceptsDrop(const QMimeData& data) {
    const QList<QUrl> urls = droppedUrls(data);
    if (urls.isEmpty()) return offersImageData(data);
    // Two files are refused here even if both are images, and so is a remote URL.
    if (urls.size() != 1 || !urls.front().isLocalFile()) return false;
    const QString path = urls.front().toLocalFile();
    return isPackageName(path) || isImageFile(path);
}

bool SceneView::postImageDropped(const QString& path) {
    // False means that nothing was posted; concludeDrop counts on this to decide about the alert.
    if (!isImageFile(path)) return false;
    platform::foundation::NotificationCenter::defaultCenter().post(
        imageDroppedNotification, notificationObject(), {{urlKey, std::filesystem::path(path.toStdString())}});
    return true;
}

void SceneView::concludeDrop(const QMimeData& data) {
    const QList<QUrl> urls = droppedUrls(data);
    if (urls.size() == 1 && urls.front().isLocalFile() &&
        surfkit::ui::isMaterialPackageFolder(urls.front().toLocalFile())) {
        platform::foundation::FileWrapperPtr wrapper;
        try {
            wrapper = platform::foundation::FileWrapper::read(urls.front().toLocalFile().toStdString());
        } catch (const std::exception& error) {
            qWarning("3D view: the dropped package could not be read: %s", error.what());
        }
        // A package that could not be read falls through to the image loop, where a folder is no
        // image file, so the user gets the alert.
        if (wrapper) {
            wrapper->setPreferredFilename(urls.front().fileName().toStdString());
            platform::foundation::NotificationCenter::defaultCenter().post(
                documentDroppedNotification, notificationObject(), {{fileWrapperKey, wrapper}});
            return;
        }
    }
    // Without URLs the loop does not run and the drop ends silently. With several, each image is
    // posted even when another item fails: a.png and notes.txt give one post and one alert.
    bool failed = false;
    for (const QUrl& url : urls)
        if (!url.isLocalFile() || !postImageDropped(url.toLocalFile())) failed = true;
    if (!failed) return;
    surfkit::ui::Alert alert;
    alert.messageText = cannotImportTitle();
    alert.informativeText = cannotImportMessage();
    alert.buttons = {tr("OK")};
    alert.style = surfkit::ui::Alert::Style::warning;
    alert.beginSheet(window(), {});
}

void SceneView::dragEnterEvent(QDragEnterEvent* event) {
    if (mode_ == Mode::Interactive && event->mimeData() && acceptsDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SceneView::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move, so a change of mode during the drag takes effect.
    if (mode_ == Mode::Interactive && event->mimeData() && acceptsDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SceneView::dropEvent(QDropEvent* event) {
    if (mode_ != Mode::Interactive || !event->mimeData()) return;
    // Accepted before the outcome is known; a failed import is told by the alert, not by the drop
    // action.
    event->acceptProposedAction();
    concludeDrop(*event->mimeData());
}

} // namespace lumatex
