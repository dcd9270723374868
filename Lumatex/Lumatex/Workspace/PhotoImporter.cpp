#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <span>
#include <system_error>
#include <vector>

#include "Lumatex/Lumatex/Workspace/PhotoImport.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/NameIconProvider.h"

namespace lumatex {

namespace imaging = platform::imaging;
namespace fs = std::filesystem;

namespace {

// Why a file whose first bytes are no image's is refused; it is not read any further.
constexpr const char* kNotAnImage = "The file is not an image in a format that can be read.";

// What our decoders read, by extension.
constexpr const char* kPhotoExtensions[] = {"png", "jpg", "jpeg", "tif", "tiff", "bmp", "webp", "heic", "heif"};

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
std::vector<fs::path> localFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const fs::path path(url.toLocalFile().toStdString());
        std::error_code error;
        if (fs::is_regular_file(path, error)) files.push_back(path);
    }
    return files;
}

// Whether the file's first bytes are those of an image format our decoders read.
bool looksLikeImage(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<std::uint8_t, 64> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto count = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
    return imaging::detectImageFormat(std::span(head.data(), count)) != imaging::ImageFormat::unknown;
}

// The file of the data to read as a photo: the first that looks like one, else the first; none without files.
std::optional<fs::path> photoFile(const QMimeData* data) {
    const std::vector<fs::path> files = localFiles(data);
    for (const fs::path& file : files)
        if (looksLikeImage(file)) return file;
    if (!files.empty()) return files.front();
    return std::nullopt;
}

// The photo of the file, or why there is none: the decoder's words.
PhotoReading readPhotoFile(const fs::path& file) {
    PhotoReading reading;
    reading.file = file;
    try {
        reading.photo = imaging::decodeImageFile(file);
    } catch (const platform::foundation::Error& error) {
        reading.failure = error.errorDescription();
        if (!error.failureReason().empty()) reading.failure += " (" + error.failureReason() + ")";
    } catch (const std::exception& error) {
        reading.failure = error.what();
    }
    return reading;
}

// Decoding runs here, one photo at a time, off the main thread.
platform::foundation::OperationQueue& importQueue() {
    static auto* queue = [] {
        auto* made = new platform::foundation::OperationQueue("Photo Import Queue");
        made->setMaxConcurrentOperationCount(1);
        made->keepForTheProcess();
        return made;
    }();
    return *queue;
}

} // namespace

PhotoReading photoFromMimeData(const QMimeData* data) {
    if (!data) return {};
    // A file is read by our decoders; Qt's only gives the pixels that come as pixels.
    if (const auto file = photoFile(data)) return readPhotoFile(*file);
    if (data->hasImage()) return {bitmapFromImage(qvariant_cast<QImage>(data->imageData())), std::nullopt, {}};
    return {};
}

bool holdsPhoto(const QMimeData* data) {
    if (!data) return false;
    if (const auto file = photoFile(data)) return looksLikeImage(*file);
    return data->hasImage();
}

QString photoNameFilter() {
    QStringList patterns;
    for (const char* extension : kPhotoExtensions) {
        const QString lower = QString::fromLatin1(extension);
        patterns << QStringLiteral("*.") + lower << QStringLiteral("*.") + lower.toUpper();
    }
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

PhotoImporter::PhotoImporter(DocumentProvider document, QWidget* window, QObject* parent)
    : QObject(parent), document_(std::move(document)), window_(window) {}

PhotoImporter::~PhotoImporter() {
    if (reading_ > 0) QApplication::restoreOverrideCursor();
}

bool PhotoImporter::readSelectionFrom(const QMimeData* data) {
    if (!data) return false;
    if (const auto file = photoFile(data)) {
        if (!looksLikeImage(*file)) {
            refuse(*file, kNotAnImage);
            return false;
        }
        if (reading_++ == 0) QApplication::setOverrideCursor(Qt::BusyCursor);
        QPointer<PhotoImporter> self(this);
        importQueue().addOperation([self, file = *file] {
            auto reading = std::make_shared<PhotoReading>(readPhotoFile(file));
            // Back on the main thread (the application outlives the process's queues); dropped there when the
            // importer has gone meanwhile.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, reading] {
                    if (!self) return;
                    if (--self->reading_ == 0) QApplication::restoreOverrideCursor();
                    if (reading->photo)
                        self->openImport(reading->photo);
                    else
                        self->refuse(*reading->file, reading->failure);
                },
                Qt::QueuedConnection);
        });
        return true;
    }
    const imaging::BitmapPtr photo =
        data->hasImage() ? bitmapFromImage(qvariant_cast<QImage>(data->imageData())) : nullptr;
    if (!photo) return false;
    openImport(photo);
    return true;
}

void PhotoImporter::openImport(const imaging::BitmapPtr& photo) {
    if (!importViewController_) {
        importViewController_.reset(new ImportPhotoViewController);
        importViewController_->view();
    }
    importViewController_->setSourceImage(photo, this);
}

void PhotoImporter::refuse(const fs::path& file, const std::string& reason) {
    surfkit::ui::Alert alert;
    alert.messageText =
        QStringLiteral("The photo \"%1\" could not be imported.").arg(QString::fromStdString(file.filename().string()));
    alert.informativeText = QString::fromStdString(reason);
    alert.beginSheet(window_, [](int) {});
}

void PhotoImporter::importPhotoCommand() {
    auto* dialog = new QFileDialog(window_, QStringLiteral("Import Photo"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    surfkit::ui::useNameIcons(dialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(photoNameFilter());
    // The filter's pattern list, every extension in both cases, is longer than the dialog is wide: it shows "Images".
    dialog->setOption(QFileDialog::HideNameFilterDetails);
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
