/*
 * Pairs every preview mode with an environment image and two scenes, and picks the scene that
 * suits the machine. defaultScene names the file that defaultResource chooses, and defaultResource
 * reads the mode's row of the table before asking the GPU probe. Nothing is cached, so a changed
 * probe answer shows on the next call.
 */
#include "SurfkitCore/PBRDocument/PBRSceneDefaults.h"

#include "SurfkitCore/PBRDocument/GPUProbe.h"

namespace surfkit {

namespace {
constexpr const char* kSceneExtension = "scn";
constexpr const char* kEnvironmentExtension = "hdr";
constexpr const char* kDefaultScene = "Scene";
constexpr const char* kFallbackScene = "FallbackScene";
// The live view is lit by the full-size sky, the other modes by its smaller copy.
constexpr const char* kLiveEnvironment = "HDR_029_Sky_Cloudy_Ref";
constexpr const char* kPreviewEnvironment = "HDR_029_Sky_Cloudy_Preview";
} // namespace

std::map<PBRSceneDefaults::PreviewMode, PBRSceneDefaults> PBRSceneDefaults::sceneDefaults() {
    const SceneFile scenes{{kDefaultScene, kSceneExtension}, {kFallbackScene, kSceneExtension}};
    const PBRResourceFile live{kLiveEnvironment, kEnvironmentExtension};
    const PBRResourceFile preview{kPreviewEnvironment, kEnvironmentExtension};
    return {
        {PreviewMode::liveView, {live, scenes}},
        {PreviewMode::thumbnail, {preview, scenes}},
        {PreviewMode::preview, {preview, scenes}},
        {PreviewMode::export_, {preview, scenes}},
    };
}

PBRResourceFile PBRSceneDefaults::defaultResource(PreviewMode mode) {
    // Copied, because the table is a temporary that ends with this statement. at() throws for a
    // mode without a row, so a new mode needs one.
    const SceneFile scenes = sceneDefaults().at(mode).sceneFile;
    return GPUProbe::isAvailable() ? scenes.defaultScene : scenes.fallbackScene;
}

std::string PBRSceneDefaults::defaultScene(PreviewMode mode) {
    return defaultResource(mode).fileName();
}

} // namespace surfkit
