// The source photo of each material and variant: reading its path, resolving it to a file, and the undoable edit
// that changes it.
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

namespace fs = std::filesystem;

std::optional<std::string> PBRDocument::imageFileFor(const std::string& materialName) const {
    return configuration_.filterImageFile(materialName, std::nullopt);
}

std::optional<std::string> PBRDocument::imageFileFor(const ConfigurationSelection& selection) const {
    auto view = configuration_.materialConfigurationFor(selection);
    if (!view || !view->filterConfig) return std::nullopt;
    return view->filterConfig->imageFile;
}

std::optional<std::string> PBRDocument::currentImageFile() const {
    auto name = configuration_.currentMaterialName();
    return name ? imageFileFor(*name) : std::nullopt;
}

std::optional<fs::path> PBRDocument::imageURL() const {
    auto file = currentImageFile();
    return file ? std::optional<fs::path>(imageURL(*file)) : std::nullopt;
}

std::optional<fs::path> PBRDocument::imageURLFor(const ConfigurationSelection& selection) const {
    auto file = imageFileFor(selection);
    return file ? std::optional<fs::path>(imageURL(*file)) : std::nullopt;
}

void PBRDocument::updateImage(const std::string& forMaterial, const std::optional<std::string>& variantName,
                              const std::optional<std::string>& file) {
    const std::optional<std::string> previous = imageFileFor(forMaterial);
    if (previous == file) return;
    // What the change takes out of the package, filled in below; the undo action puts it back.
    auto removed = std::make_shared<std::optional<RemovedPhoto>>();
    if (auto* manager = undoManager()) {
        manager->registerUndo(this, [this, forMaterial, variantName, previous, removed] {
            // The member and mapping go back first, so the path finds them again instead of being read from disk
            // (where the file may be gone) into a new member, or lost at the next save.
            if (*removed) restorePhotoMember(**removed);
            updateImage(forMaterial, variantName, previous);
        });
        manager->setActionName(platform::foundation::localized(SetImageFileActionName));
    }
    *removed = changeFilterImageFile(file, forMaterial, variantName);
    if (filterSet_) filterSet_->reset();
    configuration_.setCurrentMaterial(forMaterial, variantName);
    if (filterSet_) filterSet_->setCurrentMaterial(forMaterial, configuration_.currentVariantName());
    platform::foundation::NotificationCenter::defaultCenter().post(
        MaterialImageChangedNotification, this,
        {{MaterialKey, forMaterial}, {NewValueKey, file.value_or("")}, {OldValueKey, previous.value_or("")}});
}

void PBRDocument::setFilterImageFile(const std::optional<std::string>& file,
                                     const std::optional<std::string>& forMaterial,
                                     const std::optional<std::string>& variant) {
    if (forMaterial) changeFilterImageFile(file, *forMaterial, variant);
}

std::optional<PBRDocument::RemovedPhoto> PBRDocument::changeFilterImageFile(const std::optional<std::string>& file,
                                                                            const std::string& materialName,
                                                                            const std::optional<std::string>& variant) {
    std::optional<RemovedPhoto> removed;
    if (auto config = configuration_.filterConfigFor(materialName, variant); config && config->imageFile)
        removed = removePhotoMember(*config->imageFile);
    if (file) willAddImage(*file);
    // The selected scene's records when the selection names a scene (none for a scene the list lacks, and none
    // without a list), else the document's.
    if (!configuration_.selection.sceneIndex || configuration_.scenes)
        configuration_.setFilterImageFile(file, materialName, variant);
    return removed;
}

void PBRDocument::setFilterImageFile(const std::optional<std::string>& file,
                                     const platform::scene::MaterialPtr& forMaterial) {
    setFilterImageFile(file, forMaterial ? forMaterial->name() : std::nullopt, std::nullopt);
}

void PBRDocument::importImage(const fs::path& url) {
    auto name = configuration_.currentMaterialName();
    if (!name) return;
    std::error_code ec;
    fs::path absolute = fs::absolute(url, ec);
    updateImage(*name, configuration_.currentVariantName(), (ec ? url : absolute).lexically_normal().string());
}

std::optional<PBRDocument::RemovedPhoto> PBRDocument::removePhotoMember(const std::string& path) {
    auto mapping = configuration_.fileMappingForPath(path);
    if (!mapping) return std::nullopt;
    RemovedPhoto removed{path, mapping->identifier, nullptr, true};
    configuration_.removeFileMapping(path);
    // Two paths can share a member (a material pasted back into its own document); it stays for the other.
    if (docWrapper_ && docWrapper_->fileWrappers() && !configuration_.fileMappingForIdentifier(mapping->identifier)) {
        if ((removed.member = docWrapper_->fileWrapper(mapping->identifier)))
            docWrapper_->removeFileWrapper(removed.member);
    }
    return removed;
}

void PBRDocument::restorePhotoMember(const RemovedPhoto& removed) {
    if (configuration_.fileMappingForPath(removed.path)) return;
    std::string identifier = removed.identifier;
    if (removed.member && docWrapper_ && docWrapper_->fileWrappers()) {
        FileWrapperPtr holder = docWrapper_->fileWrapper(identifier);
        if (holder != removed.member) {
            // Something else took the name meanwhile: the photo goes back under a free name of its own.
            if (holder) identifier = uniqueWrapperFilename(identifier);
            removed.member->setPreferredFilename(identifier);
            identifier = docWrapper_->addFileWrapper(removed.member);
        }
    }
    // A member named by its path needs a mapping only when it went back under another name.
    if (removed.mapped || identifier != removed.identifier) configuration_.addFileMapping(removed.path, identifier);
}

} // namespace surfkit
