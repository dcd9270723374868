// The document's project scenes: configuring a loaded scene for the document's materials, and finding a scene by its
// file or by a selection.
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"

namespace surfkit {

void PBRDocument::configScene(const std::shared_ptr<PBRProjectScene>& projectScene,
                              const std::function<void(std::shared_ptr<PBRProjectScene>)>& completionHandler) {
    if (!projectScene) {
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    const auto self = shared_from_this();
    projectScene->config(self, self, completionHandler);
}

PBRProjectScenePtr PBRDocument::projectSceneFor(const std::filesystem::path& url) const {
    for (const auto& scene : projectScenes_)
        if (scene->url() == url) return scene;
    return nullptr;
}

PBRProjectScenePtr PBRDocument::projectSceneFor(const ConfigurationSelection& selection) const {
    auto inside = [](Index index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; };
    if (const auto sceneIndex = selection.sceneIndex) {
        const auto& scenes = configuration_.scenes;
        if (!scenes || !inside(*sceneIndex, scenes->size())) return nullptr;
        return projectSceneFor(std::filesystem::path((*scenes)[static_cast<std::size_t>(*sceneIndex)].sceneFile));
    }
    const auto materialIndex = selection.materialIndex;
    if (!materialIndex || !inside(*materialIndex, configuration_.materials.size())) return nullptr;
    const std::string& name = configuration_.materials[static_cast<std::size_t>(*materialIndex)];
    for (const auto& scene : projectScenes_)
        if (!scene->url() && scene->label() == name) return scene;
    return nullptr;
}

} // namespace surfkit
