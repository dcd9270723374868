// Materials of a document by name: adding a new material as a built-in scene, and renaming a material or the current
// variant everywhere it is known by name (stored records, built-in scene, material tree, thumbnails), with undo.
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"

namespace surfkit {

using platform::scene::MaterialPtr;
using platform::scene::NodePtr;

// The new scene borrows the preview scene of the first project scene, so nothing happens while
// there is none to borrow. Its undo step and notice come from addProjectScene.
void PBRDocument::addMaterial() {
    if (projectScenes_.empty() || !projectScenes_.front()->scene()) return;
    // The document's own names count, whatever scene is selected.
    const std::string name =
        configuration_.newMaterialName(Configuration::UntitledMaterialName, std::nullopt,
                                       ConfigurationSelection(std::nullopt, std::nullopt, std::nullopt));
    auto scene = std::make_shared<PBRProjectScene>(std::nullopt, projectScenes_.front()->scene(), name, nullptr);
    scene->setLoaded(true);
    addProjectScene(scene);
}

// An empty name is refused before anything else. An unnamed material, or one that already has the
// name, then passes without the configuration being asked.
bool PBRDocument::canRenameMaterial(const MaterialPtr& material, const NodePtr&, const std::string& to) const {
    if (to.empty()) return false;
    if (!material || !material->name()) return true;
    if (*material->name() == to) return true;
    return configuration_.canRename(material, *material->name(), to);
}

// Returns the name in force afterwards: the new one when the rename went through, otherwise the
// old one, or the untitled name when there is none. A caller learns of a refusal by comparing the
// result with the name it asked for.
std::string PBRDocument::renameMaterial(const MaterialPtr& material, const NodePtr& node, const std::string& to) {
    if (!material) return Configuration::UntitledMaterialName;
    const std::optional<std::string> materialName = material->name();
    std::optional<std::string> oldName = materialName;
    // With a scene selected, the lookup by the material's own name can lead to a record stored
    // under a different one. That stored name is then the one being replaced.
    if (materialName && configuration_.selection.sceneIndex) {
        const MaterialConfigDictionary* store = configuration_.selectedStore();
        if (!configuration_.scenes) store = &configuration_.materialConfig;
        if (const MaterialConfig* stored = store ? findMaterial(*store, *materialName) : nullptr;
            stored && stored->name != *materialName)
            oldName = stored->name;
    }
    const std::optional<std::string> variantName = configuration_.currentVariantName();
    const bool isVariant = variantName.has_value();
    if (isVariant) oldName = variantName;
    const std::string fallback = oldName.value_or(Configuration::UntitledMaterialName);

    if (to.empty()) return fallback;
    if (materialName && *materialName != to && !configuration_.canRename(material, *materialName, to)) return fallback;
    if (!oldName) return Configuration::UntitledMaterialName;
    if (to == *oldName) return *oldName;
    const std::string from = *oldName;

    // Undo runs this same method with the old name as the target, so it passes the checks above
    // again and registers its own reverse step.
    if (auto* manager = undoManager()) {
        manager->registerUndo(this, [this, material, node, from] { renameMaterial(material, node, from); });
        manager->setActionName(
            platform::foundation::localized(isVariant ? RenameVariantActionName : RenameMaterialActionName));
    }
    // Read under the old name before setName runs, so the lookup does not hang on what that call
    // does with the keys.
    std::optional<std::string> thumbnailFile;
    if (configuration_.thumbnails) {
        if (const auto found = configuration_.thumbnails->find(from); found != configuration_.thumbnails->end())
            thumbnailFile = found->second;
    }
    configuration_.setName(to, material);

    // The tree item under the old name must hold this very material object, so a scene with
    // another material of that name is left alone.
    if (!isVariant && !configuration_.selection.sceneIndex) {
        for (const auto& scene : projectScenes_) {
            const auto& tree = scene->materialTree();
            if (!tree) continue;
            const auto item = tree->childNodes().find(from);
            if (item != tree->childNodes().end() && item->second && item->second->material() == material)
                scene->renameMaterial(material, from, to);
        }
    }
    // The picture moves to the new key and replaces one already there. The stored image leaves the
    // package only when such an entry was found.
    if (const auto entry = thumbnails_.find(from); entry != thumbnails_.end()) {
        ThumbnailingPtr thumbnail = entry->second;
        thumbnails_.erase(entry);
        if (thumbnail) thumbnail->setLabel(to);
        thumbnails_[to] = std::move(thumbnail);
        if (thumbnailFile && docWrapper_) {
            if (auto member = docWrapper_->fileWrapper(*thumbnailFile)) docWrapper_->removeFileWrapper(member);
        }
    }
    platform::foundation::NotificationCenter::defaultCenter().post(
        MaterialNameChangedNotification, this, {{MaterialKey, material}, {NewValueKey, to}, {OldValueKey, from}});
    return to;
}

} // namespace surfkit
