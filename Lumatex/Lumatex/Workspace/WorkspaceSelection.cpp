// Selecting: a selection made in a pane travels through a notification to the document and comes back through the
// workspace to the panes (selectNode's completion, or the document's notifications). supressSelection breaks the
// loop: while the workspace itself sets outline rows or shows a scene, the outline's own selection notifications are
// ignored.
#include <QWidget>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListPane.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "Lumatex/Lumatex/TreeViewController/VariantEditorPane.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/BusyIndicator.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/PBRInspector/InspectorPane.h"
#include "SurfkitUI/PBRInspector/NodeMaterialsSelection.h"

namespace lumatex {

using platform::foundation::MainQueue;
using platform::scene::NodePtr;
using surfkit::ConfigurationSelection;
using surfkit::MaterialVariant;
using surfkit::PBRDocument;
using surfkit::PBRProjectScenePtr;

namespace {

// No value means that there is no geometry to ask, which is not the same as a geometry with an
// empty list. didSelectNode uses the difference to leave the current materials alone.
std::optional<WorkspaceController::MaterialList> materialsOf(const NodePtr& node) {
    if (!node || !node->geometry()) return std::nullopt;
    return node->geometry()->materials();
}

// The window a widget lies in; none for a widget without ancestors.
const QWidget* windowOf(const QWidget* widget) {
    if (!widget) return nullptr;
    // QWidget::window() returns the widget itself when it has no window above it; that result is
    // turned into null here.
    const QWidget* top = widget->window();
    return top == widget ? nullptr : top;
}

} // namespace

// The view setting is left as it is only if all four conditions hold. Selecting another node in
// the same, already loaded scene with an equal setting and no framing request gives keep = true
// and returns false; a changed setting alone is enough to return true.
bool WorkspaceController::shouldApplyViewSetting(
    bool needFrameNode, bool sameSceneAsBefore, bool needsLoading,
    const std::optional<surfkit::PBRConfigurationSetting>& currentSetting,
    const std::optional<surfkit::PBRConfigurationSetting>& previousSetting) {
    const bool keep = !needFrameNode && sameSceneAsBefore && !needsLoading && currentSetting == previousSetting;
    return !keep;
}

void WorkspaceController::selectInDocument(PBRDocument& document, const NodePtr& node,
                                           const std::optional<MaterialVariant>& variant, const PBRProjectScenePtr& in,
                                           PBRDocument::SelectCompletion completion) {
    document.select(node, variant, in, std::nullopt, std::move(completion));
}

// First half of a selection: it notes the state before the change, hands the selection to the
// document and leaves the panes to finishSelection, which runs on the main queue once the document
// has completed. Without a document, or with a scene the document does not hold, nothing happens.
void WorkspaceController::selectNode(const NodePtr& node, const std::optional<MaterialVariant>& variant,
                                     const PBRProjectScenePtr& in) {
    auto shown = document();
    if (!shown || !in) return;
    PBRProjectScenePtr projectScene;
    // Scenes are compared by value, so the caller may pass an equal but separate object. From here
    // on the document's own instance is used.
    for (const PBRProjectScenePtr& candidate : shown->projectScenes())
        if (candidate && *candidate == *in) {
            projectScene = candidate;
            break;
        }
    if (!projectScene) return;

    // Has to be filled before selectInDocument, since the document's state may change during that
    // call. finishSelection compares these values with the new state to decide how much of the
    // panes to refresh. A user scene without a material tree counts as not loaded yet.
    PendingSelection pending;
    pending.needsLoading = projectScene->isUserScene() && !projectScene->materialTree();
    pending.previousScene = shown->selectedProjectScene();
    pending.previousSetting = shown->configuration().currentSetting();
    pending.previousSelection = shown->configuration().selection;

    // The completion may run on the document's loading queue: it touches nothing of the workspace there, and hands
    // what it carries to the main queue by shared ownership.
    const std::weak_ptr<char> alive = lifetime_;
    // Held weakly, so that a selection still under way does not keep a closed document alive.
    const std::weak_ptr<PBRDocument> weakDocument = shown;
    selectInDocument(*shown, node, variant, projectScene,
                     [this, alive, weakDocument, pending](PBRProjectScenePtr scene, std::exception_ptr error,
                                                          std::optional<bool> reloaded) mutable {
                         // Captures this, so it may run only on the main queue and has to test
                         // alive before touching the member.
                         auto hideIndicator = [this, alive] {
                             if (!alive.lock() || !progressIndicator_) return;
                             progressIndicator_->hide();
                             progressIndicator_->stopAnimation();
                         };
                         if (error) {
                             // The indicator a loading scene started goes before the error shows; it would spin on
                             // otherwise.
                             MainQueue::async(hideIndicator);
                             // By the time this runs the workspace or the document may be gone;
                             // the error is then dropped, as no window is left that it belongs to.
                             MainQueue::async([this, alive, weakDocument, error] {
                                 if (!alive.lock() || !weakDocument.lock()) return;
                                 presentError(error, isViewLoaded() ? view()->window() : nullptr);
                             });
                             return;
                         }
                         if (!scene || !scene->scene()) return;
                         pending.reloaded = reloaded.value_or(false);
                         pending.projectScene = scene;
                         pending.scene = scene->scene();
                         MainQueue::async(hideIndicator);
                         // pending is copied into the block, and its shared pointers keep the
                         // scenes alive until the main queue gets to it.
                         MainQueue::async([this, alive, pending] {
                             if (alive.lock()) finishSelection(pending);
                         });
                     });
}

// Second half of a selection, on the main queue. If the scene was reloaded and its outline rows
// have to be made anew, it rebuilds them, selects the scene's row and returns; that row's
// notification starts another selection, which fills the panes. Otherwise it shows the scene and
// brings the maps, materials and material list up to date.
void WorkspaceController::finishSelection(const PendingSelection& pending) {
    auto shown = document();
    if (!shown) return;
    ProjectOutlinePane* outline = nodeViewController();
    MapCollectionPane* maps = filterViewController();
    const PBRProjectScenePtr& projectScene = pending.projectScene;

    if (pending.reloaded) {
        // Rows can stay only for a built-in scene whose selected configuration has no variants.
        // Such a reload is then treated below like an ordinary selection.
        bool keepsRows = false;
        if (projectScene->isBuildInScene()) {
            const auto current = shown->configuration().selectedMaterialConfig();
            keepsRows = current && current->variants().empty();
        }
        if (!keepsRows && projectScene->materialTree()) {
            if (outline) {
                // The flag covers the rebuild alone. It must be off again before
                // selectProjectScene, or handleSelectionChange would drop the very notification
                // that is to continue the selection.
                supressSelection_ = true;
                outline->rebuildProjectScene(projectScene, true);
                supressSelection_ = false;
                // This selection comes back through handleSelectionChange.
                outline->selectProjectScene(projectScene);
            }
            // A selected node without geometry has no materials to offer, so the document's
            // selection is reset and the maps and materials are cleared rather than left showing
            // those of the previous scene.
            const NodePtr selected = pending.scene->selectedNode();
            if (selected && !selected->geometry()) {
                shown->resetSelection();
                if (maps) maps->setNeedsReset(true);
                setMaterials(std::nullopt);
            }
            // Remembered for the next pass that gets beyond this block: shouldApplyViewSetting
            // then returns true even if scene and setting look unchanged.
            needFrameNode_ = true;
            return;
        }
    }

    const NodePtr node = pending.scene->selectedNode();
    // previousScene->scene() is read now, after loading, so a project scene that was already
    // selected and has just been loaded can count as the same scene. That is why needsLoading is
    // passed on separately.
    const bool sameScene = pending.previousScene && pending.previousScene->scene() == pending.scene;
    const bool applyViewSetting =
        shouldApplyViewSetting(needFrameNode_, sameScene, pending.needsLoading, shown->configuration().currentSetting(),
                               pending.previousSetting);
    // Showing the scene and selecting in the material list can send selection notifications of
    // their own. With the flag set the handlers that test it ignore them instead of starting
    // another selection.
    supressSelection_ = true;
    if (SceneViewPane* scene = sceneViewController()) {
        scene->showScene(pending.scene, node, applyViewSetting);
        // Nodes can be picked in the 3D view for user scenes only.
        if (PreviewSceneView* view = scene->sceneView()) view->setCanSelectNode(projectScene->isUserScene());
    }
    // Choosing the same thing again keeps the maps and materials as they are. They are renewed for
    // the first scene shown, for a changed selection, or for a scene that had to be loaded, where
    // an equal selection may still stand for new materials.
    if (!pending.previousScene || shown->configuration().selection != pending.previousSelection ||
        pending.needsLoading) {
        if (maps) maps->setNeedsReset(true);
        setMaterials(materialsOf(node));
    }
    // The list follows the node in every case, also when the materials above were kept.
    if (MaterialListPane* list = materialListViewController()) {
        list->reloadBrowserAsync();
        list->selectMaterialsOfNode(node);
    }
    // Cleared only on this path, so a request made in the reload branch lasts until the view
    // setting has been decided here.
    needFrameNode_ = false;
    supressSelection_ = false;
}

// --- Selections of the panes -------------------------------------------------------------------------------------

void WorkspaceController::handleSelectionChange(const Notification& notification) {
    if (supressSelection_) return;
    ProjectOutlinePane* outline = nodeViewController();
    if (!outline) return;
    OutlineTreeController* tree = outline->treeController();
    // The sender is known only by its untyped address, so the tree is converted through its exact
    // type before comparing; a pointer to another base class could hold a different address.
    // Notifications from other outlines end here.
    if (!tree || notification.object != static_cast<const void*>(static_cast<const OutlineTreeController*>(tree)))
        return;
    auto shown = document();
    if (!shown) return;
    const std::vector<std::any> selected = tree->selectedObjects();
    if (selected.empty()) {
        // The document keeps its project scene selected.
        if (PBRProjectScenePtr scene = shown->selectedProjectScene()) selectNode(nullptr, std::nullopt, scene);
        return;
    }
    // With several rows selected, the first one decides.
    const std::any& object = selected.front();
    if (!object.has_value()) return;
    // Whatever the row stands for, it is selected within the project scene that encloses it;
    // without one there is nothing to select in.
    const PBRProjectScenePtr enclosing = outline->enclosingProjectScene();
    if (!enclosing) return;
    // any_cast matches the exact stored type and knows nothing of base classes. A row holding
    // another pointer type, even a derived one, would end in the last branch, which selects the
    // scene without a node.
    if (const auto* sceneNode = std::any_cast<std::shared_ptr<surfkit::SceneNode>>(&object)) {
        if (!*sceneNode) return;
        selectNode((*sceneNode)->node(), (*sceneNode)->selectedVariant(), enclosing);
    } else if (const auto* projectScene = std::any_cast<PBRProjectScenePtr>(&object)) {
        if (!*projectScene) return;
        // A built-in scene has a selected node of its own, and choosing its row keeps that node.
        // For any other project scene the node stays null.
        NodePtr node;
        if ((*projectScene)->isBuildInScene() && (*projectScene)->scene())
            node = (*projectScene)->scene()->selectedNode();
        selectNode(node, std::nullopt, enclosing);
    } else if (const auto* variantNode = std::any_cast<std::shared_ptr<surfkit::VariantNode>>(&object)) {
        if (!*variantNode) return;
        selectNode(nullptr, (*variantNode)->variant(), enclosing);
    } else if (const auto* node = std::any_cast<NodePtr>(&object)) {
        if (!*node) return;
        selectNode(*node, std::nullopt, enclosing);
    } else {
        // A user scene's own row, a group row.
        selectNode(nullptr, std::nullopt, enclosing);
    }
}

// Serves the actions sent from the outline's rows. The configuration selection sent along leads to
// the project scene, and the sender's address to the scene node within it; only when both are
// found is the action looked at. An unknown action does nothing.
void WorkspaceController::handleVariantAction(const Notification& notification) {
    auto shown = document();
    ProjectOutlinePane* outline = nodeViewController();
    if (!shown || !outline) return;
    const auto* selection = notification.value<ConfigurationSelection>(ProjectOutlinePane::SelectionKey);
    if (!selection) return;
    const PBRProjectScenePtr projectScene = shown->projectSceneFor(*selection);
    if (!projectScene) return;
    // The object is a scene node of one of this outline's rows within that scene, or nothing of this window.
    const std::shared_ptr<surfkit::SceneNode> sceneNode = outline->sceneNodeFor(notification.object, projectScene);
    if (!sceneNode || !sceneNode->node()) return;
    const auto* action = notification.value<std::string>(ProjectOutlinePane::ActionKey);
    if (!action) return;
    if (*action == ProjectOutlinePane::editAction) {
        QWidget* const* button = notification.value<QWidget*>(ProjectOutlinePane::ButtonKey);
        if (button && *button) showVariantEditor(sceneNode, *button);
    } else if (*action == ProjectOutlinePane::selectAction) {
        // This is the document's selectNode, not the workspace's: no PendingSelection is made
        // here, and the given configuration selection goes along instead of a variant.
        shown->selectNode(sceneNode->node(), *selection);
    }
}

// Opens the variant editor in a popover at the right edge of the button. The editor receives the
// document and the scene node before it is told to reload its variants.
void WorkspaceController::showVariantEditor(const std::shared_ptr<surfkit::SceneNode>& sceneNode, QWidget* button) {
    std::unique_ptr<QObject> made = surfkit::ui::Storyboard::instantiateController(
        QLatin1String(storyboardName), QLatin1String(VariantEditorPane::storyboardScene));
    // The same object is needed both as the editor and as a view controller. Both casts are
    // checked while made still owns it, so a failure frees it on return.
    auto* editor = dynamic_cast<VariantEditorPane*>(made.get());
    auto* controller = dynamic_cast<surfkit::ui::ViewController*>(made.get());
    if (!editor || !controller) return;
    // Ownership passes from made to owned in two adjacent steps; nothing that can return or throw
    // belongs between them, or the controller would leak.
    made.release();
    surfkit::ui::ViewControllerPtr owned(controller);
    controller->view();
    controller->setRepresentedObject(document());
    editor->setSceneNode(sceneNode);
    editor->reloadVariants();
    // An editor that is still open is closed before its popover is replaced, so a workspace has
    // one variant editor at most.
    if (variantPopover_) variantPopover_->close();
    variantPopover_ = std::make_unique<surfkit::ui::Popover>();
    variantPopover_->setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
    variantPopover_->setContentViewController(std::move(owned));
    // The rectangle must be in the coordinates of the widget passed with it. A 20 by 20 button at
    // (40, 10) is (40, 10, 20, 20) within its parent, but (0, 0, 20, 20) within itself.
    QWidget* superview = button->parentWidget();
    if (superview)
        variantPopover_->show(button->geometry(), superview, surfkit::ui::Popover::Edge::maxX);
    else
        variantPopover_->show(button->rect(), button, surfkit::ui::Popover::Edge::maxX);
}

// A node chosen in the 3D view is not given to the document from here. Only the outline's
// selection is set, and its notification continues through handleSelectionChange, so both ways of
// choosing share one path. The notification must carry a node entry, but the node in it may be
// null.
void WorkspaceController::handleNodeSelectionChange(const Notification& notification) {
    SceneViewPane* scene = sceneViewController();
    if (!scene || notification.object != static_cast<const void*>(scene)) return;
    const auto* shownScene = notification.value<surfkit::PBRScenePtr>(SceneViewPane::SceneKey);
    const auto* node = notification.value<NodePtr>(SceneViewPane::NodeKey);
    auto shown = document();
    ProjectOutlinePane* outline = nodeViewController();
    if (!shownScene || !*shownScene || !node || !shown || !outline) return;
    // The notification carries the scene, while the outline needs the project scene around it; it
    // is found by comparing the scene pointers.
    for (const PBRProjectScenePtr& projectScene : shown->projectScenes())
        if (projectScene->scene() == *shownScene) {
            outline->selectNode(*node, projectScene);
            return;
        }
}

// Two senders arrive here and are told apart by address: the material list, whose first selected
// node counts, and the 3D view's widget, which sends the node along. Neither names a project
// scene, so the document's selected one is assumed. An empty or null choice leaves the outline as
// it is.
void WorkspaceController::handleNodeSelectionChangeFromMaterialListViewController(const Notification& notification) {
    if (supressSelection_) return;
    auto shown = document();
    ProjectOutlinePane* outline = nodeViewController();
    if (!shown) return;
    MaterialListPane* list = materialListViewController();
    SceneViewPane* scene = sceneViewController();
    const PreviewSceneView* sceneView = scene ? scene->sceneView() : nullptr;
    if (list && notification.object == static_cast<const void*>(list)) {
        const auto nodes = list->selectedNodesInBrowser();
        const PBRProjectScenePtr selected = shown->selectedProjectScene();
        if (nodes && !nodes->empty() && selected && outline) outline->selectNode(nodes->front(), selected);
    } else if (sceneView && notification.object == static_cast<const void*>(sceneView)) {
        const auto* node = notification.value<NodePtr>(SceneViewPane::SelectedNodeKey);
        const PBRProjectScenePtr selected = shown->selectedProjectScene();
        if (node && *node && selected && outline) outline->selectNode(*node, selected);
    }
}

void WorkspaceController::handleMaterialSelectionFromInspectorChange(const Notification& notification) {
    if (supressSelection_) return;
    surfkit::ui::NodeMaterialsSelection* table =
        surfkit::ui::NodeMaterialsSelection::fromNotificationObject(notification.object);
    auto* inspector = dynamic_cast<surfkit::ui::ViewController*>(materialViewController());
    if (!table || !inspector) return;
    // Tables in other windows send this notification too. The table is not a member that could be
    // compared directly, so it is matched by the window it shares with this workspace's inspector.
    if (windowOf(table->selectionView()) != windowOf(inspector->view())) return;
    // No value leaves everything alone; an empty list is a selection like any other and is passed
    // on.
    const auto selected = table->selectedMaterials();
    if (!selected) return;
    if (MapCollectionPane* maps = filterViewController()) {
        maps->setNeedsReset(true);
        // Only the map collection narrows; the workspace's materials stay.
        maps->setMaterials(selected);
    }
    if (MaterialListPane* list = materialListViewController()) list->selectMaterials(*selected);
}

void WorkspaceController::handleMaterialSelectionFromMaterialListChange(const Notification& notification) {
    if (supressSelection_) return;
    MaterialListPane* list = materialListViewController();
    if (!list || notification.object != static_cast<const void*>(list)) return;
    // A cast across to a second interface of the list pane; a pane without that interface gives
    // null and is ignored.
    auto* table = dynamic_cast<surfkit::ui::NodeMaterialsSelection*>(list);
    const auto selected = table ? table->selectedMaterials() : std::nullopt;
    if (!selected) return;
    if (MapCollectionPane* maps = filterViewController()) maps->setNeedsReset(true);
    // Unlike a choice in the inspector, one in the material list replaces the workspace's own
    // materials.
    setMaterials(selected);
}

// Brings the panes in line after the document has changed the configuration of a project scene. A
// change to a scene other than the selected one is ignored. With a node, the outline, 3D view and
// maps are updated directly; without one, the rows are rebuilt and a row is selected anew.
void WorkspaceController::variantConfigurationChanged(const Notification& notification) {
    if (!isMyDocument(notification)) return;
    const auto* projectScene = notification.value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey);
    const auto* selection = notification.value<ConfigurationSelection>(PBRDocument::SelectionKey);
    auto shown = document();
    ProjectOutlinePane* outline = nodeViewController();
    if (!projectScene || !*projectScene || !selection || !outline) return;
    const PBRProjectScenePtr selected = shown->selectedProjectScene();
    if (!selected || !(*selected == **projectScene)) return;
    const auto* givenNode = notification.value<NodePtr>(PBRDocument::NodeKey);
    const NodePtr node = givenNode ? *givenNode : nullptr;

    supressSelection_ = true;
    // Built-in scenes, and changes that name no node, get all their rows rebuilt. A user scene
    // with a known node has only that node's variants updated further down.
    if ((*projectScene)->isBuildInScene() || !node) outline->rebuildProjectScene(*projectScene, true);
    if (!node) {
        // Cleared before the row is selected, so that a notification this causes is not dropped by
        // handleSelectionChange.
        supressSelection_ = false;
        selectOutlineRow(*selection);
        return;
    }
    if (!(*projectScene)->isBuildInScene()) outline->updateVariants(node, *selection, *projectScene);
    outline->selectMaterialVariant(node, *selection, *projectScene);
    if (const surfkit::PBRScenePtr& scene = (*projectScene)->scene()) {
        const auto* old = notification.value<ConfigurationSelection>(PBRDocument::OldSelectionKey);
        // A missing previous selection has no scene index; two absent indices are the same.
        const bool sameSceneIndex = old ? old->sceneIndex == selection->sceneIndex : !selection->sceneIndex;
        // The last argument asks for the view setting to be applied, as in finishSelection. Going
        // from index 0 to 0 passes false, from 0 to 1 true; with no previous selection a present
        // index passes true.
        if (SceneViewPane* preview = sceneViewController()) preview->showScene(scene, node, !sameSceneIndex);
    }
    if (MapCollectionPane* maps = filterViewController()) maps->setNeedsReset(true);
    setMaterials(materialsOf(node));
    supressSelection_ = false;
}

// --- The delegate of the 3D preview and the map collection ---------------------------------------------------------

platform::imaging::BitmapPtr WorkspaceController::imageFor(const std::filesystem::path& url, int minimumSize) {
    // An image the inspector already holds saves decoding the file again. A preview that is too
    // narrow is still returned, and a larger one is requested for later: 128 pixels wide against a
    // minimum of 256 gives the 128 now.
    if (surfkit::ui::InspectorPane* inspector = materialViewController())
        for (const auto& file : inspector->imageFiles()) {
            if (!file || file->url() != url) continue;
            if (platform::imaging::BitmapPtr preview = file->previewImage()) {
                if (preview->width() < minimumSize) file->requestPreviewImage(minimumSize);
                return preview;
            }
            // A matching file without a preview ends the search, and the image is then decoded
            // from disk, where minimumSize plays no part.
            break;
        }
    // The overload with an error code reports failure without throwing, so a path that cannot be
    // examined gives no image, just like a directory or a missing file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(url, error)) return nullptr;
    try {
        return platform::imaging::decodeImageFile(url);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The map collection hears of every node, even null. The workspace's materials change only if the
// node has a geometry; selecting one without keeps the previous materials.
void WorkspaceController::didSelectNode(const NodePtr& node, const std::optional<HintDictionary>& hint) {
    onMainQueue([this, node, hint] {
        if (MapCollectionPane* maps = filterViewController()) maps->configNode(node, hint);
        if (auto materials = materialsOf(node)) setMaterials(std::move(materials));
    });
}

// Works at once, not through the main queue as didSelectNode does, and leaves the workspace's own
// materials alone. The inspector is updated even when the node has no geometry, and then receives
// no value.
void WorkspaceController::materialsDidChange(const NodePtr& of, const std::optional<HintDictionary>& hint) {
    if (surfkit::ui::InspectorPane* inspector = materialViewController()) inspector->update(materialsOf(of), hint);
    if (MapCollectionPane* maps = filterViewController()) maps->configNode(of, hint);
}

} // namespace lumatex
