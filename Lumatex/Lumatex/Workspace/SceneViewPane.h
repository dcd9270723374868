// The 3D preview (SceneViewController, the centre's upper pane) and its scene view, as the workspace uses them. A
// controller that implements SceneViewPane is also a surfkit::ui::ViewController whose represented object is the
// window's document; it is made from the storyboard scene "Main" / "SceneViewController".
//
// Notifications: the controller posts "NodeSelectionChangedNotification" (object: the controller as a const
// SceneViewPane*; "Scene", "Node") when it switches geometry, and "thumbnailChangedNotification" (object: the
// document; "ProjectScene", "Thumbnail", "Changed") after rendering a thumbnail; the scene view posts
// "nodeSelectionChangedNotification" ("SelectedNode"), "PBRDocumentDropped" ("FileWrapper") and
// "ImageDroppedNotification" ("url") with itself (as a const PreviewSceneView*) as the object. Main thread only.
#pragma once

#include <filesystem>
#include <optional>

#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceValidation.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"

class QMenu;

namespace lumatex {

class SceneViewDelegate;

// The 3D view itself.
class PreviewSceneView : public PrintableSceneView {
public:
    // Whether clicks in the view pick nodes.
    virtual bool canSelectNode() const = 0;
    virtual void setCanSelectNode(bool canSelectNode) = 0;
};

class SceneViewPane {
public:
    static constexpr const char* storyboardScene = "SceneViewController";
    static constexpr const char* NodeSelectionChangedNotification = "NodeSelectionChangedNotification";
    static constexpr const char* thumbnailChangedNotification = "thumbnailChangedNotification";
    static constexpr const char* PBRDocumentDroppedNotification = "PBRDocumentDropped";
    static constexpr const char* SceneKey = "Scene";
    static constexpr const char* NodeKey = "Node";
    static constexpr const char* SelectedNodeKey = "SelectedNode";
    static constexpr const char* ThumbnailKey = "Thumbnail";
    static constexpr const char* ChangedKey = "Changed";
    static constexpr const char* FileWrapperKey = "FileWrapper";

    virtual ~SceneViewPane() = default;

    // Held weakly; none removes it.
    virtual void setDelegate(SceneViewDelegate* delegate) = 0;
    // The 3D view; none while there is none.
    virtual PreviewSceneView* sceneView() const = 0;
    // Shows the scene with the node (may be none); with applyViewSetting the camera moves to the view setting stored
    // for the current selection (else to the scene's default view) and a hidden or transparent node is shown;
    // without it the camera stays.
    virtual void showScene(const surfkit::PBRScenePtr& scene, const platform::scene::NodePtr& node,
                           bool applyViewSetting) = 0;

    // What the main menu's scene items show. The pane answers the scene commands itself ("toggleGrid:",
    // "smoothness:" ...) as a command target; the workspace sends them there when the pane is not focused.
    using MenuState = WorkspaceMenuState::Scene;
    virtual MenuState menuState() const = 0;
    // Animates the camera to the transform over the duration (seconds); none restores the default view.
    virtual void resetCamera(const std::optional<platform::scene::Transform>& transform, double duration) = 0;
    // The camera's transform now; none without a camera.
    virtual std::optional<platform::scene::Transform> cameraTransform() const { return std::nullopt; }
    // The camera's transform when the scene was shown or last reset; may be none.
    virtual std::optional<platform::scene::Transform> initialTransform() const = 0;
    // The image as the preview's background. The pane has no background image yet: the default ignores it.
    virtual void setBackgroundImage(const std::filesystem::path& url) { (void)url; }
    // Fills the menu with the scene's geometry choices (the toolbar's geometry pop-up); the default adds none.
    virtual void populateGeometryMenu(QMenu* target) { (void)target; }

    // The node the user picked in the 3D view; none when nothing is picked.
    virtual platform::scene::NodePtr selectedNode() const { return nullptr; }
    // The node the maps are shown on: the picked one, else the first visible node of the shown scene.
    virtual platform::scene::NodePtr currentNode() const { return selectedNode(); }
    // The first material of the current node's geometry; none without one.
    virtual platform::scene::MaterialPtr currentMaterial() const { return nullptr; }
    // The map collection wrote maps into the shown material (rendered anew, or shown for the first time): the
    // pane's picture of the material follows once the renders have stopped. The default does nothing.
    virtual void materialMapsDidChange() {}
};

} // namespace lumatex
