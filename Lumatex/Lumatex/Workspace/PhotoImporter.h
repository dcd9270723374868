// The way a photo reaches a document window: the "Import Photo…" command (a file dialog of ours), pasting an image
// or a file and dropping one on the window all end in readSelectionFrom(), which opens the photo in the import window
// (or hands it to the import already running). A finished import is dropped on the next turn of the main queue, never
// inside its own call, and the next photo opens a new window. Applying the crop imports through importPhoto(). Main
// thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lumatex/Lumatex/ImageFilterEditor/ImportPhotoViewController.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

class QMimeData;

namespace lumatex {

inline constexpr const char* importPhotoCommandTitle = "Import Photo…";

// What data brings as a photo: the pixels of an image it holds, or the first local regular file it names that an
// image reader knows by its first bytes (else the first local regular file), decoded by our own decoders (upright by
// its orientation, any bit depth, bounded). Only regular files are opened (a named pipe or a device in a dropped
// list would block or never end).
struct PhotoReading {
    platform::imaging::BitmapPtr photo;
    // The file it was read from, or that could not be read; none for pixels and for data without either.
    std::optional<std::filesystem::path> file;
    // Why the file gave no photo, in words for people; empty when it gave one.
    std::string failure;
    explicit operator bool() const { return photo != nullptr; }
};
PhotoReading photoFromMimeData(const QMimeData* data);
// Whether the data looks like a photo without decoding it (for accepting a drag): an image, or a local regular file
// whose first bytes an image reader knows.
bool holdsPhoto(const QMimeData* data);
// The file dialog's filter: every extension our decoders read, in both cases.
QString photoNameFilter();

class PhotoImporter : public QObject, public ImportViewControllerDelegate {
    Q_OBJECT
public:
    using DocumentProvider = std::function<std::shared_ptr<surfkit::PBRDocument>()>;
    PhotoImporter(DocumentProvider document, QWidget* window, QObject* parent = nullptr);
    ~PhotoImporter() override;

    // True when the data holds an image or names a file that looks like one. Pixels open the import window at once;
    // a file is decoded on a queue of its own (the pointer shows the program busy meanwhile) and then opens it. A
    // file that gives no photo, also one found out only while decoding, opens nothing and is named in an alert on
    // the window with the reason; the document stays as it was.
    bool readSelectionFrom(const QMimeData* data);
    // Whether a file is being decoded.
    bool isReadingPhoto() const { return reading_ > 0; }
    // Asks for a photo in a file dialog (not the platform's own) and reads the chosen file.
    void importPhotoCommand();
    ImportPhotoViewController* importViewController() const { return importViewController_.get(); }

    void importViewControllerWillAcceptImage(ImportPhotoViewController* sender,
                                             const platform::imaging::BitmapPtr& photo,
                                             const std::optional<surfkit::Crop>& crop) override;
    void importViewControllerDidFinish(ImportPhotoViewController* sender) override;

private:
    void openImport(const platform::imaging::BitmapPtr& photo);
    void refuse(const std::filesystem::path& file, const std::string& reason);

    DocumentProvider document_;
    int reading_ = 0;
    QPointer<QWidget> window_;
    std::unique_ptr<ImportPhotoViewController, surfkit::ui::ViewControllerDeleter> importViewController_;
};

} // namespace lumatex
