// The document's selection state and the changes of it that neither load nor switch the scene on display:
// classifying a target selection, storing one (with undo for the outlines), clearing material and variant, and
// putting a live material back into its configured state when the selection moves to it.
#include <algorithm>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"

namespace surfkit {

using platform::scene::MaterialPtr;
using platform::scene::NodePtr;

namespace {

bool inside(std::optional<Index> index, std::size_t size) {
    return index && *index >= 0 && static_cast<std::size_t>(*index) < size;
}

} // namespace

PBRDocument::SelectionState PBRDocument::selectionState(const ConfigurationSelection& target) const {
    const ConfigurationSelection& current = configuration_.selection;
    if (target.sceneIndex != current.sceneIndex) return SelectionState::toggleScene;
    if (target.materialIndex == current.materialIndex && target.variantIndex == current.variantIndex)
        return SelectionState::idle;
    if (target.materialIndex != current.materialIndex) return SelectionState::toggleMaterial;
    return SelectionState::toggleVariant;
}

void PBRDocument::moveSelection(const ConfigurationSelection& selection, SelectionState state) {
    if ((state == SelectionState::toggleMaterial || state == SelectionState::toggleVariant) && filterSet_)
        filterSet_->reset();
    configuration_.selection.sceneIndex = selection.sceneIndex;
    configuration_.selection.materialIndex = selection.materialIndex;
    configuration_.setVariantIndex(selection.variantIndex);
    if (state == SelectionState::toggleScene)
        if (const auto scene = projectSceneFor(selection)) setSelectedProjectScene(scene);
}

void PBRDocument::setSelection(const NodePtr& node, const ConfigurationSelection& selection) {
    const SelectionState state = selectionState(selection);
    const MaterialBackupPtr backup = MaterialCache::shared().materialConfiguration(selection.materialKey(identifier()));
    const MaterialPtr material = backup ? backup->material() : nullptr;
    if (!material) return;
    const SelectionNames names = namesForSelection(selection);
    const bool reset = state == SelectionState::toggleMaterial || state == SelectionState::toggleVariant;
    moveSelection(selection, state);
    setCurrentMaterial(material, names.variantName, reset);
    if (!reset) return;
    NodePtr target = node;
    if (!target)
        if (const auto scene = selectedProjectScene(); scene && scene->scene()) target = scene->scene()->selectedNode();
    if (target) resetContents(material, target);
}

void PBRDocument::selectNode(const NodePtr& node, const ConfigurationSelection& selection) {
    const ConfigurationSelection old = configuration_.selection;
    if (selection == old) return;
    if (!supressUndo_) {
        if (auto* manager = undoManager()) {
            manager->registerUndo(this, [this, node, old] { selectNode(node, old); });
            manager->setActionName(platform::foundation::localized(SelectMaterialActionName));
        }
    }
    setSelection(node, selection);
    const auto scene = projectSceneFor(selection);
    if (!scene) return;
    platform::foundation::UserInfo info{{ProjectSceneKey, scene}, {SelectionKey, selection}, {OldSelectionKey, old}};
    if (node) info[NodeKey] = node;
    platform::foundation::NotificationCenter::defaultCenter().post(MaterialVariantsChangedNotification, this,
                                                                   std::move(info));
}

void PBRDocument::resetSelection() {
    if (filterSet_) filterSet_->resetAll();
    configuration_.selection.materialIndex.reset();
    configuration_.setVariantIndex(std::nullopt);
}

void PBRDocument::resetContents(const MaterialPtr& material, const NodePtr& node) {
    auto restore = [&](const MaterialPtr& target) {
        if (filterSet_ && filterSet_->filters())
            restoreFilterPropertyContents(*filterSet_->filters(), *filterSet_, target);
        syncMaterialConfig(target, this, configuration_);
    };
    const auto scene = selectedProjectScene();
    const std::vector<MaterialPtr> treeMaterials =
        scene && scene->materialTree() ? scene->materialTree()->materials(node) : std::vector<MaterialPtr>{};
    if (treeMaterials.empty()) {
        restore(material);
        return;
    }
    for (const MaterialPtr& treeMaterial : treeMaterials)
        syncMaterialConfig(treeMaterial, this, configuration_);
    if (std::find(treeMaterials.begin(), treeMaterials.end(), material) == treeMaterials.end()) restore(material);
}

PBRDocument::SelectionNames PBRDocument::namesForSelection(const ConfigurationSelection& selection) const {
    SelectionNames names;
    std::optional<MaterialConfig> record;
    const auto& scenes = configuration_.scenes;
    if (selection.sceneIndex && scenes) {
        // A scene the list lacks names nothing; the document's own material at that index is not it.
        const auto scene = configuration_.sceneConfigAt(*selection.sceneIndex);
        if (!scene) return names;
        names.projectName = scene->name;
        if (selection.materialIndex) record = scene->materialConfigAt(*selection.materialIndex);
    } else {
        if (!selection.materialIndex) return names;
        names.projectName = configuration_.material(*selection.materialIndex);
        record = configuration_.materialConfigAt(*selection.materialIndex);
    }
    if (!record) return names;
    names.materialName = record->name;
    if (inside(selection.variantIndex, record->variants().size()))
        names.variantName = record->variants()[static_cast<std::size_t>(*selection.variantIndex)].name;
    return names;
}

PBRProjectScenePtr PBRDocument::projectSceneFor(std::optional<Index> sceneIndex, Index materialIndex) const {
    if (!sceneIndex) {
        const auto record = configuration_.materialConfigAt(materialIndex);
        if (!record) return nullptr;
        for (const auto& scene : projectScenes_)
            if (scene->label() == record->name) return scene;
        return nullptr;
    }
    const auto& scenes = configuration_.scenes;
    if (!scenes || !inside(sceneIndex, scenes->size())) return nullptr;
    return projectSceneFor(std::filesystem::path((*scenes)[static_cast<std::size_t>(*sceneIndex)].sceneFile));
}

ConfigurationSelection PBRDocument::selectionFor(const PBRProjectScenePtr& projectScene,
                                                 const std::optional<std::string>& materialName,
                                                 const std::optional<std::string>& variantName) const {
    const std::optional<std::string> sceneName = projectScene ? std::optional(projectScene->label()) : std::nullopt;
    return configuration_.selectionFor(sceneName, materialName, variantName);
}

// --- Live materials back in their configured state ----------------------------------------------------------------

void restoreFilterPropertyContents(const FilterSet::Filters& filters, const FilterSet& filterSet,
                                   const MaterialPtr& material) {
    if (!material) return;
    for (const ImageFilterPtr& filter : filters) {
        if (!filter || filterSet.filterSetting(material, *filter).useFilter) continue;
        const std::string& key = rawValue(filter->materialConfigKey());
        const platform::scene::MaterialPropertyPtr property = liveMaterial::materialProperty(*material, key);
        if (!property) continue;
        const MaterialBackupPtr backup = MaterialCache::shared().materialConfiguration(material);
        if (!backup) continue;
        platform::scene::Value contents = liveMaterial::materialContents(*backup->backupMaterial(), key);
        if (!contents.isNone()) property->setContents(std::move(contents));
    }
}

void syncMaterialConfig(const MaterialPtr& material, PBRImageProvider* document, const Configuration& configuration) {
    if (!configuration.syncMaterials || !material || !material->name()) return;
    const MaterialConfigDictionary* table = &configuration.materialConfig;
    if (configuration.selection.sceneIndex && configuration.scenes) {
        const auto& scenes = *configuration.scenes;
        if (!inside(configuration.selection.sceneIndex, scenes.size())) return;
        table = &scenes[static_cast<std::size_t>(*configuration.selection.sceneIndex)].materialConfig;
    }
    const MaterialConfig* record = findMaterial(*table, *material->name());
    if (!record) return;
    using platform::scene::Transaction;
    if (configuration.runAnimation) Transaction::begin();
    for (const auto& [keyPath, value] : record->selectedConfiguration().material)
        liveMaterial::sync(*material, value, keyPath, document);
    if (configuration.runAnimation) Transaction::commit();
}

} // namespace surfkit
