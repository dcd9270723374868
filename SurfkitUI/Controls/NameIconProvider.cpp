/*
 * Picks icons from the application's style and builds the type text from the suffix. The overload
 * for a file sorts it into link, folder or plain file and leaves the last two to the overload for
 * an icon type. useNameIcons() installs one shared provider in a dialog.
 */
#include "SurfkitUI/Controls/NameIconProvider.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>

namespace surfkit::ui {

QIcon NameIconProvider::icon(IconType type) const {
    QStyle* style = QApplication::style();
    switch (type) {
    case Folder:
    case Desktop:
    case Network:
    case Computer:
        return style->standardIcon(QStyle::SP_DirIcon);
    case Drive:
        return style->standardIcon(QStyle::SP_DriveHDIcon);
    case Trashcan:
        return style->standardIcon(QStyle::SP_TrashIcon);
    case File:
        // Leaves the switch for the return below, which also serves a value that matches no case.
        break;
    }
    return style->standardIcon(QStyle::SP_FileIcon);
}

QIcon NameIconProvider::icon(const QFileInfo& info) const {
    // QFileInfo answers these from the file's status; nothing is opened.
    if (info.isSymLink()) return QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon);
    // isDir() follows links, so without the earlier link test a link to a folder would show as a
    // plain folder.
    return icon(info.isDir() ? Folder : File);
}

QString NameIconProvider::type(const QFileInfo& info) const {
    if (info.isDir()) return QApplication::translate("NameIconProvider", "Folder");
    // Only the part after the last dot counts: "a.tar.gz" becomes "GZ File".
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QApplication::translate("NameIconProvider", "File")
                            : QApplication::translate("NameIconProvider", "%1 File").arg(suffix.toUpper());
}

void useNameIcons(QFileDialog* dialog) {
    // Dialogs keep a pointer to their provider: the one instance outlives them all.
    static NameIconProvider provider;
    dialog->setIconProvider(&provider);
}

} // namespace surfkit::ui
