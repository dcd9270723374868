/*
 * Decides whether a dropped file is an image and, if it is, announces it. postImageDropped() runs
 * isImageFile() first and posts nothing when that fails, so its false answer tells a caller when
 * showCannotImportAlert() applies.
 */
#include "SurfkitUI/PBRInspector/ImageDrop.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/PBRInspector/PackageBundle.h"

namespace surfkit::ui {

namespace {

bool isImageType(const QMimeType& type) {
    if (!type.isValid()) return false;
    if (type.name().startsWith(QLatin1String("image/"))) return true;
    for (const QString& ancestor : type.allAncestors())
        if (ancestor.startsWith(QLatin1String("image/"))) return true;
    return false;
}

// A type that says nothing of the content: unknown bytes, or no bytes at all.
bool tellsNothing(const QMimeType& type) {
    return !type.isValid() || type.isDefault() || type.name() == QLatin1String("application/x-zerosize");
}

} // namespace

bool isImageFile(const std::filesystem::path& file) {
    const QFileInfo info(QString::fromStdString(file.string()));
    if (!info.exists() || info.isDir()) return false;
    static const QMimeDatabase database;
    // Content outranks the name: plain text saved as photo.png is refused, because its content
    // does name a type. An empty photo.png has the zero-size type, which tells nothing, so the
    // extension decides and it counts as an image; an unreadable one is judged by its extension
    // too.
    if (info.isReadable()) {
        const QMimeType byContent = database.mimeTypeForFile(info, QMimeDatabase::MatchContent);
        if (!tellsNothing(byContent)) return isImageType(byContent);
    }
    return isImageType(database.mimeTypeForFile(info, QMimeDatabase::MatchExtension));
}

bool postImageDropped(const QWidget* view, const std::filesystem::path& file) {
    if (!isImageFile(file)) return false;
    platform::foundation::NotificationCenter::defaultCenter().post(
        imageDroppedNotification, static_cast<const void*>(view), {{imageDroppedURLKey, file}});
    return true;
}

void showCannotImportAlert(QWidget* view) {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = packageLocalized(cannotImportTitleKey);
    alert.informativeText = packageLocalized(cannotImportMessageKey);
    alert.buttons = {packageLocalized(okTitleKey)};
    alert.beginSheet(view ? view->window() : nullptr, {});
}

} // namespace surfkit::ui
