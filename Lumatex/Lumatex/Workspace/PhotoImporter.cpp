#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"

#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Lumatex/Lumatex/Workspace/PhotoImport.h"

namespace lumatex {

namespace imaging = platform::imaging;

namespace {

imaging::BitmapPtr bitmapFromImage(const QImage& image) {
    if (image.isNull()) return nullptr;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rgba.width()) * rgba.height() * 4);
    const std::size_t row = static_cast<std::size_t>(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(pixels.data() + row * y, rgba.constScanLine(y), row);
    return imaging::Bitmap::make(rgba.width(), rgba.height(), 4, imaging::ComponentType::UInt8,
                                 imaging::ColorModel::sRGB, std::move(pixels));
}

// The local regular files of the data, in order; remote addresses and anything else are passed over.
std::vector<QString> localFiles(const QMimeData* data) {
    std::vector<QString> files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), error)) files.push_back(path);
    }
    return files;
}

} // namespace

imaging::BitmapPtr photoFromMimeData(const QMimeData* data) {
    if (!data) return nullptr;
    if (data->hasImage())
        if (auto bitmap = bitmapFromImage(qvariant_cast<QImage>(data->imageData()))) return bitmap;
    for (const QString& file : localFiles(data)) {
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        if (auto bitmap = bitmapFromImage(reader.read())) return bitmap;
    }
    return nullptr;
}

bool holdsPhoto(const QMimeData* data) {
    if (!data) return false;
    if (data->hasImage()) return true;
    for (const QString& file : localFiles(data)) {
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        if (reader.canRead()) return true;
    }
    return false;
}

PhotoImporter::PhotoImporter(DocumentProvider document, QWidget* window, QObject* parent)
    : QObject(parent), document_(std::move(document)), window_(window) {}

PhotoImporter::~PhotoImporter() = default;

bool PhotoImporter::readSelectionFrom(const QMimeData* data) {
    const imaging::BitmapPtr photo = photoFromMimeData(data);
    if (!photo) return false;
    if (!importViewController_) {
        importViewController_.reset(new ImportPhotoViewController);
        importViewController_->view();
    }
    importViewController_->setSourceImage(photo, this);
    return true;
}

void PhotoImporter::importPhotoCommand() {
    auto* dialog = new QFileDialog(window_, QStringLiteral("Import Photo"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.webp)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        readSelectionFrom(&data);
    });
    dialog->open();
}

void PhotoImporter::importViewControllerWillAcceptImage(ImportPhotoViewController*, const imaging::BitmapPtr& photo,
                                                        const std::optional<surfkit::Crop>& crop) {
    importPhoto(document_ ? document_() : nullptr, photo, crop, window_);
}

void PhotoImporter::importViewControllerDidFinish(ImportPhotoViewController* sender) {
    if (!sender || sender != importViewController_.get()) return;
    // The controller is still on the call stack: it goes on the next turn.
    QTimer::singleShot(0, [finished = importViewController_.release()] {
        std::unique_ptr<ImportPhotoViewController, surfkit::ui::ViewControllerDeleter> gone(finished);
    });
}

} // namespace lumatex
