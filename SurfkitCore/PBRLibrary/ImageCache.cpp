#include "SurfkitCore/PBRLibrary/ImageCache.h"

#include <map>
#include <mutex>

#include "Platform/Foundation/UUID.h"

namespace surfkit {

namespace {

constexpr int kAddedPreviewSize = 160;

struct FileTable {
    std::mutex mutex;
    std::map<std::string, std::vector<std::shared_ptr<ImageFile>>> files;
};

FileTable& table() {
    static FileTable* instance = new FileTable; // used by caches destroyed at exit too
    return *instance;
}

std::shared_ptr<ImageFile> find(const std::vector<std::shared_ptr<ImageFile>>& files,
                                const std::filesystem::path& url) {
    for (const auto& file : files)
        if (file->url() == url) return file;
    return nullptr;
}

} // namespace

ImageCache& ImageCache::shared() {
    static ImageCache* cache = new ImageCache(std::string(GobalCacheName));
    return *cache;
}

ImageCache::ImageCache(std::optional<std::string> identifier)
    : identifier_(identifier ? std::move(*identifier) : platform::foundation::UUID().uuidString()) {}

ImageCache::~ImageCache() {
    clear();
}

std::optional<std::vector<std::shared_ptr<ImageFile>>> ImageCache::imageFiles() const {
    std::lock_guard lock(table().mutex);
    auto it = table().files.find(identifier_);
    if (it == table().files.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<ImageFile> ImageCache::imageFile(const std::filesystem::path& url) const {
    auto files = imageFiles();
    return files ? find(*files, url) : nullptr;
}

std::shared_ptr<ImageFile> ImageCache::imageFile(const platform::imaging::BitmapPtr& image) const {
    auto files = imageFiles();
    if (!files || !image) return nullptr;
    for (const auto& file : *files) // outside the lock: this may decode
        if (file->cgImage() == image) return file;
    return nullptr;
}

std::shared_ptr<ImageFile> ImageCache::addFile(const std::filesystem::path& url) {
    auto file = ImageFile::make(url, identifier_);
    std::lock_guard lock(table().mutex);
    // Another thread may have added the same url meanwhile: that file wins.
    if (auto it = table().files.find(identifier_); it != table().files.end())
        if (auto existing = find(it->second, url)) return existing;
    cachedFiles_.push_back(file);
    table().files[identifier_] = cachedFiles_;
    return file;
}

std::shared_ptr<ImageFile> ImageCache::addImage(const std::filesystem::path& url, std::vector<std::uint8_t> data) {
    if (auto file = imageFile(url)) {
        const auto held = file->data();
        const bool changed = !held || *held != data;
        file->setData(std::move(data));
        if (changed) {
            file->setState(ImageFile::LoadingState::unloaded); // drops the preview of the old bytes
            file->requestPreviewImage(kAddedPreviewSize);
        }
        return file;
    }
    auto file = addFile(url);
    file->setData(std::move(data));
    file->requestPreviewImage(kAddedPreviewSize);
    return file;
}

platform::imaging::BitmapPtr ImageCache::image(const std::filesystem::path& url, int maxSize) {
    auto file = imageFile(url);
    if (file) {
        if (auto preview = file->previewImage()) return preview;
    } else {
        file = addFile(url);
    }
    file->requestPreviewImage(maxSize);
    return file->previewImage();
}

void ImageCache::clear() {
    std::lock_guard lock(table().mutex);
    // The cache's own list goes too: the next addition must not bring the cleared files back.
    cachedFiles_.clear();
    table().files[identifier_].clear();
}

} // namespace surfkit
