// Thumbnails of a document: the picture of a thumbnail key, in memory or in the package, of a selection and of the
// selected project scene, recording a newly rendered picture, and the package file name a key's picture is saved
// under.
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"

namespace surfkit {

namespace {

constexpr const char* kThumbnailSuffix = "_thumbnail.png";

} // namespace

platform::imaging::BitmapPtr PBRDocument::thumbnailFor(const std::string& key) const {
    if (auto found = thumbnails_.find(key); found != thumbnails_.end() && found->second) {
        if (auto picture = found->second->thumbnail()) return picture;
    }
    if (!configuration_.thumbnails) return nullptr;
    auto name = configuration_.thumbnails->find(key);
    if (name == configuration_.thumbnails->end()) return nullptr;
    if (!docWrapper_) return flatThumbnail(name->second);
    auto member = docWrapper_->fileWrapper(name->second);
    const auto* contents = member ? member->regularFileContents() : nullptr;
    if (!contents) return nullptr;
    try {
        return platform::imaging::decodeImage(*contents);
    } catch (const std::exception&) {
        return nullptr;
    }
}

platform::imaging::BitmapPtr PBRDocument::thumbnailFor(const ConfigurationSelection& selection) const {
    const PBRProjectScenePtr scene = projectSceneFor(selection);
    if (!scene) return nullptr;
    if (scene->isBuildInScene() && selection.variantIndex) {
        const auto record = configuration_.materialConfigFor(selection.sceneIndex, selection.materialIndex);
        const Index variant = *selection.variantIndex;
        if (record && variant >= 0 && static_cast<std::size_t>(variant) < record->variants().size())
            return thumbnailFor(record->variants()[static_cast<std::size_t>(variant)].name);
    }
    return scene->thumbnail();
}

platform::imaging::BitmapPtr PBRDocument::currentThumbnail() const {
    const PBRProjectScenePtr selected = selectedProjectScene();
    if (!selected) return nullptr;
    if (selected->isBuildInScene()) {
        if (const auto variant = configuration_.currentVariantName()) return thumbnailFor(*variant);
    }
    return selected->thumbnail();
}

void PBRDocument::updateThumbnail(const platform::imaging::BitmapPtr& picture, const PBRProjectScenePtr& forScene,
                                  bool updateChangeCount) {
    const PBRProjectScenePtr selected = selectedProjectScene();
    if (!selected || !forScene || !(*forScene == *selected)) return;
    const auto variant = forScene->isBuildInScene() ? configuration_.currentVariantName() : std::nullopt;
    if (variant) {
        auto& entry = thumbnails_[*variant];
        if (auto existing = std::dynamic_pointer_cast<PBRMaterialVariant>(entry))
            existing->setThumbnail(picture);
        else
            entry = std::make_shared<PBRMaterialVariant>(*variant, picture);
        registerThumbnail(*variant);
    } else {
        const std::string key = forScene->label();
        forScene->setThumbnail(picture);
        registerThumbnail(key);
        thumbnails_.try_emplace(key, forScene);
    }
    if (updateChangeCount) Document::updateChangeCount(ChangeType::changeDone);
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
