// Icons and kinds of files by their name and status alone. A file dialog's default provider reads each listed
// file's first bytes to guess its type, which blocks for ever on a pseudo-file such as /proc/kmsg and stalls on
// slow mounts; every file dialog of the program lists files through this one instead. Main thread only.
#pragma once

#include <QAbstractFileIconProvider>

class QFileDialog;

namespace surfkit::ui {

class NameIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// Gives a non-native dialog the program's one NameIconProvider (a native dialog has no provider to replace: call it
// after the dialog is made non-native).
void useNameIcons(QFileDialog* dialog);

} // namespace surfkit::ui
