// Thumbnails of a document: the picture of a thumbnail key, in memory or in the package, and the package file name a
// key's picture is saved under.
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace surfkit {

namespace {

constexpr const char* kThumbnailSuffix = "_thumbnail.png";

} // namespace

platform::imaging::BitmapPtr PBRDocument::thumbnailFor(const std::string& key) const {
    if (auto found = thumbnails_.find(key); found != thumbnails_.end() && found->second) {
        if (auto picture = found->second->thumbnail()) return picture;
    }
    if (!configuration_.thumbnails || !docWrapper_) return nullptr;
    auto name = configuration_.thumbnails->find(key);
    if (name == configuration_.thumbnails->end()) return nullptr;
    auto member = docWrapper_->fileWrapper(name->second);
    const auto* contents = member ? member->regularFileContents() : nullptr;
    if (!contents) return nullptr;
    try {
        return platform::imaging::decodeImage(*contents);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void PBRDocument::registerThumbnail(const std::string& forKey) {
    if (configuration_.thumbnails && docWrapper_) {
        if (auto name = configuration_.thumbnails->find(forKey); name != configuration_.thumbnails->end()) {
            if (auto member = docWrapper_->fileWrapper(name->second)) docWrapper_->removeFileWrapper(member);
        }
    }
    configuration_.setThumbnail(thumbnailFileName(forKey), forKey);
}

std::string PBRDocument::thumbnailFileName(const std::string& key) const {
    std::string name = key + kThumbnailSuffix;
    for (int counter = 1; docWrapper_ && docWrapper_->fileWrapper(name); ++counter)
        name = key + "_" + std::to_string(counter) + kThumbnailSuffix;
    return name;
}

} // namespace surfkit
