/*
 * Moves file wrappers through a QMimeData that is either the clipboard's current one or a drag's,
 * chosen by the constructor. Writing to the clipboard builds a new data object and hands it over,
 * while writing to a drag changes its object in place. Reading prefers the serialised bytes and
 * turns to a file list only when these are absent, checking the folder's shape and size before
 * loading it. The declared type names are kept apart from the data and merged with its formats in
 * types().
 */
#include "SurfkitUI/Controls/QtPasteboard.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "Platform/Foundation/FileWrapper.h"

namespace surfkit::ui {

using platform::foundation::FileWrapper;
using platform::foundation::FileWrapperPtr;

namespace {

// The clipboard's data is read-only and belongs to the clipboard, so adding a format needs a new
// object. The caller owns the copy, which is empty when there is no data.
QMimeData* copyOf(const QMimeData* data) {
    auto* copy = new QMimeData;
    if (!data) return copy;
    for (const QString& format : data->formats())
        copy->setData(format, data->data(format));
    return copy;
}

} // namespace

bool isMaterialPackageFolder(const QString& path) {
    // A folder's path may end in a separator; its name is that of the last component.
    const QFileInfo info(QDir::cleanPath(path));
    if (!info.isDir() || info.isSymLink() || info.suffix() != QLatin1String("pbrp")) return false;
    const QFileInfo configuration(info.filePath() + QStringLiteral("/Configuration.json"));
    // isFile() follows links, so a link to a file has to be refused separately.
    if (!configuration.isFile() || configuration.isSymLink()) return false;
    std::error_code error;
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    // The error-code forms keep the walk from throwing: a folder that cannot be opened or stepped
    // through ends the loop and gives false below. By default the iterator does not enter linked
    // folders.
    for (auto it = std::filesystem::recursive_directory_iterator(info.filePath().toStdString(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        bytes += it->file_size(error);
        // Both limits are inclusive: 4096 files pass and the 4097th fails. Testing inside the loop
        // stops the walk at the first excess instead of going through a huge tree. Folders are not
        // counted.
        if (++files > maximumPackageFiles || bytes > maximumPackageBytes) return false;
    }
    return !error;
}

QtPasteboard::QtPasteboard() : overClipboard_(true) {}

// Held through a QPointer: once the drag's data is deleted, reads find nothing and writes return
// false.
QtPasteboard::QtPasteboard(QMimeData* data) : dragData_(data) {}

const QMimeData* QtPasteboard::currentData() const {
    if (!overClipboard_) return dragData_.data();
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

// Only the names are recorded; the data itself is put in place by writeFileWrapper().
void QtPasteboard::declareTypes(const std::vector<std::string>& types) {
    declared_ = types;
}

void QtPasteboard::clearContents() {
    declared_.clear();
    if (overClipboard_) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setMimeData(new QMimeData);
    } else if (dragData_) {
        dragData_->clear();
    }
}

bool QtPasteboard::writeFileWrapper(const FileWrapper& wrapper) {
    const auto bytes = wrapper.serializedRepresentation();
    const QByteArray contents(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    const QString type = QString::fromLatin1(fileContentsType);
    if (std::find(declared_.begin(), declared_.end(), fileContentsType) == declared_.end())
        declared_.push_back(fileContentsType);

    // The formats already on the clipboard are copied along, so the wrapper is added to them. The
    // copy belongs to this method until setMimeData() takes it over, which is why the path without
    // a clipboard deletes it.
    QMimeData* target = overClipboard_ ? copyOf(currentData()) : dragData_.data();
    if (!target) return false;
    target->setData(type, contents);
    // Other programs take the package as the file it was written to.
    if (auto name = wrapper.preferredFilename()) {
        const std::filesystem::path file(*name);
        std::error_code error;
        // A relative name is no more than a name and says nothing about where a file lies, so no
        // URL is offered for it.
        if (file.is_absolute() && std::filesystem::exists(file, error))
            target->setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    }
    if (overClipboard_) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            delete target;
            return false;
        }
        clipboard->setMimeData(target);
    }
    return true;
}

FileWrapperPtr QtPasteboard::readFileWrapper() const {
    const QMimeData* data = currentData();
    const QString type = QString::fromLatin1(fileContentsType);
    if (!data) return nullptr;
    // This comes before the file list because writeFileWrapper() may put both in the same data.
    // Bytes that cannot be decoded give null, and the file list is not tried instead.
    if (data->hasFormat(type)) {
        const QByteArray contents = data->data(type);
        try {
            return FileWrapper::fromSerializedRepresentation(
                std::span(reinterpret_cast<const std::uint8_t*>(contents.constData()), contents.size()));
        } catch (const platform::foundation::FileWrapperError&) {
            return nullptr;
        }
    }
    const QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>{};
    // Data with neither bytes nor files, such as plain text, is simply nothing to paste. Only a
    // file list that does not qualify is an error.
    if (urls.isEmpty()) return nullptr;
    if (urls.size() != 1 || !urls.front().isLocalFile() || !isMaterialPackageFolder(urls.front().toLocalFile()))
        throw PastedFilesError("The clipboard holds no material package: one package folder (\u201c.pbrp\u201d) "
                               "with its \u201cConfiguration.json\u201d, of at most 4096 files and 1 GB, can be "
                               "pasted.");
    // Without the cleaning, a path such as "/a/Wood.pbrp/" would have an empty file name; cleaned,
    // it gives "Wood.pbrp".
    const QFileInfo folder(QDir::cleanPath(urls.front().toLocalFile()));
    FileWrapperPtr wrapper = FileWrapper::read(folder.filePath().toStdString());
    wrapper->setPreferredFilename(folder.fileName().toStdString());
    return wrapper;
}

// A format that was also declared is listed once, at its declared place.
std::vector<std::string> QtPasteboard::types() const {
    std::vector<std::string> result = declared_;
    if (const QMimeData* data = currentData())
        for (const QString& format : data->formats()) {
            const std::string name = format.toStdString();
            if (std::find(result.begin(), result.end(), name) == result.end()) result.push_back(name);
        }
    return result;
}

} // namespace surfkit::ui
