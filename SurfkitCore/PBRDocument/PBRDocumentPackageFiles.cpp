// The package files that a material or variant alone referred to: whether another one still uses a file, taking a
// file or a thumbnail out of the package, and putting what was taken back when the change is undone.
#include <algorithm>

#include "SurfkitCore/PBRConfiguration/TextSupport.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace surfkit {

namespace {

// A record without a filter configuration refers to no file. The comparison goes through sameText,
// as do the other name and path checks here, and not through plain string equality.
bool refersTo(const std::optional<FilterConfig>& config, const std::string& file) {
    if (!config) return false;
    const std::vector<std::string> files = config->imageFiles();
    return std::any_of(files.begin(), files.end(), [&](const std::string& used) { return text::sameText(used, file); });
}

// Whether a material of the store other than the excepted one (only its excepted variant, when one is named) refers
// to the file.
bool storeUses(const MaterialConfigDictionary& store, const std::string& file,
               const std::optional<std::string>& exceptMaterial, const std::optional<std::string>& exceptVariant) {
    for (const auto& [name, record] : store) {
        const bool excepted = exceptMaterial && text::sameText(name, *exceptMaterial);
        // With no variant named, the whole material is passed over, variants included. With one
        // named, the material's own configuration and its other variants still count: excepting
        // variant "Dark" of "Oak" still checks "Oak" itself and its variant "Light".
        if (excepted && !exceptVariant) continue;
        if (refersTo(record.filterConfig, file)) return true;
        for (const MaterialVariant& variant : record.variants()) {
            if (excepted && text::sameText(variant.name, *exceptVariant)) continue;
            if (refersTo(variant.filterConfig, file)) return true;
        }
    }
    return false;
}

// Looks at the values of the dictionary, not its keys: a path can stand directly as the contents
// of a material property.
bool namesAsContents(const MaterialDictionary& material, const std::string& path) {
    return std::any_of(material.begin(), material.end(),
                       [&](const auto& entry) { return text::sameText(entry.second, path); });
}

bool storeNames(const MaterialConfigDictionary& store, const std::string& path) {
    return std::any_of(store.begin(), store.end(), [&](const auto& entry) {
        const MaterialConfig& record = entry.second;
        if (namesAsContents(record.material, path)) return true;
        return std::any_of(record.variants().begin(), record.variants().end(),
                           [&](const MaterialVariant& variant) { return namesAsContents(variant.material, path); });
    });
}

} // namespace

// Wider than isImageFileUsed: it makes no exceptions, and it also counts a path that a material or
// variant holds as a property value, in the document's store and in those of its scenes.
bool PBRDocument::isImagePathNamed(const std::string& path) const {
    if (isImageFileUsed(path, std::nullopt, std::nullopt) || storeNames(configuration_.materialConfig, path))
        return true;
    const auto& scenes = configuration_.scenes;
    return scenes && std::any_of(scenes->begin(), scenes->end(),
                                 [&](const SceneConfig& scene) { return storeNames(scene.materialConfig, path); });
}

bool PBRDocument::isImageFileUsed(const std::string& file, const std::optional<std::string>& exceptMaterial,
                                  const std::optional<std::string>& exceptVariant) const {
    if (storeUses(configuration_.materialConfig, file, exceptMaterial, exceptVariant)) return true;
    if (!configuration_.scenes) return false;
    // A scene's material of the same name is another material: its files are not the excepted one's to release.
    return std::any_of(configuration_.scenes->begin(), configuration_.scenes->end(), [&](const SceneConfig& scene) {
        return storeUses(scene.materialConfig, file, std::nullopt, std::nullopt);
    });
}

// Gives back what was taken so that an undo can restore it, or nothing when the file is still used
// or the package has no trace of it.
std::optional<PBRDocument::RemovedPhoto>
PBRDocument::releaseImageFile(const std::string& file, const std::optional<std::string>& exceptMaterial,
                              const std::optional<std::string>& exceptVariant) {
    if (isImageFileUsed(file, exceptMaterial, exceptVariant)) return std::nullopt;
    auto sharedMember = [this](const std::string& name) {
        return configuration_.fileMappingForIdentifier(name).has_value();
    };
    // The mapping goes first. While it stood, sharedMember would find it and the member would look
    // shared with itself, so it would never leave the package. The record is returned even without
    // a member, since the mapping alone was a change.
    if (const auto mapping = configuration_.fileMappingForPath(file)) {
        configuration_.removeFileMapping(file);
        RemovedPhoto removed{file, mapping->identifier, nullptr, true};
        // Two paths can share a member (a material pasted back into its own document); it stays for the other.
        if (docWrapper_ && !sharedMember(mapping->identifier)) {
            if ((removed.member = docWrapper_->fileWrapper(mapping->identifier)))
                docWrapper_->removeFileWrapper(removed.member);
        }
        return removed;
    }
    // Without a mapping the name may be that of a member itself. It stays if some path is mapped
    // to it.
    if (!docWrapper_ || sharedMember(file)) return std::nullopt;
    FileWrapperPtr member = docWrapper_->fileWrapper(file);
    if (!member) return std::nullopt;
    docWrapper_->removeFileWrapper(member);
    return RemovedPhoto{file, file, member, false};
}

// The configuration's entry decides: without one, nothing is taken, not even a picture held in
// memory under the key. Otherwise the package member, the picture and the entry go together.
std::optional<PBRDocument::RemovedThumbnail> PBRDocument::takeThumbnail(const std::string& key) {
    auto& stored = configuration_.thumbnails;
    if (!stored) return std::nullopt;
    const auto entry = stored->find(key);
    if (entry == stored->end()) return std::nullopt;
    RemovedThumbnail removed{key, entry->second, nullptr, nullptr};
    if (docWrapper_) {
        if ((removed.member = docWrapper_->fileWrapper(entry->second))) docWrapper_->removeFileWrapper(removed.member);
    }
    if (const auto picture = thumbnails_.find(key); picture != thumbnails_.end()) {
        removed.picture = picture->second;
        thumbnails_.erase(picture);
    }
    // Erased last, because the entry supplies the file name for the member lookup above.
    stored->erase(entry);
    return removed;
}

// A key that has a thumbnail again keeps it, and the removed one is not put back.
void PBRDocument::restoreThumbnail(const RemovedThumbnail& removed) {
    if (configuration_.thumbnails && configuration_.thumbnails->count(removed.key)) return;
    std::string fileName = removed.fileName;
    if (removed.member && docWrapper_ && docWrapper_->fileWrappers()) {
        // Another member may have taken the old file name since. The thumbnail then asks for a
        // name made from its key, and the name addFileWrapper really gave is the one recorded.
        if (docWrapper_->fileWrapper(fileName)) fileName = thumbnailFileName(removed.key);
        removed.member->setPreferredFilename(fileName);
        fileName = docWrapper_->addFileWrapper(removed.member);
    }
    configuration_.setThumbnail(fileName, removed.key);
    // A picture already held under the key is kept, as try_emplace does not overwrite.
    if (removed.picture) thumbnails_.try_emplace(removed.key, removed.picture);
}

// Takes the records that releaseImageFile and takeThumbnail produced when the files were dropped.
void PBRDocument::restoreDroppedFiles(const DroppedFiles& dropped) {
    for (const RemovedPhoto& photo : dropped.photos)
        restorePhotoMember(photo);
    for (const RemovedThumbnail& thumbnail : dropped.thumbnails)
        restoreThumbnail(thumbnail);
}

} // namespace surfkit
