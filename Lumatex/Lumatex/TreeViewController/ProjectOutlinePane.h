// The project outline (the scenes tab's ProjectViewController) as the workspace uses it: the outline of the
// document's project scenes, their nodes, materials and variants. A controller that implements it is also a
// surfkit::ui::ViewController whose represented object is the window's document; it is made from the storyboard
// scene "Main" / "ProjectViewController" and embedded by the left pane's "NodeSegue".
//
// Every selection the outline makes of its own (by the user, or by the calls below) reaches the workspace through
// its tree controller's "selectionChangedNotification"; while the workspace changes rows itself it ignores them.
// Main thread only.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/TreeViewController/OutlineTreeController.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/ConfigurationSelection.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"

class QWidget;

namespace lumatex {

class NodeViewControllerDelegate;

class ProjectOutlinePane {
public:
    static constexpr const char* storyboardScene = "ProjectViewController";
    // Posted by the variant pop-up of a node row, with the row's scene node (a const surfkit::SceneNode*) as the
    // object: "Selection" (surfkit::ConfigurationSelection), "Action" (std::string: "Edit" or "Select") and, for
    // "Edit", "Button" (the pop-up button, a QWidget*).
    static constexpr const char* variantChangedNotification = "variantChangedNotification";
    static constexpr const char* SelectionKey = "Selection";
    static constexpr const char* ActionKey = "Action";
    static constexpr const char* ButtonKey = "Button";
    static constexpr const char* editAction = "Edit";
    static constexpr const char* selectAction = "Select";

    virtual ~ProjectOutlinePane() = default;

    virtual OutlineTreeController* treeController() = 0;
    // The outline's view, which takes the keyboard focus when the scenes tab is shown.
    virtual QWidget* outlineView() = 0;
    // Held weakly; none removes it.
    virtual void setDelegate(NodeViewControllerDelegate* delegate) = 0;
    // The selection the outline keeps across its own rebuilds, and the copy the workspace puts back after one.
    virtual std::vector<IndexPath> savedSelection() const = 0;
    virtual std::vector<IndexPath> backupSelection() const = 0;
    virtual void setBackupSelection(std::vector<IndexPath> selection) = 0;

    // Filters the rows by the text of the toolbar's search field.
    virtual void searchAction(const QString& text) = 0;

    // Rows for the scenes (expanding the loaded ones), appended.
    virtual void insertProjectScenes(const std::vector<surfkit::PBRProjectScenePtr>& scenes) = 0;
    // The rows under the scene built again, only its own row's children unless deep; the row is reloaded.
    virtual void rebuildProjectScene(const surfkit::PBRProjectScenePtr& scene, bool deep) = 0;
    virtual void removeProjectScenes(const std::vector<surfkit::PBRProjectScenePtr>& scenes) = 0;
    // The row at the selection's index path takes the new label (material or variant name).
    virtual void renameItem(const surfkit::ConfigurationSelection& at, const std::string& from,
                            const std::string& to) = 0;

    // Selects (expanding when needed) the scene's row, the node's row inside the scene, or the rows of the node's
    // material and the selection's variant.
    virtual void selectProjectScene(const surfkit::PBRProjectScenePtr& scene) = 0;
    virtual void selectNode(const platform::scene::NodePtr& node, const surfkit::PBRProjectScenePtr& in) = 0;
    virtual void selectMaterialVariant(const platform::scene::NodePtr& node,
                                       const surfkit::ConfigurationSelection& selection,
                                       const surfkit::PBRProjectScenePtr& in) = 0;
    // The variant rows of the node refreshed for the selection.
    virtual void updateVariants(const platform::scene::NodePtr& node, const surfkit::ConfigurationSelection& selection,
                                const surfkit::PBRProjectScenePtr& in) = 0;

    // For exactly one selected row, the project scene of the nearest enclosing scene row; none otherwise.
    virtual surfkit::PBRProjectScenePtr enclosingProjectScene() const = 0;
    // The index path of the row a selection names (group, scene, material, variant as far as they are set).
    virtual std::optional<IndexPath> indexPath(const surfkit::ConfigurationSelection& selection) const = 0;
    // The scene node of a row among the children of the scene's row whose address is the object (a node row's
    // variant pop-up posts with its scene node as the object); none without the scene's row or such a child.
    virtual std::shared_ptr<surfkit::SceneNode> sceneNodeFor(const void* object,
                                                             const surfkit::PBRProjectScenePtr& in) const = 0;
};

} // namespace lumatex
