// Keeping the live materials of the selected project scene in step with an edited material property, forgetting a
// stored property, and renaming a user scene with undo.
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace surfkit {

using platform::scene::MaterialPtr;
using platform::scene::Value;

namespace {

constexpr const char* kIntensityComponent = "intensity";
constexpr const char* kDefaultIntensity = "1";

// The tree of the selected project scene when material sync is on; none otherwise.
MaterialTree* syncedTree(const Configuration& configuration, const PBRProjectScenePtr& selected) {
    if (!configuration.syncMaterials || !selected) return nullptr;
    return selected->materialTree().get();
}

} // namespace

void PBRDocument::syncValue(const std::string& value, const std::string& forKeyPath, const MaterialPtr& material) {
    if (!material) return;
    if (MaterialTree* tree = syncedTree(configuration_, selectedProjectScene()))
        tree->syncValue(value, forKeyPath, material, this);
}

void PBRDocument::syncContents(const Value& contents, const std::string& forKeyPath, const MaterialPtr& material) {
    if (!configuration_.syncMaterials || !material) return;
    const Value resolved =
        contents.text() ? Value(platform::scene::URL::fileURL(imageURL(*contents.text()))) : contents;
    if (MaterialTree* tree = syncedTree(configuration_, selectedProjectScene()))
        tree->syncContents(resolved, forKeyPath, material);
}

void PBRDocument::removeMaterialConfig(const std::string& forKeyPath, const std::vector<MaterialPtr>& items) {
    configuration_.removeMaterialConfig(forKeyPath, items);
    if (!configuration_.syncMaterials) return;
    const std::size_t dot = forKeyPath.rfind('.');
    const std::string last = dot == std::string::npos ? forKeyPath : forKeyPath.substr(dot + 1);
    if (last != kIntensityComponent) return;
    for (const MaterialPtr& material : items)
        if (material) liveMaterial::sync(*material, kDefaultIntensity, forKeyPath, nullptr);
}

bool PBRDocument::canRenameProjectScene(const PBRProjectScenePtr&, const std::optional<std::string>&) const {
    return true;
}

void PBRDocument::renameProjectScene(const PBRProjectScenePtr& projectScene, const std::optional<std::string>& to) {
    if (!projectScene || !configuration_.scenes || configuration_.scenes->empty()) return;
    const std::optional<SceneConfig> record = configuration_.sceneConfigFor(projectScene->url());
    if (!record) return;
    const std::string oldName = projectScene->label();
    if (to && *to == oldName) return;

    if (auto* manager = undoManager()) {
        manager->registerUndo(this, [this, projectScene, oldName] { renameProjectScene(projectScene, oldName); });
        manager->setActionName(platform::foundation::localized(RenameSceneActionName));
    }
    configuration_.setName(to, *record);
    const std::string newName = to.value_or(projectScene->url()->stem().string());
    projectScene->setLabel(newName);
    platform::foundation::NotificationCenter::defaultCenter().post(
        SceneChangedNotification, this,
        {{ProjectSceneKey, projectScene}, {NewValueKey, newName}, {OldValueKey, oldName}});
}

} // namespace surfkit
