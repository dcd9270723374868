/*
 * Asks the file manager on the session bus to select the file, and opens the containing folder
 * when there is no bus connection or the call returns an error. The reply comes through the event
 * loop, so reveal() returns before the outcome is known.
 */
#include "SurfkitUI/Controls/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "Platform/Foundation/Logger.h"

namespace surfkit::ui {

namespace {

void openFolderOf(const QString& absolutePath) {
    // The last component is dropped: for "/a/b.txt" the folder "/a" is opened.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(absolutePath).absolutePath());
    if (!QDesktopServices::openUrl(folder))
        platform::foundation::logWarning("FileRevealer",
                                         "could not open the folder " + folder.toString().toStdString());
}

} // namespace

void FileRevealer::reveal(const QString& filePath) {
    if (filePath.isEmpty()) return;
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(absolute);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, not plain paths, and a startup identifier; both arguments
    // are needed to match its signature.
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The path is captured by value because reveal() has returned by then, and the watcher has no
    // parent, so it must delete itself here.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [absolute](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<> reply = *w;
        if (reply.isError()) openFolderOf(absolute);
        w->deleteLater();
    });
}

} // namespace surfkit::ui
