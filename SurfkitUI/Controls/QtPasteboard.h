// The core's pasteboard over Qt's data-transfer objects: the system clipboard (the program installs one as the
// general pasteboard) or the QMimeData of a drag. A file wrapper travels as its serialised bytes under the core's
// file-contents type; a wrapper whose preferred file name is a file or folder on disk is also offered to other
// programs as that file's URL. Main thread only, like the clipboard itself.
#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "SurfkitCore/PBRDocument/Pasteboard.h"

class QMimeData;

namespace surfkit::ui {

class QtPasteboard : public Pasteboard {
public:
    // Over the application's clipboard.
    QtPasteboard();
    // Over the data of a drag (not owned; it must outlive the pasteboard's use).
    explicit QtPasteboard(QMimeData* data);

    void declareTypes(const std::vector<std::string>& types) override;
    void clearContents() override;
    bool writeFileWrapper(const platform::foundation::FileWrapper& wrapper) override;
    platform::foundation::FileWrapperPtr readFileWrapper() const override;
    // The declared types, then the formats the data holds.
    std::vector<std::string> types() const override;

private:
    // The data being read: the drag's, else the clipboard's current data (may be null).
    const QMimeData* currentData() const;

    QPointer<QMimeData> dragData_;
    bool overClipboard_ = false;
    std::vector<std::string> declared_;
};

} // namespace surfkit::ui
