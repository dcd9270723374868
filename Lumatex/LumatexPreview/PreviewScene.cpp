/*
 * Builds what a preview shows from a document and puts the stored camera in place.
 * loadPreviewScene makes the preview scene, selects its node in the first project scene, and
 * finishes the result in the selection's callback. applyStoredCamera is used there without a point
 * of view, and can be called again with one once a view exists.
 */
#include "Lumatex/LumatexPreview/PreviewScene.h"

#include "Lumatex/LumatexPreview/PreviewDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace lumatex {

using surfkit::PBRProjectScenePtr;
using Mode = surfkit::PBRSceneDefaults::PreviewMode;

void loadPreviewScene(const std::shared_ptr<surfkit::PBRDocument>& document,
                      std::function<void(std::optional<PreviewScene>)> completion) {
    const surfkit::PBRScenePtr previewScene = document ? document->defaultScene(Mode::preview, std::nullopt) : nullptr;
    // Also guards the front() call below, which needs a non-empty list.
    if (!previewScene || document->projectScenes().empty()) return completion(std::nullopt);
    std::weak_ptr<surfkit::PBRDocument> weak = document;
    // The callback owns the preview scene but holds the document weakly, so a pending selection
    // does not keep a released document alive; completion then gets none.
    document->select(previewScene->selectedNode(), std::nullopt, document->projectScenes().front(), std::nullopt,
                     [weak, previewScene, completion = std::move(completion)](
                         PBRProjectScenePtr projectScene, std::exception_ptr error, std::optional<bool>) {
                         const auto held = weak.lock();
                         if (error || !held || !projectScene || !projectScene->scene()) return completion(std::nullopt);
                         PreviewScene result{previewScene, projectScene->scene(), nullptr};
                         result.firstVisibleNode = surfkit::firstVisibleNode(*result.shown);
                         // No point of view exists yet, so this moves only the preview scene's
                         // default camera.
                         applyStoredCamera(*held, previewScene, result.shown, nullptr);
                         result.shown->background()->setContents(platform::foundation::Color::grey(0, 0));
                         completion(std::move(result));
                     });
}

void applyStoredCamera(const surfkit::PBRDocument& document, const surfkit::PBRScenePtr& previewScene,
                       const surfkit::PBRScenePtr& scene, const platform::scene::NodePtr& pointOfView) {
    const auto matrix = storedCameraTransform(document);
    if (!matrix) return;
    if (previewScene)
        if (const auto camera = surfkit::defaultCameraNode(*previewScene)) camera->setTransform(*matrix);
    // The preview scene's camera has been set by now, so a missing point of view skips only the
    // second half.
    if (!pointOfView) return;
    if (scene)
        if (const auto camera = surfkit::defaultCamera(*scene)) pointOfView->setCamera(camera);
    pointOfView->setTransform(*matrix);
}

} // namespace lumatex
