#include "SurfkitCore/PBRLibrary/ImageFile.h"

#include <cerrno>
#include <unistd.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OperationQueue.h"

namespace surfkit {

using platform::foundation::MainQueue;
using platform::foundation::NotificationCenter;
using platform::foundation::OperationQueue;
using platform::imaging::BitmapPtr;
namespace imaging = platform::imaging;

namespace {

constexpr const char* kPreviewQueueName = "AAPLImageFile Preview Loading Queue";
constexpr int kDefaultPreviewWidth = 160;

// One queue for the previews of every file, of the default width; it lives for the rest of the process.
OperationQueue& previewQueue() {
    static OperationQueue* queue = [] {
        auto* made = new OperationQueue(kPreviewQueueName);
        made->keepForTheProcess();
        return made;
    }();
    return *queue;
}

std::mutex& serviceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<ThumbnailService>& serviceSlot() {
    static std::shared_ptr<ThumbnailService> service;
    return service;
}

// The first bytes of a file, enough for every image signature.
std::vector<std::uint8_t> fileHead(const std::filesystem::path& path) {
    std::vector<std::uint8_t> head(64);
    try {
        // Only a regular file: a FIFO named as a photo would block the read.
        const auto file = platform::foundation::FileDescriptor::openRegularFile(path);
        ssize_t got;
        do {
            got = ::read(file.get(), head.data(), head.size());
        } while (got < 0 && errno == EINTR);
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    } catch (const platform::foundation::FileError&) {
        return {};
    }
    return head;
}

// A folder path may end in a separator ("Doc.pbrp/"); its name and extension are those of the last component.
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    return path.has_filename() || !path.has_parent_path() ? path : path.parent_path();
}

} // namespace

std::shared_ptr<ThumbnailService> ThumbnailService::shared() {
    std::lock_guard lock(serviceMutex());
    return serviceSlot();
}

void ThumbnailService::setShared(std::shared_ptr<ThumbnailService> service) {
    std::lock_guard lock(serviceMutex());
    serviceSlot() = std::move(service);
}

std::optional<ImageFile::LoadingState> ImageFile::loadingStateFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<LoadingState>(rawValue);
}

const char* ImageFile::rawValue(NotificationKey key) {
    return key == NotificationKey::url ? "url" : "domain";
}

ImageFile::ImageFile(const std::filesystem::path& url, std::optional<std::string> domain)
    : url_(url), domain_(std::move(domain)) {}

std::shared_ptr<ImageFile> ImageFile::make(const std::filesystem::path& URL, std::optional<std::string> domain) {
    std::shared_ptr<ImageFile> file(new ImageFile(URL, std::move(domain)));
    // Type, size and date in one go; any failure leaves all three at their initial values.
    std::error_code error;
    const auto status = std::filesystem::status(URL, error);
    if (error || !std::filesystem::exists(status)) return file;
    const auto date = std::filesystem::last_write_time(URL, error);
    if (error) return file;
    std::uint64_t size = 0;
    // What is no regular file has the kind freedesktop's MIME types give it, and is never read.
    std::string type;
    switch (status.type()) {
    case std::filesystem::file_type::regular:
        size = std::filesystem::file_size(URL, error);
        if (error) return file;
        type = std::string(imaging::mimeType(imaging::detectImageFormat(fileHead(URL))));
        break;
    case std::filesystem::file_type::directory:
        type = "inode/directory";
        break;
    case std::filesystem::file_type::fifo:
        type = "inode/fifo";
        break;
    case std::filesystem::file_type::character:
        type = "inode/chardevice";
        break;
    case std::filesystem::file_type::block:
        type = "inode/blockdevice";
        break;
    case std::filesystem::file_type::socket:
        type = "inode/socket";
        break;
    default:
        type = "application/octet-stream";
        break;
    }
    file->fileType_ = type;
    file->fileSize_ = size;
    file->dateLastUpdated_ = date;
    return file;
}

std::filesystem::path ImageFile::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

void ImageFile::setUrl(const std::filesystem::path& url) {
    std::lock_guard lock(mutex_);
    url_ = url;
}

std::optional<std::vector<std::uint8_t>> ImageFile::data() const {
    std::lock_guard lock(mutex_);
    if (!data_) return std::nullopt;
    return **data_;
}

void ImageFile::setData(std::optional<std::vector<std::uint8_t>> data) {
    std::lock_guard lock(mutex_);
    const bool same = data_.has_value() == data.has_value() && (!data || **data_ == *data);
    if (data)
        data_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(*data));
    else
        data_.reset();
    if (same) return;
    // Images made from other bytes no longer stand for this file.
    imageSource_.reset();
    cgImage_.reset();
    ++contentGeneration_;
}

std::optional<std::string> ImageFile::domain() const {
    std::lock_guard lock(mutex_);
    return domain_;
}

void ImageFile::setDomain(std::optional<std::string> domain) {
    std::lock_guard lock(mutex_);
    domain_ = std::move(domain);
}

ImageFile::LoadingState ImageFile::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void ImageFile::setState(LoadingState state) {
    {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    if (state == LoadingState::unloaded) setPreviewImage(nullptr);
}

BitmapPtr ImageFile::previewImage() const {
    std::lock_guard lock(mutex_);
    return previewImage_;
}

void ImageFile::setPreviewImage(BitmapPtr image) {
    std::filesystem::path url;
    std::optional<std::string> domain;
    {
        std::lock_guard lock(mutex_);
        previewImage_ = image;
        url = url_;
        domain = domain_;
    }
    previewObservers_.post(previewImageKey, this);
    if (!image) return;
    NotificationCenter::defaultCenter().post(
        ImagePreviewLoaded, this, {{rawValue(NotificationKey::url), url}, {rawValue(NotificationKey::domain), domain}});
}

platform::foundation::ObserverToken ImageFile::observePreviewImage(std::function<void(const ImageFile&)> handler) {
    return previewObservers_.addObserver(previewImageKey, this,
                                         [this, handler = std::move(handler)](const auto&) { handler(*this); });
}

std::optional<ImageFile::ImageSource> ImageFile::loadImageSource(const std::filesystem::path& url) {
    std::optional<std::shared_ptr<const std::vector<std::uint8_t>>> bytes;
    {
        std::lock_guard lock(mutex_);
        if (imageSource_) return imageSource_;
        bytes = data_;
    }
    // Bytes that are not an image do not fall back to the file.
    ImageSource source;
    source.file = url;
    if (bytes) {
        source.bytes = *bytes;
        source.format = imaging::detectImageFormat(**bytes);
    } else {
        source.format = imaging::detectImageFormat(fileHead(url));
    }
    if (source.format == imaging::ImageFormat::unknown) return std::nullopt;
    std::lock_guard lock(mutex_);
    // The bytes may have changed meanwhile; a source of old bytes is not kept.
    if (data_ == bytes && !imageSource_) imageSource_ = source;
    return source;
}

namespace {

std::optional<std::vector<std::uint8_t>> readSource(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                                    const std::filesystem::path& file) {
    if (bytes) return *bytes;
    try {
        return platform::foundation::readFileBytes(file);
    } catch (const platform::foundation::Error& failure) {
        platform::foundation::logInfo("ImageFile", std::string(failure.what()) + " " + failure.failureReason());
        return std::nullopt;
    }
}

} // namespace

BitmapPtr ImageFile::cgImage() {
    std::lock_guard decodeLock(decodeMutex_);
    std::uint64_t generation = 0;
    std::filesystem::path url;
    {
        std::lock_guard lock(mutex_);
        if (cgImage_) return cgImage_;
        generation = contentGeneration_;
        url = url_;
    }
    auto source = loadImageSource(url);
    if (!source) return nullptr;
    BitmapPtr image;
    if (auto bytes = readSource(source->bytes, source->file)) {
        try {
            image = imaging::decodeImage(*bytes);
        } catch (const imaging::ImageCodecError&) {
            return nullptr; // nothing is stored, so a later read tries again
        }
    }
    std::lock_guard lock(mutex_);
    if (image && generation == contentGeneration_) cgImage_ = image;
    return image;
}

BitmapPtr ImageFile::imageSourcePreview(const std::filesystem::path& url, int maxSize) {
    auto source = loadImageSource(url);
    if (!source) return nullptr;
    auto bytes = readSource(source->bytes, source->file);
    if (!bytes) return nullptr;
    try {
        return imaging::decodeThumbnail(*bytes, maxSize);
    } catch (const imaging::ImageCodecError&) {
        return nullptr;
    }
}

void ImageFile::requestPreviewImage(int maxSize) {
    {
        std::lock_guard lock(mutex_);
        if (previewImage_ && previewImage_->width() >= maxSize) return;
        if (state_ != LoadingState::unloaded && state_ != LoadingState::retry) {
            // While a preview is being made, or after an attempt that gave none, only larger requests go ahead.
            const int width = previewImage_ ? previewImage_->width() : kDefaultPreviewWidth;
            if (width >= maxSize) return;
        }
    }
    previewQueue().addOperation([self = shared_from_this(), maxSize] { self->runPreviewOperation(maxSize); });
}

void ImageFile::runPreviewOperation(int maxSize) {
    std::filesystem::path url;
    {
        std::lock_guard lock(mutex_);
        if (state_ != LoadingState::retry) state_ = LoadingState::processing;
        url = url_;
    }
    const std::filesystem::path named = withoutTrailingSeparator(url);
    const std::string extension = named.extension().string();
    if (extension == ".pbr" || extension == ".pbrp") {
        // A package is a folder: the service gets its path without the trailing separator.
        requestThumbnail(extension == ".pbrp" ? named : url, maxSize);
        return;
    }
    BitmapPtr preview = imageSourcePreview(url, maxSize);
    if (!preview) return; // state stays processing: later requests up to 160 pixels are dropped
    MainQueue::async([self = shared_from_this(), preview] {
        self->setPreviewImage(preview);
        self->setState(LoadingState::finished);
    });
}

void ImageFile::requestThumbnail(const std::filesystem::path& url, int maxSize) {
    auto completion = [self = shared_from_this(), url, maxSize](BitmapPtr thumbnail, std::optional<std::string> error) {
        self->thumbnailArrived(std::move(thumbnail), error.has_value(), url, maxSize);
    };
    if (auto service = ThumbnailService::shared())
        service->generateThumbnail(url, maxSize, std::move(completion));
    else
        completion(nullptr, std::string("no thumbnail service"));
}

void ImageFile::thumbnailArrived(BitmapPtr thumbnail, bool failed, const std::filesystem::path& url, int maxSize) {
    if (thumbnail && !failed) {
        {
            std::lock_guard lock(mutex_);
            state_ = LoadingState::finished;
        }
        MainQueue::async([self = shared_from_this(), thumbnail] { self->setPreviewImage(thumbnail); });
        return;
    }
    LoadingState before;
    {
        std::lock_guard lock(mutex_);
        before = state_;
        if (before == LoadingState::processing) state_ = LoadingState::retry;
        if (before == LoadingState::retry) state_ = LoadingState::finished;
    }
    if (before == LoadingState::processing) {
        requestPreviewImage(maxSize); // one more attempt, let through by retry
    } else if (before == LoadingState::retry) {
        // The second failure: the image decoder's preview, which for a document file is normally none.
        BitmapPtr preview = imageSourcePreview(url, maxSize);
        MainQueue::async([self = shared_from_this(), preview] { self->setPreviewImage(preview); });
    }
}

std::string ImageFile::description() const {
    std::error_code error;
    const auto path = url();
    const auto absolute = std::filesystem::absolute(path, error);
    return "{ImageFile: " + (error ? path : absolute).string() + "}";
}

} // namespace surfkit
