// Which stored configuration belongs to a live material: storing an edited property (with the package's file
// mappings), applying a whole configuration as a new variant with undo, making a material and variant current, and
// putting a live material back into the state the document first met it in.
#include <algorithm>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

using platform::foundation::NotificationCenter;
using platform::scene::MaterialPtr;
using platform::scene::Transaction;

namespace {

// A configuration in a notification's user info: the record, or the empty text for none.
std::any configurationValue(const std::optional<MaterialConfig>& config) {
    if (config) return *config;
    return std::string();
}

} // namespace

// --- One edited property ------------------------------------------------------------------------------------------

void PBRDocument::storeMaterialValue(const std::string& value, const std::string& forKeyPath,
                                     const std::vector<MaterialPtr>& items) {
    configuration_.addMaterialConfig(value, forKeyPath, items);
    for (const MaterialPtr& material : items) {
        if (!configuration_.syncMaterials) break;
        const auto scene = selectedProjectScene();
        if (!scene || !scene->materialTree() || !material || !material->name()) continue;
        if (!scene->materialTree()->childFor(*material->name())) continue;
        scene->materialTree()->syncValue(value, forKeyPath, material, this);
    }
}

void PBRDocument::setMaterialConfig(const std::string& value, const std::any& oldValue, const std::string& forKey,
                                    const std::vector<MaterialPtr>& items) {
    const bool package = isPackageForm();
    auto isImage = [&](const MaterialPtr& material) {
        return configuration_.materialType(material, forKey) == MaterialPropertyType::image;
    };
    const auto* oldPath = std::any_cast<std::string>(&oldValue);
    const bool replacesImage = package && oldPath && std::any_of(items.begin(), items.end(), isImage);
    storeMaterialValue(value, forKey, items);
    if (!package) return;
    // The old image's mapping and member go only once nothing names the path any more: another material, a variant
    // or a scene may still show it, and would lose it on the next save.
    if (replacesImage && !isImagePathNamed(*oldPath)) {
        const auto mapping = configuration_.fileMappingForPath(*oldPath);
        configuration_.removeFileMapping(*oldPath);
        // Two paths can share a member (a material pasted back into its own document); it stays for the other.
        if (mapping && docWrapper_ && !configuration_.fileMappingForIdentifier(mapping->identifier))
            if (auto member = docWrapper_->fileWrapper(mapping->identifier)) docWrapper_->removeFileWrapper(member);
    }
    for (const MaterialPtr& material : items) {
        if (!isImage(material) || configuration_.fileMappingForPath(value)) continue;
        configuration_.addFileMapping(value, platform::foundation::UUID().uuidString());
    }
}

// --- A whole configuration as a new variant -----------------------------------------------------------------------

void PBRDocument::applyConfiguration(const std::optional<MaterialConfig>& config, const std::string& with,
                                     std::optional<Index> sceneIndex, Index materialIndex) {
    if (!sceneIndex) return;
    const std::optional<MaterialConfig> oldValue = configuration_.materialConfigFor(sceneIndex, materialIndex);
    const Index variantIndex = oldValue ? static_cast<Index>(oldValue->variants().size()) : 0;
    const std::string name = configuration_.newMaterialName(with, std::nullopt, std::nullopt);
    if (auto* manager = undoManager()) {
        // Undo takes out the variant this call adds; storing the old record again would add yet another one.
        manager->registerUndo(this, [this, config, with, name, scene = *sceneIndex, materialIndex, variantIndex] {
            removeAppliedConfiguration(config, with, name, scene, materialIndex, variantIndex);
        });
        manager->setActionName(platform::foundation::localized(ApplyMaterialActionName, "To current node"));
    }
    // Only a material stored at the indices takes the variant: an index outside its list names nothing, where storing
    // would fall back to the document's own materials and overwrite a variant of one of them.
    if (oldValue) configuration_.setMaterialConfig(config, name, std::nullopt, sceneIndex, materialIndex, variantIndex);

    const auto projectScene = projectSceneFor(sceneIndex, materialIndex);
    if (!projectScene) return;
    NotificationCenter::defaultCenter().post(MaterialConfigurationChangedNotification, this,
                                             {{ProjectSceneKey, projectScene},
                                              {MaterialKey, with},
                                              {NewValueKey, configurationValue(config)},
                                              {OldValueKey, configurationValue(oldValue)},
                                              {SceneIndexKey, *sceneIndex},
                                              {MaterialIndexKey, materialIndex},
                                              {VariantIndexKey, variantIndex}});
}

void PBRDocument::removeAppliedConfiguration(const std::optional<MaterialConfig>& config, const std::string& with,
                                             const std::string& name, Index sceneIndex, Index materialIndex,
                                             Index variantIndex) {
    const std::optional<MaterialConfig> before = configuration_.materialConfigFor(sceneIndex, materialIndex);
    if (before) {
        // Only the variant this application added: a later edit may have put another one in its place.
        if (const auto variant = before->variant(variantIndex); variant && variant->name == name)
            configuration_.setMaterialConfig(std::nullopt, name, std::nullopt, sceneIndex, materialIndex, variantIndex);
    }
    if (auto* manager = undoManager()) {
        manager->registerUndo(this, [this, config, with, sceneIndex, materialIndex] {
            applyConfiguration(config, with, sceneIndex, materialIndex);
        });
        manager->setActionName(platform::foundation::localized(ApplyMaterialActionName, "To current node"));
    }
    const auto projectScene = projectSceneFor(sceneIndex, materialIndex);
    if (!projectScene) return;
    NotificationCenter::defaultCenter().post(MaterialConfigurationChangedNotification, this,
                                             {{ProjectSceneKey, projectScene},
                                              {MaterialKey, with},
                                              {NewValueKey, configurationValue(std::nullopt)},
                                              {OldValueKey, configurationValue(before)},
                                              {SceneIndexKey, sceneIndex},
                                              {MaterialIndexKey, materialIndex},
                                              {VariantIndexKey, variantIndex}});
}

void PBRDocument::applyConfiguration(const MaterialConfig& config) {
    const auto scene = selectedProjectScene();
    if (!scene) return;
    if (!scene->url() && scene->scene()) return;
    const ConfigurationSelection& selection = configuration_.selection;
    if (!selection.materialIndex) {
        handleMessage(SelectGeometryNodeMessage, nullptr, nullptr);
        return;
    }
    MaterialConfig named = config;
    named.name = configuration_.newMaterialName(config.name, std::nullopt, std::nullopt);
    const std::string name = named.name;
    applyConfiguration(named, name, selection.sceneIndex, *selection.materialIndex);
}

// --- The current material -----------------------------------------------------------------------------------------

void PBRDocument::setCurrentMaterial(const std::string& name, const std::optional<std::string>& variant,
                                     std::optional<bool>) {
    configuration_.setCurrentMaterial(name, variant);
    if (filterSet_) filterSet_->setCurrentMaterial(name, configuration_.currentVariantName());
}

void PBRDocument::setCurrentMaterial(const MaterialPtr& material, const std::optional<std::string>& variant,
                                     std::optional<bool> resetMaterial) {
    if (!material || !material->name()) return;
    const ConfigurationSelection before = configuration_.selection;
    configuration_.setCurrentMaterial(*material->name(), variant);
    const ConfigurationSelection& after = configuration_.selection;
    const bool variantToggled = before.sceneIndex == after.sceneIndex && before.materialIndex == after.materialIndex &&
                                before.variantIndex != after.variantIndex;
    if (variantToggled || resetMaterial.value_or(false)) {
        const MaterialBackupPtr backup =
            MaterialCache::shared().configuration(material, materialKey(std::nullopt), this);
        surfkit::copyMaterial(*backup->backupMaterial(), *material, this);
    }
    if (filterSet_) filterSet_->setCurrentMaterial(material, variant);
}

void PBRDocument::resetMaterial(const MaterialPtr& material) {
    if (!material || !material->name()) return;
    const std::string name = *material->name();
    Transaction::begin();
    const MaterialBackupPtr backup = MaterialCache::shared().configuration(material, materialKey(std::nullopt), this);
    surfkit::copyMaterial(*backup->backupMaterial(), *material, this);
    // A scene index that names no scene selects no stored material: storing would fall back to the document's own
    // material of that name and wipe it.
    const auto& sceneIndex = configuration_.selection.sceneIndex;
    if (!sceneIndex || configuration_.sceneConfigAt(*sceneIndex)) {
        configuration_.setMaterialConfig(MaterialConfig(name), name);
        if (MaterialConfigDictionary* store = configuration_.selectedStore())
            if (MaterialConfig* stored = findMaterial(*store, name)) stored->setFilterImageFile(std::nullopt, name);
    }
    if (filterSet_) filterSet_->reset();
    if (filterSet_) filterSet_->setCurrentMaterial(material, configuration_.currentVariantName());
    Transaction::commit();
}

} // namespace surfkit
