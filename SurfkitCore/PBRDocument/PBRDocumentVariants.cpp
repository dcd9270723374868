// The variants of a document's materials: adding a copy of the current one, the variants of a node's material in a
// user scene, replacing a material's whole list with undo, and removing the variants of outline items. Dropping a
// variant takes out the thumbnail and the image files that it alone referred to; the undo of the drop puts them back
// before the list, so that undoing and then saving keeps every photo.
#include <algorithm>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRDocumentError.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"

namespace surfkit {

using platform::foundation::NotificationCenter;
using platform::foundation::UserInfo;
using platform::scene::NodePtr;

namespace {

bool listsName(const std::vector<MaterialVariant>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const MaterialVariant& variant) { return text::sameText(variant.name, name); });
}

// The variants split by the positions to drop: those that go, in the order the positions name them (positions
// outside the list and repeated ones are passed over), and those that stay, in the list's order.
struct VariantPartition {
    std::vector<MaterialVariant> gone;
    std::vector<MaterialVariant> kept;
};

VariantPartition partitionVariants(const std::vector<MaterialVariant>& list, const std::vector<Index>& positions) {
    std::vector<bool> isDropped(list.size(), false);
    VariantPartition partition;
    for (Index position : positions) {
        if (position < 0 || static_cast<std::size_t>(position) >= list.size()) continue;
        if (isDropped[static_cast<std::size_t>(position)]) continue;
        isDropped[static_cast<std::size_t>(position)] = true;
        partition.gone.push_back(list[static_cast<std::size_t>(position)]);
    }
    for (std::size_t k = 0; k < list.size(); ++k)
        if (!isDropped[k]) partition.kept.push_back(list[k]);
    return partition;
}

} // namespace

void PBRDocument::addVariant() {
    const auto projectScene = selectedProjectScene();
    if (!projectScene || !projectScene->scene() || !projectScene->scene()->selectedNode()) return;
    addVariant(projectScene->scene()->selectedNode(), configuration_.selection);
}

void PBRDocument::addVariant(const NodePtr& node, const ConfigurationSelection& selection) {
    const std::optional<ConfigurationSelection> added = configuration_.addVariant(selection);
    if (!added) return;
    setSelection(node, *added);
    if (const auto projectScene = selectedProjectScene())
        NotificationCenter::defaultCenter().post(
            MaterialVariantsChangedNotification, this,
            {{ProjectSceneKey, projectScene}, {NodeKey, node}, {SelectionKey, *added}});
}

PBRDocument::NodeVariants PBRDocument::variants(const NodePtr& node, const PBRProjectScenePtr& projectScene) const {
    const auto& scenes = configuration_.scenes;
    if (!scenes || scenes->empty() || !projectScene || !projectScene->url()) return {};
    const std::optional<Index> sceneIndex = configuration_.indexForPath(projectScene->url()->string());
    if (!sceneIndex || !node || !node->geometry()) return {};
    const auto materials = node->geometry()->materials();
    if (materials.empty() || !materials.front() || !materials.front()->name()) return {};
    const std::string name = *materials.front()->name();
    const SceneConfig& record = (*scenes)[static_cast<std::size_t>(*sceneIndex)];
    const MaterialConfig* material = findMaterial(record.materialConfig, name);
    if (!material) return {};
    return {material->variants(),
            ConfigurationSelection(sceneIndex, positionOf(record.materials, name), material->selectedVariantIndex)};
}

void PBRDocument::setVariants(const std::vector<MaterialVariant>& variants, const NodePtr& node,
                              const ConfigurationSelection& selection) {
    const std::vector<MaterialVariant> old = configuration_.variants(selection);
    if (variants == old) return;
    // Filled in below with what the drop takes out; the undo puts it back before the old list returns.
    auto dropped = std::make_shared<DroppedFiles>();
    if (auto* manager = undoManager()) {
        manager->registerUndo(this, [this, old, node, selection, dropped] {
            restoreDroppedFiles(*dropped);
            setVariants(old, node, selection);
        });
        manager->setActionName(platform::foundation::localized(SetVariantsActionName));
    }
    std::vector<MaterialVariant> gone;
    std::copy_if(old.begin(), old.end(), std::back_inserter(gone),
                 [&](const MaterialVariant& variant) { return !listsName(variants, variant.name); });
    // A user scene's variants have no thumbnails of their own: the scene's label is its key.
    *dropped = dropVariants(gone, variants, selection, !selection.sceneIndex);

    ConfigurationSelection displayed = selection;
    const auto& index = displayed.variantIndex;
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= variants.size()) displayed.variantIndex.reset();
    setSelection(node, displayed);
    if (const auto projectScene = selectedProjectScene())
        NotificationCenter::defaultCenter().post(
            MaterialVariantsChangedNotification, this,
            {{ProjectSceneKey, projectScene}, {NodeKey, node}, {SelectionKey, selection}});
}

PBRDocument::DroppedFiles PBRDocument::dropVariants(const std::vector<MaterialVariant>& dropped,
                                                    const std::vector<MaterialVariant>& kept,
                                                    const ConfigurationSelection& selection, bool removeThumbnails) {
    DroppedFiles taken;
    std::vector<std::string> files;
    for (const MaterialVariant& variant : dropped) {
        if (removeThumbnails) {
            if (auto thumbnail = takeThumbnail(variant.name)) taken.thumbnails.push_back(std::move(*thumbnail));
        }
        if (variant.filterConfig) {
            const auto referred = variant.filterConfig->imageFiles();
            files.insert(files.end(), referred.begin(), referred.end());
        }
    }
    configuration_.setVariants(kept, selection);
    // Released once the dropped variants are gone, so that a file two of them shared goes too, and one that a kept
    // variant of the same name refers to stays.
    for (const std::string& file : files) {
        if (auto photo = releaseImageFile(file, std::nullopt, std::nullopt)) taken.photos.push_back(std::move(*photo));
    }
    return taken;
}

void PBRDocument::removeVariants(const std::vector<std::shared_ptr<VariantNode>>& items) {
    std::vector<ConfigurationSelection> selections;
    for (const auto& item : items)
        if (item && item->selection()) selections.push_back(*item->selection());
    if (selections.empty()) {
        handleMessage(RemoveVariantMessage,
                      std::make_exception_ptr(PBRDocumentError(PBRDocumentError::Code::variantStoringError)), nullptr);
        return;
    }

    // The lists as they were, and what the drops took out, for the undo.
    struct Change {
        ConfigurationSelection material;
        std::vector<MaterialVariant> variants;
    };
    std::vector<Change> changes;
    auto dropped = std::make_shared<DroppedFiles>();
    ConfigurationSelection reported = selections.front();
    PBRProjectScenePtr reportedScene;

    for (const auto& [key, group] : ConfigurationSelection::materialSelection(selections)) {
        const std::optional<MaterialConfig> material =
            configuration_.materialConfigFor(group.sceneIndex, group.materialIndex);
        if (!material) continue;
        const std::vector<MaterialVariant>& list = material->variants();
        const auto [gone, kept] = partitionVariants(list, group.variantIndices);

        std::optional<Index> next;
        if (!group.variantIndices.empty() && !kept.empty() && group.variantIndices.front() >= 1)
            next = std::min<Index>(group.variantIndices.front() - 1, static_cast<Index>(kept.size()) - 1);
        reported.variantIndex = next;

        if (!group.materialIndex) continue;
        PBRProjectScenePtr projectScene;
        if (group.sceneIndex) {
            projectScene = projectSceneFor(ConfigurationSelection(group.sceneIndex, group.materialIndex, std::nullopt));
        } else if (const auto own = configuration_.materialConfigAt(*group.materialIndex)) {
            const auto found =
                std::find_if(projectScenes_.begin(), projectScenes_.end(),
                             [&](const PBRProjectScenePtr& scene) { return scene->label() == own->name; });
            if (found != projectScenes_.end()) projectScene = *found;
        }
        if (!projectScene) continue;

        const ConfigurationSelection target(group.sceneIndex, group.materialIndex, std::nullopt);
        DroppedFiles taken = dropVariants(gone, kept, target, true);
        dropped->photos.insert(dropped->photos.end(), taken.photos.begin(), taken.photos.end());
        dropped->thumbnails.insert(dropped->thumbnails.end(), taken.thumbnails.begin(), taken.thumbnails.end());
        changes.push_back({target, list});
        reportedScene = projectScene;
    }

    if (auto* manager = undoManager(); manager && !changes.empty()) {
        std::weak_ptr<PBRProjectScene> shownScene = reportedScene;
        manager->registerUndo(this, [this, items, changes, dropped, shownScene, shown = selections.front()] {
            restoreDroppedFiles(*dropped);
            for (const Change& change : changes)
                configuration_.setVariants(change.variants, change.material);
            if (auto* undo = undoManager()) undo->registerUndo(this, [this, items] { removeVariants(items); });
            UserInfo info{{SelectionKey, shown}};
            if (auto scene = shownScene.lock()) info[ProjectSceneKey] = scene;
            NotificationCenter::defaultCenter().post(MaterialVariantsChangedNotification, this, std::move(info));
        });
        manager->setActionName(platform::foundation::localized(RemoveVariantMessage));
    }
    UserInfo info{{SelectionKey, reported}};
    if (reportedScene) info[ProjectSceneKey] = reportedScene;
    NotificationCenter::defaultCenter().post(MaterialVariantsChangedNotification, this, std::move(info));
}

} // namespace surfkit
