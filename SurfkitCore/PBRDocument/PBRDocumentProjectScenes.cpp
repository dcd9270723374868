// The document's project scenes: building the list from the configuration, adding scene files and built-in scenes,
// removing scenes with what is stored for them, configuring a scene for the document's materials, and finding a scene
// by its file, by a selection or by its preview scene.
#include <algorithm>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

namespace fs = std::filesystem;

// The handler is called at once with null when there is no scene, so a caller waiting for it is
// not left hanging.
void PBRDocument::configScene(const std::shared_ptr<PBRProjectScene>& projectScene,
                              const std::function<void(std::shared_ptr<PBRProjectScene>)>& completionHandler) {
    if (!projectScene) {
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    // The document must already be owned by a shared pointer; shared_from_this throws otherwise.
    // It is handed to the scene in two roles.
    const auto self = shared_from_this();
    projectScene->config(self, self, completionHandler);
}

PBRProjectScenePtr PBRDocument::projectSceneFor(const std::filesystem::path& url) const {
    // The same file however its path is spelt, as scene equality has it.
    for (const auto& scene : projectScenes_)
        if (scene->url() && sameFile(*scene->url(), url)) return scene;
    return nullptr;
}

// A scene index goes before a material index, which is looked at only when no scene is selected. A
// negative or too large index gives null.
PBRProjectScenePtr PBRDocument::projectSceneFor(const ConfigurationSelection& selection) const {
    auto inside = [](Index index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; };
    if (const auto sceneIndex = selection.sceneIndex) {
        const auto& scenes = configuration_.scenes;
        if (!scenes || !inside(*sceneIndex, scenes->size())) return nullptr;
        // The index counts records, not entries of the project scene list, so the way leads
        // through the file path. userScenes skips records without a file: with records "" and
        // "a.scn", index 1 belongs to the first user scene.
        return projectSceneFor(std::filesystem::path((*scenes)[static_cast<std::size_t>(*sceneIndex)].sceneFile));
    }
    const auto materialIndex = selection.materialIndex;
    if (!materialIndex || !inside(*materialIndex, configuration_.materials.size())) return nullptr;
    const std::string& name = configuration_.materials[static_cast<std::size_t>(*materialIndex)];
    // A scene with a file is passed over even when its label equals the material's name. If the
    // material has several built-in scenes, the first one is returned.
    for (const auto& scene : projectScenes_)
        if (!scene->url() && scene->label() == name) return scene;
    return nullptr;
}

// Makes one scene for each material name, and they share the one preview scene. They have no file
// to load, so they are marked as loaded here.
std::vector<PBRProjectScenePtr> PBRDocument::buildInScenes(const Configuration& configuration,
                                                           const PBRScenePtr& defaultScene) {
    std::vector<PBRProjectScenePtr> scenes;
    for (const std::string& name : configuration.materials) {
        auto scene = std::make_shared<PBRProjectScene>(std::nullopt, defaultScene, name, nullptr);
        scene->setLoaded(true);
        scenes.push_back(std::move(scene));
    }
    return scenes;
}

// These scenes have neither a preview scene nor the loaded mark yet. A record without a name is
// labelled by its file: "models/chair.scn" becomes "chair".
std::vector<PBRProjectScenePtr> PBRDocument::userScenes(const Configuration& configuration) {
    std::vector<PBRProjectScenePtr> scenes;
    if (!configuration.scenes) return scenes;
    for (const SceneConfig& record : *configuration.scenes) {
        if (record.sceneFile.empty()) continue;
        const fs::path url(record.sceneFile);
        scenes.push_back(
            std::make_shared<PBRProjectScene>(url, nullptr, record.name.value_or(url.stem().string()), nullptr));
    }
    return scenes;
}

// Fills the list directly and not through addProjectScene, since the configuration holds these
// scenes already: no undo step is registered and no notice is posted. It appends without clearing,
// so a second call would list the scenes twice.
void PBRDocument::initializeProjectScenes(const PBRScenePtr& defaultScene) {
    for (const auto& scene : buildInScenes(configuration_, defaultScene)) {
        const std::string label = scene->label();
        scene->setThumbnail(thumbnailFor(label));
        thumbnails_[label] = scene;
        if (const MaterialConfig* record = findMaterial(configuration_.materialConfig, label)) {
            // A variant has no project scene of its own, so a PBRMaterialVariant holds its picture
            // under the variant's name.
            for (const MaterialVariant& variant : record->variants())
                thumbnails_[variant.name] =
                    std::make_shared<PBRMaterialVariant>(variant.name, thumbnailFor(variant.name));
        }
        projectScenes_.push_back(scene);
    }
    for (const auto& scene : userScenes(configuration_)) {
        scene->setThumbnail(thumbnailFor(scene->label()));
        thumbnails_[scene->label()] = scene;
        projectScenes_.push_back(scene);
    }
}

// Having no file is what marks a scene as built-in. The result is a new list, so projectScenes_
// may change while a caller walks through it.
std::vector<PBRProjectScenePtr> PBRDocument::buildInScenes() const {
    std::vector<PBRProjectScenePtr> scenes;
    for (const auto& scene : projectScenes_)
        if (!scene->url()) scenes.push_back(scene);
    return scenes;
}

std::vector<PBRProjectScenePtr> PBRDocument::userScenes() const {
    std::vector<PBRProjectScenePtr> scenes;
    for (const auto& scene : projectScenes_)
        if (scene->url()) scenes.push_back(scene);
    return scenes;
}

// Matches the preview scene by pointer. An empty result does not tell a scene that was not found
// from a built-in one, which has no file.
std::optional<fs::path> PBRDocument::urlForScene(const PBRScenePtr& scene) const {
    if (!scene) return std::nullopt;
    for (const auto& projectScene : projectScenes_)
        if (projectScene->scene() == scene) return projectScene->url();
    return std::nullopt;
}

// --- Adding ---------------------------------------------------------------------------------------------------------

void PBRDocument::addProject(const fs::path& url, bool forceLoad) {
    addProjects(std::vector<fs::path>{url}, forceLoad);
}

// Each scene is labelled with its file name without the extension, and that label later serves as
// its thumbnail key.
void PBRDocument::addProjects(const std::vector<fs::path>& urls, bool forceLoad) {
    std::vector<PBRProjectScenePtr> scenes;
    for (const fs::path& url : urls)
        scenes.push_back(std::make_shared<PBRProjectScene>(url, nullptr, url.stem().string(), nullptr));
    if (!scenes.empty()) addProjects(scenes, forceLoad);
}

void PBRDocument::addProject(const PBRProjectScenePtr& scene, bool forceLoad) {
    addProjects(std::vector<PBRProjectScenePtr>{scene}, forceLoad);
}

// With forceLoad, a scene that has a file is read first, and the loaded scene is added in place of
// the one passed in. Loads can finish later and in another order than the list, so a caller cannot
// count on the scenes being there on return.
void PBRDocument::addProjects(const std::vector<PBRProjectScenePtr>& scenes, bool forceLoad) {
    for (const auto& scene : scenes) {
        if (!scene) continue;
        if (!forceLoad || !scene->url()) {
            addProjectScene(scene);
            continue;
        }
        // The callback holds the document weakly and adds nothing if the document is gone by the
        // time the load ends.
        std::weak_ptr<PBRDocument> weakSelf = shared_from_this();
        loadSceneFile(*scene->url(), std::nullopt,
                      [weakSelf, label = scene->label()](PBRProjectScenePtr loaded, std::exception_ptr error) {
                          const auto self = weakSelf.lock();
                          if (!self || error || !loaded) return;
                          // The loaded scene is another object than the one passed in, so the
                          // label has to be carried over before it is added.
                          loaded->setLabel(label);
                          loaded->setInstallWatcher(self->installFileMonitor());
                          self->addProjectScene(loaded);
                      });
    }
}

// Uses the document's own loader when one is set, otherwise PBRProjectScene::loadScene. The
// completion runs on the main thread whichever thread the loader finishes on.
void PBRDocument::loadSceneFile(const std::filesystem::path& url, std::optional<PBRScene::UserInfo> userInfo,
                                PBRProjectScene::LoadCompletion completion) {
    // Both branches give a temporary here, so the call runs on a copy of sceneLoader_, kept alive
    // by the reference until the method ends.
    const SceneLoader& loader = sceneLoader_ ? sceneLoader_ : SceneLoader(&PBRProjectScene::loadScene);
    loader(url, shared_from_this(), std::move(userInfo),
           [completion = std::move(completion)](PBRProjectScenePtr loaded, std::exception_ptr error) {
               // The loader may finish on its own thread; the document and its scenes belong to the main thread.
               if (platform::foundation::MainQueue::isMain()) {
                   // Already on the main thread, the completion runs directly, which can be before
                   // the loader call has returned. Callers must not rely on it coming later.
                   completion(std::move(loaded), std::move(error));
                   return;
               }
               platform::foundation::MainQueue::async(
                   [completion, loaded = std::move(loaded), error = std::move(error)] { completion(loaded, error); });
           });
}

// Gives a freshly loaded scene its label, picture and file watcher, and makes it the thumbnail
// entry for that label. It does not touch the list of project scenes.
void PBRDocument::adoptLoadedScene(const PBRProjectScenePtr& loaded, const std::string& label) {
    loaded->setLabel(label);
    loaded->setThumbnail(thumbnailFor(label));
    thumbnails_[label] = loaded;
    loaded->setInstallWatcher(installFileMonitor());
}

// Enters a scene in the configuration and the list, registers the undo and posts the notice. An
// equal scene already listed ends the call before any of that.
void PBRDocument::addProjectScene(const PBRProjectScenePtr& scene) {
    // A second, equal project scene would make the undo of this addition remove the first one, with what is stored
    // for it, as well.
    for (const auto& existing : projectScenes_)
        if (*existing == *scene) return;
    // A built-in scene of a material that already has one (on another preview scene) adds only itself to the list,
    // so its undo takes only itself out again: removing it as a built-in scene would delete that material with its
    // photos.
    const bool secondOfItsMaterial =
        !scene->url() &&
        std::any_of(projectScenes_.begin(), projectScenes_.end(), [&](const PBRProjectScenePtr& existing) {
            return !existing->url() && existing->label() == scene->label();
        });
    // A scene with a file gets a scene record. A built-in one adds its label as a material, unless
    // that name is listed already.
    if (const auto& url = scene->url()) {
        configuration_.addScene(url->string());
    } else if (!positionOf(configuration_.materials, scene->label())) {
        configuration_.addMaterial(scene->label());
    }
    // Must come after the search for a second scene of the material, which would otherwise find
    // this very scene and choose the wrong undo.
    projectScenes_.push_back(scene);
    // Suppressing undo leaves out the undo step alone; the notice below is still posted. The undo
    // closures hold the scene, so it lives as long as they do.
    if (!supressUndo_) {
        if (auto* manager = undoManager()) {
            if (secondOfItsMaterial)
                manager->registerUndo(this, [this, scene] { dropAddedScene(scene); });
            else
                manager->registerUndo(this, [this, scene] { removeProject(scene); });
            manager->setActionName(platform::foundation::localized(AddProjectScenesActionName, "Add project scenes"));
        }
    }
    platform::foundation::NotificationCenter::defaultCenter().post(
        AddedProjectScenesNotification, this, {{ProjectScenesKey, std::vector<PBRProjectScenePtr>{scene}}});
}

// --- Removing -------------------------------------------------------------------------------------------------------

void PBRDocument::dropAddedScene(const PBRProjectScenePtr& scene) {
    // Searches by pointer, not by equality, so exactly the scene that was added goes. The
    // configuration keeps the material, and the notice carries the unchanged selection.
    const auto found = std::find(projectScenes_.begin(), projectScenes_.end(), scene);
    if (found == projectScenes_.end()) return;
    projectScenes_.erase(found);
    platform::foundation::NotificationCenter::defaultCenter().post(
        RemovedProjectScenesNotification, this,
        {{ProjectScenesKey, std::vector<PBRProjectScenePtr>{scene}}, {SelectionKey, configuration_.selection}});
}

// The equal scenes are gathered in a list of their own first, because removeProjects erases from
// projectScenes_ while it walks through its argument.
void PBRDocument::removeProject(const PBRProjectScenePtr& scene) {
    if (!scene) return;
    std::vector<PBRProjectScenePtr> equal;
    for (const auto& candidate : projectScenes_)
        if (*candidate == *scene) equal.push_back(candidate);
    if (!equal.empty()) removeProjects(equal);
}

// Built-in scenes have no file and cannot be matched here.
void PBRDocument::removeProjects(const std::vector<fs::path>& urls) {
    std::vector<PBRProjectScenePtr> found;
    for (const auto& scene : userScenes())
        if (std::find(urls.begin(), urls.end(), *scene->url()) != urls.end()) found.push_back(scene);
    if (!found.empty()) removeProjects(found);
}

// The record of what was taken is dropped, so this removal cannot be put back from here.
void PBRDocument::removeThumbnail(const std::string& forKey) {
    takeThumbnail(forKey);
}

void PBRDocument::removeImageFiles(const std::string& forMaterial, const std::optional<std::string>& variant) {
    // The image files of the document's own material, whatever scene is selected.
    const ConfigurationSelection selected = configuration_.selection;
    // imageFiles takes no scene argument, so the scene index is cleared for the call and the whole
    // selection is put back right after it.
    configuration_.selection.sceneIndex.reset();
    const std::vector<std::string> files = configuration_.imageFiles(forMaterial, variant);
    configuration_.selection = selected;
    // The names were collected beforehand, so releasing one file does not disturb the walk. A file
    // that another material or variant still uses stays in the package.
    for (const std::string& file : files)
        releaseImageFile(file, forMaterial, variant);
}

// Removes each scene with what is stored for it, then posts one notice for the whole batch with a
// proposed selection. The argument must not be projectScenes_ itself, as entries are erased from
// that list during the loop.
void PBRDocument::removeProjects(const std::vector<PBRProjectScenePtr>& scenes) {
    std::optional<Index> proposedScene;
    std::optional<Index> proposedMaterial;
    std::vector<PBRProjectScenePtr> removed;
    auto dropFromList = [&](const PBRProjectScenePtr& scene) {
        removed.push_back(scene);
        std::erase_if(projectScenes_, [&](const PBRProjectScenePtr& candidate) { return *candidate == *scene; });
    };
    // Gives the position of the first equal scene in the list, or nothing when there is none.
    auto firstPosition = [](const std::vector<PBRProjectScenePtr>& list, const PBRProjectScene& scene) {
        for (std::size_t k = 0; k < list.size(); ++k)
            if (*list[k] == scene) return std::optional<Index>(static_cast<Index>(k));
        return std::optional<Index>();
    };

    for (const auto& scene : scenes) {
        if (!scene) continue;
        const std::string label = scene->label();
        if (!scene->url()) {
            removeThumbnail(label);
            // The image files are looked up through the material's record, so they have to be
            // released before setMaterialConfig clears that record below.
            removeImageFiles(label, std::nullopt);
            if (scene->scene()) {
                // Proposes the material before the removed one: position 2 gives 1, and position 0
                // gives none. It has to be worked out before dropFromList, after which the scene
                // could no longer be found.
                if (const auto k = firstPosition(buildInScenes(), *scene))
                    proposedMaterial = *k >= 1 ? std::optional<Index>(*k - 1) : std::nullopt;
            }
            // The document's own material, whatever scene is selected.
            configuration_.setMaterialConfig(std::nullopt, label, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt);
            if (configuration_.thumbnails) configuration_.thumbnails->erase(label);
            dropFromList(scene);
            continue;
        }
        // The thumbnail key of a user scene is its label; a document material or variant of the same name keeps its
        // own.
        const bool keyShared = positionOf(configuration_.materials, label).has_value() ||
                               positionOf(configuration_.materialAndVariantNames(), label).has_value();
        if (!keyShared) removeThumbnail(label);
        // A scene for which the configuration reports no removal stays in the list and is not
        // named in the notice.
        if (configuration_.removeScene(scene->url()->string())) dropFromList(scene);
        const auto remaining = userScenes();
        if (!remaining.empty()) {
            // Proposes the last user scene left: after one of three is removed, two remain and the
            // proposal is index 1.
            proposedScene = firstPosition(remaining, *remaining.back());
        } else {
            configuration_.selection = ConfigurationSelection(proposedScene, proposedMaterial, std::nullopt);
        }
    }
    platform::foundation::NotificationCenter::defaultCenter().post(
        RemovedProjectScenesNotification, this,
        {{ProjectScenesKey, removed},
         {SelectionKey, ConfigurationSelection(proposedScene, proposedMaterial, std::nullopt)}});
}

// --- Configuring ----------------------------------------------------------------------------------------------------

void PBRDocument::updateFilter(const PBRProjectScenePtr& projectScene, bool forceUpdate) {
    // A forced update resets the filter set even when there turns out to be no scene or material
    // tree to configure.
    if (forceUpdate && filterSet_) filterSet_->reset();
    if (!projectScene || !projectScene->materialTree()) return;
    // Without force, the work is done only when a filter set exists and says it needs a reset. A
    // forced update goes on even without a filter set.
    if (!forceUpdate && (!filterSet_ || !filterSet_->needsReset())) return;
    const auto self = shared_from_this();
    FilterSet::configTree(*projectScene->materialTree(), self, self, false, std::nullopt);
}

} // namespace surfkit
