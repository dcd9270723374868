// The core's pasteboard over Qt's data-transfer objects: the system clipboard (the program installs one as the
// general pasteboard) or the QMimeData of a drag. A file wrapper travels as its serialised bytes under the core's
// file-contents type; a wrapper whose preferred file name is a file or folder on disk is also offered to other
// programs as that file's URL. Other programs put a package on the clipboard as a file list naming its folder; such
// a list is read only when it names one material package within the limits below. Main thread only, like the
// clipboard itself.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "SurfkitCore/PBRDocument/Pasteboard.h"

class QMimeData;

namespace surfkit::ui {

// A material package folder taken from outside (a file list, a drop) is read only within these.
inline constexpr std::size_t maximumPackageFiles = 4096;
inline constexpr std::uintmax_t maximumPackageBytes = std::uintmax_t(1) << 30;

// Whether the path is a folder (not a link to one) whose name ends in ".pbrp", holding a "Configuration.json" file,
// with at most maximumPackageFiles files of maximumPackageBytes in all; links inside are not followed.
bool isMaterialPackageFolder(const QString& path);

// A file list that names no package a material can be read from.
class PastedFilesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QtPasteboard : public Pasteboard {
public:
    // Over the application's clipboard.
    QtPasteboard();
    // Over the data of a drag (not owned; it must outlive the pasteboard's use).
    explicit QtPasteboard(QMimeData* data);

    void declareTypes(const std::vector<std::string>& types) override;
    void clearContents() override;
    bool writeFileWrapper(const platform::foundation::FileWrapper& wrapper) override;
    // The wrapper under the file-contents type, else the package folder the file list names (its folder's name as
    // the preferred file name); none when there is neither. A file list that is not exactly one local package
    // folder passing isMaterialPackageFolder throws PastedFilesError; reading the folder throws its own error.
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
