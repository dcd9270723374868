// What the workspace does with each notification of its document and its panes. Several windows observe the same
// names, so every handler first makes sure the notification is about its own document or comes from one of its own
// panes. The document posts some names from the queue that loads and adds project scenes: their handlers copy the
// notification and do their work later, on the main queue.
#include <QWidget>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListPane.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/BusyIndicator.h"
#include "SurfkitUI/PBRInspector/NodeMaterialsSelection.h"

namespace lumatex {

using platform::foundation::NotificationCenter;
using platform::scene::MaterialPtr;
using platform::scene::NodePtr;
using surfkit::ConfigurationSelection;
using surfkit::PBRDocument;
using surfkit::PBRProjectScenePtr;

namespace {

// The selected node of the document's selected project scene; none on the way.
NodePtr selectedNodeOf(const PBRDocument& document) {
    // Any missing link on the way gives null. The callers hand the result to materialsOf, which
    // accepts null, or test it themselves.
    auto projectScene = document.selectedProjectScene();
    if (!projectScene || !projectScene->scene()) return nullptr;
    return projectScene->scene()->selectedNode();
}

// An empty optional means there is no node or no geometry, which is not the same as a geometry
// with an empty list. The handlers below stop on the first and search the second without finding a
// match.
std::optional<WorkspaceController::MaterialList> materialsOf(const NodePtr& node) {
    if (!node || !node->geometry()) return std::nullopt;
    return node->geometry()->materials();
}

// Compares the scenes themselves, not the pointers, so two pointers to equal scenes match. Two
// nulls do not match: with no scene selected, the handlers that ask this return early.
bool equalScenes(const PBRProjectScenePtr& a, const PBRProjectScenePtr& b) {
    return a && b && *a == *b;
}

} // namespace

// Registers every handler with a null sender, so notifications of other windows arrive here too
// and each handler has to sort them out. A second call would register everything again and run
// each handler twice per notification.
void WorkspaceController::addObservers() {
    auto& center = NotificationCenter::defaultCenter();
    auto observe = [this, &center](const char* name, void (WorkspaceController::*handler)(const Notification&)) {
        // The callbacks capture this as a plain pointer, so the registrations kept in observers_
        // must end before the controller does.
        observers_.push_back(
            center.addObserver(name, nullptr, [this, handler](const Notification& note) { (this->*handler)(note); }));
    };
    // The same name twice: the project outline's and the node materials table's selections.
    observe(imageDroppedNotification, &WorkspaceController::imageDropped);
    // This name is a literal and not a shared constant, so the compiler does not catch a
    // difference from the name that the sender posts.
    observe("saveMapNotification", &WorkspaceController::saveMapNotification);
    observe(MaterialLibraryViewController::saveMaterialNotification, &WorkspaceController::saveMaterialRequested);
    observe(OutlineTreeController::selectionChangedNotification, &WorkspaceController::handleSelectionChange);
    observe(ProjectOutlinePane::variantChangedNotification, &WorkspaceController::handleVariantAction);
    observe(surfkit::PBRScene::NotificationNames::nodeSelectionChanged,
            &WorkspaceController::handleNodeSelectionChangeFromMaterialListViewController);
    observe(surfkit::ui::NodeMaterialsSelection::selectionChangedNotification,
            &WorkspaceController::handleMaterialSelectionFromInspectorChange);
    observe(SceneViewPane::NodeSelectionChangedNotification, &WorkspaceController::handleNodeSelectionChange);
    observe(surfkit::PBRScene::NotificationNames::materialSelectionChanged,
            &WorkspaceController::handleMaterialSelectionFromMaterialListChange);
    observe(PBRDocument::MaterialNameChangedNotification, &WorkspaceController::materialNameChanged);
    observe(PBRDocument::AddedProjectScenesNotification, &WorkspaceController::addedProjects);
    observe(PBRDocument::RemovedProjectScenesNotification, &WorkspaceController::removedProjects);
    observe(PBRDocument::MaterialImageChangedNotification, &WorkspaceController::imageFileChanged);
    observe(PBRDocument::MaterialConfigurationChangedNotification, &WorkspaceController::materialConfigurationChanged);
    observe(PBRDocument::MaterialVariantsChangedNotification, &WorkspaceController::variantConfigurationChanged);
    observe(PBRDocument::ProjectSceneStartLoadingNotification, &WorkspaceController::projectSceneStartsLoading);
    observe(SceneViewPane::thumbnailChangedNotification, &WorkspaceController::thumbnailChanged);
    observe(PBRDocument::SceneChangedNotification, &WorkspaceController::projectSceneChanged);
    observe(SceneViewPane::PBRDocumentDroppedNotification, &WorkspaceController::documentDropped);

    watermarkObserver_ = platform::foundation::UserDefaults::standard().observe(
        showWatermarkKey, [this](const std::string&, const std::optional<platform::foundation::UserDefaults::Json>&) {
            // A change of the setting may be reported on whatever thread made it. On the main
            // thread the watermark is updated at once, otherwise the update is queued, so
            // watermarkChanged runs only there.
            if (platform::foundation::MainQueue::isMain())
                watermarkChanged();
            else
                onMainQueue([this] { watermarkChanged(); });
        });
}

// Compares addresses, so the sender has to post the PBRDocument pointer itself as the object. The
// result is false while the workspace has no document, which is why handlers that pass this test
// use document() without testing it again.
bool WorkspaceController::isMyDocument(const Notification& notification) const {
    auto shown = document();
    return shown && notification.object == static_cast<const void*>(shown.get());
}

// Does nothing when the outline has no row for the selection, so the old selection stays. The
// callers clear supressSelection_ first, so the change made here is not covered by the flag.
void WorkspaceController::selectOutlineRow(const ConfigurationSelection& selection) {
    ProjectOutlinePane* outline = nodeViewController();
    if (!outline) return;
    if (std::optional<IndexPath> path = outline->indexPath(selection))
        outline->treeController()->setSelectionIndexPaths({*path});
}

// The lookup is also the test of origin: an item that is not in this workspace's map pane gives no
// map. It is done right away because the object is a bare pointer; the queued task takes a copy of
// the result and no longer needs the item.
void WorkspaceController::saveMapNotification(const Notification& notification) {
    MapCollectionPane* maps = filterViewController();
    if (!maps) return;
    const auto map = maps->mapOfItem(notification.object);
    if (!map) return;
    onMainQueue([this, map = *map] { showExportMapsPanel({map}); });
}

// Three senders count as this window's own: the controller, its scene view and the input image
// view of its map pane. Each view is tested for null before it is compared, so a notification
// without a sender does not match a pane that is absent.
void WorkspaceController::imageDropped(const Notification& notification) {
    const void* object = notification.object;
    // The sender is compared as an untyped address, and the address of a base class can differ
    // from that of the whole object. A sender that means this controller must therefore post it as
    // a WorkspaceController pointer.
    const auto* mine = static_cast<const WorkspaceController*>(this);
    SceneViewPane* scene = sceneViewController();
    const PreviewSceneView* sceneView = scene ? scene->sceneView() : nullptr;
    MapCollectionPane* maps = filterViewController();
    const bool accepted = object == static_cast<const void*>(mine) ||
                          (sceneView && object == static_cast<const void*>(sceneView)) ||
                          (maps && maps->inputImageView() && object == maps->inputImageView());
    if (!accepted) return;
    const auto* url = notification.value<std::filesystem::path>(urlKey);
    auto shown = document();
    if (!url || !shown) return;
    shown->importImage(*url);
}

// Works directly on the thread that posts the notification, without the queue. All three values
// must be present with the expected types, otherwise neither the outline nor the material list is
// touched.
void WorkspaceController::materialNameChanged(const Notification& notification) {
    if (!isMyDocument(notification)) return;
    const auto* material = notification.value<MaterialPtr>(PBRDocument::MaterialKey);
    const auto* newValue = notification.value<std::string>(PBRDocument::NewValueKey);
    const auto* oldValue = notification.value<std::string>(PBRDocument::OldValueKey);
    if (!material || !newValue || !oldValue) return;
    auto shown = document();
    // The row is found through the configuration's current selection, with the old name passed
    // along beside the new one.
    if (ProjectOutlinePane* outline = nodeViewController())
        outline->renameItem(shown->configuration().selection, *oldValue, *newValue);
    if (MaterialListPane* list = materialListViewController()) {
        list->reloadBrowserAsync();
        if (NodePtr node = selectedNodeOf(*shown)) list->selectMaterialsOfNode(node);
    }
}

// The task owns a copy of the notification, because the original may be gone when it runs, and the
// pointers from value() point into that copy. The document is tested inside the task, so a
// notification still waiting when the workspace changes its document is ignored.
void WorkspaceController::addedProjects(const Notification& notification) {
    onMainQueue([this, note = std::make_shared<Notification>(notification)] {
        if (!isMyDocument(*note)) return;
        const auto* added = note->value<std::vector<PBRProjectScenePtr>>(PBRDocument::ProjectScenesKey);
        if (!added) return;
        auto shown = document();
        // Read before the rows go in, so that this scene can be selected again afterwards.
        const PBRProjectScenePtr before = shown->selectedProjectScene();
        ProjectOutlinePane* outline = nodeViewController();
        // Set while rows are inserted, so that selection changes caused by the insertion can be
        // told from the user's. Both ways out of the task have to clear it again.
        supressSelection_ = true;
        if (outline) outline->insertProjectScenes(*added);
        // Only the first added scene decides. If a built-in scene A and a user scene B arrive as
        // A, B, then A is selected; as B, A, the earlier selection comes back instead.
        if (!added->empty() && added->front()->isBuildInScene()) {
            // This selection reaches the document as the user's would.
            supressSelection_ = false;
            if (outline) outline->selectProjectScene(added->front());
            return;
        }
        // The flag is still set here, since going back to the earlier scene is no new choice. It
        // is cleared only after this selection.
        if (before && outline) outline->selectProjectScene(before);
        supressSelection_ = false;
    });
}

// Removes the rows under the flag, then clears it and selects the next row, so that this last
// selection counts as a real one. The order matters: with the flag still set, the new selection
// would be marked as suppressed.
void WorkspaceController::removedProjects(const Notification& notification) {
    onMainQueue([this, note = std::make_shared<Notification>(notification)] {
        if (!isMyDocument(*note)) return;
        ProjectOutlinePane* outline = nodeViewController();
        const auto* removed = note->value<std::vector<PBRProjectScenePtr>>(PBRDocument::ProjectScenesKey);
        if (!outline || !removed) return;
        supressSelection_ = true;
        outline->removeProjectScenes(*removed);
        supressSelection_ = false;
        // Set before the next row is selected, so that whatever reacts to that selection already
        // finds it set.
        needFrameNode_ = true;
        // A proposal without a material index is dropped as a whole, including its other values.
        // One with index 2, for example, is used unchanged.
        const auto* proposed = note->value<ConfigurationSelection>(PBRDocument::SelectionKey);
        // Without a material to go to, the document's first material.
        const ConfigurationSelection next =
            proposed && proposed->materialIndex ? *proposed : ConfigurationSelection(std::nullopt, 0, std::nullopt);
        selectOutlineRow(next);
    });
}

// Here MaterialKey carries the material's name as a string, while materialNameChanged reads a
// MaterialPtr under the same key. The type asked for must fit the notification, or value() yields
// nothing and the handler returns.
void WorkspaceController::imageFileChanged(const Notification& notification) {
    onMainQueue([this, note = std::make_shared<Notification>(notification)] {
        if (!isMyDocument(*note)) return;
        const auto* name = note->value<std::string>(PBRDocument::MaterialKey);
        if (!name) return;
        const NodePtr node = selectedNodeOf(*document());
        const auto materials = materialsOf(node);
        if (!materials) return;
        // Materials are matched by name and null entries are skipped. The image may belong to a
        // material that the selected node does not use, and then the map pane is left alone.
        const bool uses = std::any_of(materials->begin(), materials->end(), [name](const MaterialPtr& material) {
            return material && material->name() == *name;
        });
        MapCollectionPane* maps = filterViewController();
        if (!uses || !maps) return;
        // The reset is requested before the materials are handed over, so the pane already knows
        // of it when setMaterials runs. The whole list is passed, not only the material whose
        // image changed.
        maps->setNeedsReset(true);
        maps->setMaterials(materials);
    });
}

// Decides at once whether the change concerns the selected scene and a material of its selected
// node, and queues only the update itself. Changes to other scenes or unused materials cost no
// filter update.
void WorkspaceController::materialConfigurationChanged(const Notification& notification) {
    if (!isMyDocument(notification)) return;
    const auto* projectScene = notification.value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey);
    const auto* name = notification.value<std::string>(PBRDocument::MaterialKey);
    if (!projectScene || !name) return;
    auto shown = document();
    if (!equalScenes(shown->selectedProjectScene(), *projectScene)) return;
    const NodePtr node = selectedNodeOf(*shown);
    const auto materials = materialsOf(node);
    if (!materials) return;
    const bool uses = std::any_of(materials->begin(), materials->end(), [name](const MaterialPtr& material) {
        return material && material->name() == *name;
    });
    if (!uses) return;
    // The document is held weakly so that a waiting task does not keep it alive, while the scene
    // and the node are held strongly. The node is the one selected when the notification came,
    // even if the selection moves before the task runs.
    onMainQueue([this, checked = std::weak_ptr<PBRDocument>(shown), scene = *projectScene, node] {
        auto current = document();
        // The test for null is needed beside the comparison: without a current document and with
        // the old one gone, both sides would be null and compare equal.
        if (!current || current != checked.lock()) return;
        current->updateFilter(scene, true);
        if (MapCollectionPane* maps = filterViewController()) maps->setNeedsReset(true);
        // The list is read from the node again after the filter update, and not carried over from
        // the check above, so it is the one valid at this moment.
        setMaterials(materialsOf(node));
    });
}

// The indicator is tested inside the task, when it is about to be used, and raised after it is
// shown so that it lies above its sibling widgets.
void WorkspaceController::projectSceneStartsLoading(const Notification& notification) {
    onMainQueue([this, note = std::make_shared<Notification>(notification)] {
        if (!isMyDocument(*note) || !progressIndicator_) return;
        progressIndicator_->show();
        progressIndicator_->raise();
        progressIndicator_->startAnimation();
    });
}

// Stores the new picture in the document first and then rebuilds the scene's row. Only the
// selected scene is served; a thumbnail that arrives after the selection has moved to another
// scene is dropped.
void WorkspaceController::thumbnailChanged(const Notification& notification) {
    if (!isMyDocument(notification)) return;
    const auto* projectScene = notification.value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey);
    const auto* thumbnail = notification.value<platform::imaging::BitmapPtr>(SceneViewPane::ThumbnailKey);
    if (!projectScene || !thumbnail) return;
    // A missing flag, or a value that is no flag, counts as a change.
    const bool* flag = notification.value<bool>(SceneViewPane::ChangedKey);
    const bool changed = flag ? *flag : true;
    auto shown = document();
    if (!equalScenes(shown->selectedProjectScene(), *projectScene)) return;
    shown->updateThumbnail(*thumbnail, *projectScene, changed);
    ProjectOutlinePane* outline = nodeViewController();
    if (!outline) return;
    // A full rebuild is asked for only when the scene is built-in and a variant is current. In
    // other cases the shallow one is enough.
    const bool deep = (*projectScene)->isBuildInScene() && shown->currentVariant().has_value();
    // The selection is saved before the rebuild and put back after it, with the flag set
    // throughout, so a new thumbnail does not look like a choice by the user. An empty backup is
    // skipped, which keeps the restore from clearing the selection.
    outline->setBackupSelection(outline->savedSelection());
    supressSelection_ = true;
    outline->rebuildProjectScene(*projectScene, deep);
    if (const std::vector<IndexPath> backup = outline->backupSelection(); !backup.empty())
        outline->treeController()->setSelectionIndexPaths(backup);
    supressSelection_ = false;
}

// With a selection in the notification, the row is rebuilt in depth under the flag, and the given
// selection is then made with the flag cleared. Without one, the row gets a shallow rebuild and no
// selection is made.
void WorkspaceController::projectSceneChanged(const Notification& notification) {
    if (!isMyDocument(notification)) return;
    const auto* projectScene = notification.value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey);
    ProjectOutlinePane* outline = nodeViewController();
    if (!projectScene || !outline) return;
    if (const auto* selection = notification.value<ConfigurationSelection>(PBRDocument::SelectionKey)) {
        supressSelection_ = true;
        outline->rebuildProjectScene(*projectScene, true);
        supressSelection_ = false;
        selectOutlineRow(*selection);
        return;
    }
    outline->rebuildProjectScene(*projectScene, false);
}

void WorkspaceController::documentDropped(const Notification& notification) {
    SceneViewPane* scene = sceneViewController();
    const PreviewSceneView* sceneView = scene ? scene->sceneView() : nullptr;
    // The view is tested first, since a notification without a sender would otherwise equal a
    // missing view.
    if (!sceneView || notification.object != static_cast<const void*>(sceneView)) return;
    const auto* wrapper = notification.value<platform::foundation::FileWrapperPtr>(SceneViewPane::FileWrapperKey);
    auto shown = document();
    // The first test is for a missing entry, the second for an entry that holds a null pointer.
    if (!wrapper || !*wrapper || !shown) return;
    // No failure of the import may leave the observer callback, so every exception is caught here
    // and goes to the alert. Without an app delegate it is dropped silently.
    try {
        shown->addMaterialFrom(*wrapper);
    } catch (...) {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->showAlert(importFailedMessage, std::current_exception(), nullptr);
    }
}

} // namespace lumatex
