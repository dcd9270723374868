// The way a photo reaches a document window: the "Import Photo…" command (a file dialog of ours), pasting an image
// and dropping one on the window all end in readSelectionFrom(), which opens the photo in the import window (or hands
// it to the import already running). A finished import is dropped on the next turn of the main queue, never inside
// its own call, and the next photo opens a new window. Applying the crop imports through importPhoto(). Main thread
// only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "Lumatex/Lumatex/ImageFilterEditor/ImportPhotoViewController.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

class QMimeData;

namespace lumatex {

inline constexpr const char* importPhotoCommandTitle = "Import Photo…";

// The photo in the data: an image, or the first local file that reads as one; none otherwise. Only regular files
// are opened (a named pipe or a device in a dropped list would block or never end), judged by their content.
platform::imaging::BitmapPtr photoFromMimeData(const QMimeData* data);
// Whether the data looks like a photo without decoding it (for accepting a drag): an image, or a local regular file
// whose header an image reader knows.
bool holdsPhoto(const QMimeData* data);

class PhotoImporter : public QObject, public ImportViewControllerDelegate {
    Q_OBJECT
public:
    using DocumentProvider = std::function<std::shared_ptr<surfkit::PBRDocument>()>;
    PhotoImporter(DocumentProvider document, QWidget* window, QObject* parent = nullptr);
    ~PhotoImporter() override;

    // False when the data holds no readable image; nothing opens then.
    bool readSelectionFrom(const QMimeData* data);
    // Asks for a photo in a file dialog (not the platform's own) and reads the chosen file.
    void importPhotoCommand();
    ImportPhotoViewController* importViewController() const { return importViewController_.get(); }

    void importViewControllerWillAcceptImage(ImportPhotoViewController* sender,
                                             const platform::imaging::BitmapPtr& photo,
                                             const std::optional<surfkit::Crop>& crop) override;
    void importViewControllerDidFinish(ImportPhotoViewController* sender) override;

private:
    DocumentProvider document_;
    QPointer<QWidget> window_;
    std::unique_ptr<ImportPhotoViewController, surfkit::ui::ViewControllerDeleter> importViewController_;
};

} // namespace lumatex
