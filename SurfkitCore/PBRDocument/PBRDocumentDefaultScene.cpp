// The document's default preview scene for each kind of preview, built from the core's resource scene, and keeping
// its default node and material names in step with the current material.
#include "Platform/Scene/Files/SceneLoadingOptions.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace surfkit {

using platform::scene::NodePtr;
using Mode = PBRSceneDefaults::PreviewMode;

PBRScenePtr PBRDocument::defaultScene(Mode mode, const std::optional<PBRScene::UserInfo>& userInfo) {
    // The scene always comes from the core's resources; a missing resource folder gives a scene without content.
    const std::optional<std::filesystem::path> url = PBRScene::resourceURL(PBRSceneDefaults::defaultResource(mode));
    const std::weak_ptr<ConfigurationDocument> delegate = weak_from_this();
    const PBRScenePtr scene =
        url ? PBRScene::make(*url, mode, userInfo, platform::scene::SceneLoadingOptions{}, delegate)
            : PBRScene::make(mode);
    scene->setDelegate(delegate);
    const bool onScreen = mode == Mode::liveView || mode == Mode::preview;
    scene->setTessellationMode(onScreen ? PBRScene::TessellationMode::screen : PBRScene::TessellationMode::edge,
                               std::nullopt);
    scene->setupDefaultScene();

    const NodePtr node = scene->defaultNode().first;
    if (!node) return scene;
    if (const NodePtr visible = firstVisibleNode(*scene); visible && visible != node) visible->setHidden(true);
    if (node->isHidden()) node->setHidden(false);
    scene->setSelectedNode(node);
    updateDefaultMaterialName(scene);
    initializeProjectScenes(scene);
    return scene;
}

void PBRDocument::updateDefaultMaterialName(const PBRScenePtr& scene) {
    if (!scene) return;
    const NodePtr node = scene->defaultNode().first;
    const std::optional<std::string> name = configuration_.currentMaterialName();
    if (!name) return;
    for (const NodePtr& child :
         currentRootNode(*scene)->childNodes([](const platform::scene::Node&) { return true; })) {
        if (!child->geometry()) continue;
        if (const auto material = child->geometry()->firstMaterial()) material->setName(*name);
    }
    scene->setSelectedNode(node);
}

void PBRDocument::configDefaultNode(const PBRScenePtr& scene) {
    if (!scene) return;
    const NodePtr node = scene->defaultNode().first;
    updateDefaultMaterialName(scene);
    if (!node || !node->geometry()) return;
    if (const auto material = node->geometry()->firstMaterial()) resetContents(material, node);
}

void PBRDocument::setCurrentMaterial(const std::string& name, const std::optional<std::string>& variant,
                                     const PBRScenePtr& forScene) {
    setCurrentMaterial(name, variant, std::optional<bool>());
    updateDefaultMaterialName(forScene);
}

} // namespace surfkit
