// A document's scene as the previewer shows it: the preview scene built in the preview mode, the stored node of the
// first project scene selected with no variant, the stored camera put on the scene's default camera, and a clear
// background. Shared by the previewer's window and its image mode, which renders offscreen without a display.
// Main thread; no Qt.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace lumatex {

struct PreviewScene {
    surfkit::PBRScenePtr previewScene; // the scene the document built in the preview mode
    surfkit::PBRScenePtr shown;        // the first project scene's scene, the one to show
    platform::scene::NodePtr firstVisibleNode;
};

// Calls completion once with the scene, or with none when the document gives no preview scene, no project scene,
// a failed selection or a project scene without a scene (the preview then stays empty). For the first project
// scene, a built-in one, completion runs before this returns.
void loadPreviewScene(const std::shared_ptr<surfkit::PBRDocument>& document,
                      std::function<void(std::optional<PreviewScene>)> completion);

// The document's stored camera, when it has one: on the preview scene's default camera node, and on the point of
// view (given the shown scene's default camera first) when there is one. Nothing without a stored camera.
void applyStoredCamera(const surfkit::PBRDocument& document, const surfkit::PBRScenePtr& previewScene,
                       const surfkit::PBRScenePtr& scene, const platform::scene::NodePtr& pointOfView);

} // namespace lumatex
