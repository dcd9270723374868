// The content of every document window and the one object that knows all of its panes: the outlines and the
// material list (left), the 3D preview over the map collection (centre) and the material inspector (right). It hands
// the window's document to the panes, turns the notifications of the document and the panes into updates of the
// other panes, and carries the selection of project scene, node, variant and materials between them.
//
// Life: a document window makes it from the storyboard scene "Main" / "WorkspaceController" (registerScene() puts it
// there) and the document sets itself as its represented object; the panes come from their own storyboard scenes
// when it is made, each resolved once, by its interface, on first use (an absent one, or one of another class, stays
// absent and is an empty, disabled place). It is destroyed with its window; destroying it through a
// ViewControllerPtr runs its teardown before any pane goes.
//
// Sources: WorkspaceController.cpp (the panes, the hand-over, the commands of the class), WorkspaceNotifications.cpp
// (what every notification does), WorkspaceSelection.cpp (selecting in the document and the panes). Main thread,
// except the document's selection completion, which may arrive on any thread and only queues work on the main queue.
#pragma once

#include <QPointer>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/TreeViewController/NodeViewControllerDelegate.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "Lumatex/Lumatex/Workspace/SceneViewDelegate.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceValidation.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/MaterialVariant.h"
#include "SurfkitCore/PBRConfiguration/PBRConfigurationSetting.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"

namespace platform::foundation {
class UndoManager;
}

namespace surfkit::ui {
class BusyIndicator;
class InspectorPane;
class Popover;
} // namespace surfkit::ui

namespace lumatex {

class AddToLibraryController;
class Document;
class DragWindow;
class ExportDriver;
class PhotoImporter;
class LeftSplitViewController;
class LeftViewController;
class LibraryOutlinePane;
class MaterialListPane;
class ProjectOutlinePane;
class SceneViewPane;
class SplitViewController;
class SplitViewItem;
class WarningViewController;

class WorkspaceController : public DocumentWindowContent, public SceneViewDelegate, public NodeViewControllerDelegate {
    Q_OBJECT
public:
    using MaterialList = std::vector<platform::scene::MaterialPtr>;
    using Notification = platform::foundation::Notification;

    // User defaults: whether each of the three panes starts collapsed; the watermark switch.
    static constexpr const char* hideLeftSplitItemKey = "HideLeftSplitItem";
    static constexpr const char* hideBottomSplitItemKey = "HideBottomSplitItem";
    static constexpr const char* hideRightSplitItemKey = "HideRightSplitItem";
    static constexpr const char* showWatermarkKey = "showWatermark";
    // Size limits of the panes, in points: the width of the left and right panes, the height of the map collection.
    static constexpr int leftMinimumThickness = 260;
    static constexpr int leftMaximumThickness = 500;
    static constexpr int rightMinimumThickness = 300;
    static constexpr int rightMaximumThickness = 500;
    static constexpr int bottomMinimumThickness = 172;
    static constexpr int bottomMaximumThickness = 500;
    // A search opens a collapsed left pane only from this many bytes of UTF-8 on.
    static constexpr int searchOpensPaneFromBytes = 3;
    // An image dropped on the workspace, the 3D view or the map collection's input item ("url": a path).
    static constexpr const char* imageDroppedNotification = "ImageDroppedNotification";
    static constexpr const char* urlKey = "url";
    // The alert of a dropped material package the document cannot add.
    static constexpr const char* importFailedMessage = "Import failed";

    explicit WorkspaceController(QObject* parent = nullptr);
    // The teardown (when prepareForDestruction has not run it already).
    ~WorkspaceController() override;

    // Puts the workspace under the window's content scene.
    static void registerScene();
    // How the document's selection errors are shown: an alert with the error's description on the window, unless
    // replaced (tests); none restores the alert.
    using ErrorPresenter = std::function<void(std::exception_ptr error, QWidget* window)>;
    static void setErrorPresenter(ErrorPresenter presenter);

    // A Document hands itself to the panes; nothing clears them; any other value changes nothing.
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;
    // The document's undo manager; none without a document.
    platform::foundation::UndoManager* undoManager() const;

    // --- The panes ---------------------------------------------------------------------------------------------
    SplitViewItem* leftSplitViewItem() const;
    SplitViewItem* centerSplitViewItem() const;
    SplitViewItem* rightSplitViewItem() const;
    // The centre's lower item (the map collection's).
    SplitViewItem* bottomSplitViewItem() const;
    SceneViewPane* sceneViewController() const;
    MapCollectionPane* filterViewController() const override;
    surfkit::ui::InspectorPane* materialViewController() const;
    LeftViewController* leftViewController() const;
    ProjectOutlinePane* nodeViewController() const;
    LibraryOutlinePane* libraryViewController() const;
    MaterialListPane* materialListViewController() const;
    // The application's export window; none without the application's delegate.
    ExportDriver* exportViewController() const;
    // The warnings popover's controller; none until the warnings command first runs.
    WarningViewController* warningViewController() const { return warningViewController_; }
    // The warnings command: opens the list of unreadable files below the sender, or closes it when it is open.
    void showWarnings(QWidget* sender);
    // The 3D preview's view, for printing.
    PrintableSceneView* sceneView() const override;

    // --- State -------------------------------------------------------------------------------------------------
    // The materials of the current selection. Writing (also the same list again) gives them to the map collection,
    // the inspector and the debug inspector, and lets the window refresh its texture size control.
    const std::optional<MaterialList>& materials() const { return materials_; }
    void setMaterials(std::optional<MaterialList> materials);
    // Raised while the workspace changes selections itself; every selection handler returns at once meanwhile.
    bool supressSelection() const { return supressSelection_; }
    // Set when the next finished selection must apply the stored view setting.
    bool needFrameNode() const { return needFrameNode_; }
    // Shown while a project scene loads; made when the view loads.
    surfkit::ui::BusyIndicator* progressIndicator() const { return progressIndicator_; }

    // --- Commands ----------------------------------------------------------------------------------------------
    // The window is about to close: unless the map collection is editing its selected map (or that map's mask),
    // the map popover and the map items' shared previews close.
    void willCloseWindow() override;
    // copy: with no pane nearer the focus answering: the selected material when the project outline has the focus,
    // else the 3D view's picture (PNG and TIFF, rendered only when a reader asks). False when there was nothing to
    // put there; the clipboard is kept then.
    // Saving the current material into the library. The window's own workspace answers "saveMaterialNotification"
    // with a save panel on the library's window ("Path", "Window"); the panel's accessory chooses what view setting
    // goes with the material. saveMaterial writes the package at the URL, named after the file, with the camera
    // and geometry flags replaced by what the 3D view shows; failures are shown as the application's alerts.
    void showSaveMaterialPanel(const std::filesystem::path& directory, QWidget* window);
    bool saveMaterial(const std::filesystem::path& url, const surfkit::PBRConfigurationSetting& panelSetting);
    static constexpr const char* noMaterialSelectedMessage = "No Material selected.";
    static constexpr const char* couldNotCreateMaterialMessage = "Could not create material";
    static constexpr const char* saveMaterialFailedMessage = "Error while adding material to library";
    bool copyToPasteboard();
    // paste: a material package from the clipboard into the document while the project outline has the focus, into
    // the selected library folder while the library's outline has it; "Import failed" when the clipboard's files are
    // no package or the document or library cannot take it. False when nothing was added.
    bool pasteFromPasteboard();
    // Shows the left pane (opening it when collapsed) on the tab and gives that tab's outline the keyboard focus.
    void showLeftTab(int index);
    // A search from the toolbar goes to the outline of the shown tab; a collapsed left pane opens for a text of
    // three UTF-8 bytes or more, and a shorter text then does nothing.
    void searchAction(const QString& text);
    // Collapses or expands the left pane (animated) and stores "HideLeftSplitItem" (WorkspaceCommands.cpp).
    void toggleLeftSplitViewItem();

    // --- Selection -------------------------------------------------------------------------------------------
    // Asks the document to select the node (may be none) and variant (may be none) in the project scene (one
    // equal to a scene of the document); the panes follow later, on the main queue. Nothing without a document
    // or such a scene.
    void selectNode(const platform::scene::NodePtr& node, const std::optional<surfkit::MaterialVariant>& variant,
                    const surfkit::PBRProjectScenePtr& in);
    // Whether finishing a selection moves the camera to the stored view setting: not only when no frame is owed,
    // the same scene object shows again without loading, and the view setting is the one from before (both none
    // count as equal).
    static bool shouldApplyViewSetting(bool needFrameNode, bool sameSceneAsBefore, bool needsLoading,
                                       const std::optional<surfkit::PBRConfigurationSetting>& currentSetting,
                                       const std::optional<surfkit::PBRConfigurationSetting>& previousSetting);

    // SceneViewDelegate.
    platform::imaging::BitmapPtr imageFor(const std::filesystem::path& url, int minimumSize) override;
    void didSelectNode(const platform::scene::NodePtr& node, const std::optional<HintDictionary>& hint) override;
    void materialsDidChange(const platform::scene::NodePtr& of, const std::optional<HintDictionary>& hint) override;

    // Runs the teardown, then the base's (the panes' represented objects to nothing).
    void prepareForDestruction() override;

    // --- Menu commands and their validation (WorkspaceCommands.cpp) ------------------------------------------
    // The main menu's commands of panes, scene, maps, materials, the source photo and exports; the scene commands
    // go on to the 3D pane. A command whose pane or document is absent does nothing.
    static constexpr const char* disableTesselationKey = "DisableTesselation";
    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
    // Applies the rule of validateWorkspaceMenuItem to the item (title, check mark, key, submenu).
    bool validateMenuItem(QAction* item) override;
    // What the menu rules read now.
    WorkspaceMenuState menuState() const;
    // The split toggles: animated, the collapsed state stored at once; when the animation has ended with the map
    // collection visible, its histograms are refreshed.
    void toggleSplitViewItem(SplitViewItem* item, const char* key);
    void toggleBottomSplitViewItem();
    void toggleRightSplitViewItem();
    // The camera back to the stored camera transform (16 numbers), else to the initial one, in 0.75 s.
    void resetScene();
    // The first material back to its cached state; nothing without one.
    void resetMaterial();
    // Stores the sender's identifier as "LastExportMenuItem" and gives the export items of that identifier the key.
    void rememberLastExportItem(QAction* sender);
    // The used maps, in the map collection's order, to the maps panel.
    void exportMaps();
    void exportAsPrevious();
    // Opens the source photo with the application whose desktop entry is the sender's data (a path).
    void openWithTarget(QAction* sender);
    void showImageInFinder();
    // The export panels; the export window fills them, until then they do nothing.
    virtual void showExportPanel(const std::string& format);
    virtual void showExportMapsPanel(const std::vector<surfkit::FilterName>& maps);
    // How the export side opens the panels (installed once by the program; none: the panels do nothing).
    using ExportPanelHook = std::function<void(WorkspaceController& workspace, const std::string& format)>;
    using ExportMapsPanelHook =
        std::function<void(WorkspaceController& workspace, const std::vector<surfkit::FilterName>& maps)>;
    static void setExportPanelHooks(ExportPanelHook panel, ExportMapsPanelHook maps);
    // How the source photo is opened with an application, and revealed; replaceable for tests (none restores).
    using Launcher = std::function<void(const std::filesystem::path& desktopFile, const std::filesystem::path& file)>;
    static void setLauncher(Launcher launcher);
    using Revealer = std::function<void(const std::filesystem::path& file)>;
    static void setRevealer(Revealer revealer);

    // --- Outline edits and imports (WorkspaceOutlineEdits.cpp) ----------------------------------------------
    bool shouldRenameNode(QTreeView* outlineView, const OutlineNode& node, const QString& name) override;
    void didRenameNode(QTreeView* outlineView, OutlineNode& node) override;
    void didAddNode(QTreeView* outlineView, OutlineNode& node, const std::vector<int>& path) override;
    bool canRemoveNodes(QTreeView* outlineView, const std::vector<OutlineNode*>& nodes) override;
    void removeNodes(QTreeView* outlineView, const std::vector<OutlineNode*>& nodes) override;
    // The import panel, window-modal on the workspace's window: a scene file becomes a project scene; an image the
    // current material's source photo, or, with background, the 3D preview's background.
    void importFile(bool background);
    // What the panel's file becomes (extensions compared without regard to case).
    enum class ImportKind { scene, image, none };
    static ImportKind importKind(const std::filesystem::path& url);
    // Runs what the chosen file becomes.
    void importChosenFile(const std::filesystem::path& url, bool background);
    // The add-to-library sheet, window-modal on the workspace's window: its controller is made on first use, shows
    // the document, has the workspace as its outline's delegate and goes when the sheet ends, however it ends. While
    // the sheet is open the command brings it to the front.
    void addMaterialToLibrary();
    AddToLibraryController* addToLibraryController() const;
    // A file export has finished: the "Export finished" notification, with sound, on the main queue.
    void exportDidFinish(const std::filesystem::path& url);

    // --- Photo import (WorkspacePhotoImport.cpp) ---------------------------------------------------------------
    // The window's photo import, made on first use: "Import Photo…", a photo dropped on the window and a pasted
    // one all go to its readSelectionFrom().
    PhotoImporter& photoImporter();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    // The view's first show: the outline selects the document's first project scene; scene animations go on.
    virtual void viewDidAppear();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The document's selection (PBRDocument::select); the completion may come on any thread.
    virtual void selectInDocument(surfkit::PBRDocument& document, const platform::scene::NodePtr& node,
                                  const std::optional<surfkit::MaterialVariant>& variant,
                                  const surfkit::PBRProjectScenePtr& in,
                                  surfkit::PBRDocument::SelectCompletion completion);

private:
    // What finishing a selection needs from the moment it was asked for.
    struct PendingSelection {
        bool reloaded = false;
        surfkit::PBRProjectScenePtr projectScene;
        surfkit::PBRScenePtr scene;
        bool needsLoading = false;
        surfkit::PBRProjectScenePtr previousScene;
        std::optional<surfkit::PBRConfigurationSetting> previousSetting;
        surfkit::ConfigurationSelection previousSelection;
    };

    // WorkspaceController.cpp
    void handOver(const std::shared_ptr<Document>& document);
    void clear();
    void teardown();
    void setUpProgressIndicator();
    void centerProgressIndicator();
    void watermarkChanged();
    // The window's controller when it is a document window.
    DragWindow* dragWindow() const;
    surfkit::ui::ViewController* controllerOf(const SplitViewItem* item) const;
    // The document's error presentation (or the presenter installed in its place).
    static void presentError(std::exception_ptr error, QWidget* window);
    // Runs body on the main queue unless the workspace has gone by then.
    void onMainQueue(std::function<void()> body) const;

    // WorkspacePasteboard.cpp
    bool outlineHasFocus() const;

    // WorkspaceOutlineEdits.cpp: whether the outline is the add-to-library sheet's.
    bool isSheetOutline(const QTreeView* outlineView) const;

    // WorkspaceNotifications.cpp
    void addObservers();
    bool isMyDocument(const Notification& notification) const;
    void imageDropped(const Notification& notification);
    // A map item of this window asks to save its map: the maps panel for that one map, on a later turn.
    void saveMapNotification(const Notification& notification);
    void saveMaterialRequested(const Notification& notification);
    void materialNameChanged(const Notification& notification);
    void addedProjects(const Notification& notification);
    void removedProjects(const Notification& notification);
    void imageFileChanged(const Notification& notification);
    void materialConfigurationChanged(const Notification& notification);
    void projectSceneStartsLoading(const Notification& notification);
    void thumbnailChanged(const Notification& notification);
    void projectSceneChanged(const Notification& notification);
    void documentDropped(const Notification& notification);
    // Selects the outline row of the selection through the tree controller (not suppressed).
    void selectOutlineRow(const surfkit::ConfigurationSelection& selection);

    // WorkspacePhotoImport.cpp: a drag over the view and its drop; true when the event held a photo.
    bool photoDragEvent(QEvent* event);

    // WorkspaceSelection.cpp
    void finishSelection(const PendingSelection& pending);
    void handleSelectionChange(const Notification& notification);
    void handleVariantAction(const Notification& notification);
    void handleNodeSelectionChangeFromMaterialListViewController(const Notification& notification);
    void handleMaterialSelectionFromInspectorChange(const Notification& notification);
    // The material list's browser chose materials: they become the workspace's materials.
    void handleMaterialSelectionFromMaterialListChange(const Notification& notification);
    void handleNodeSelectionChange(const Notification& notification);
    void variantConfigurationChanged(const Notification& notification);
    void showVariantEditor(const std::shared_ptr<surfkit::SceneNode>& sceneNode, QWidget* button);

    SplitViewController* mainSplit_ = nullptr;
    LeftSplitViewController* leftSplit_ = nullptr;
    SplitViewController* centerSplit_ = nullptr;

    // The lazily resolved panes: unset until first read, then kept (a null one included).
    mutable std::optional<SceneViewPane*> sceneViewController_;
    mutable std::optional<MapCollectionPane*> filterViewController_;
    mutable std::optional<surfkit::ui::InspectorPane*> materialViewController_;
    mutable std::optional<ProjectOutlinePane*> nodeViewController_;
    mutable std::optional<LibraryOutlinePane*> libraryViewController_;
    mutable std::optional<MaterialListPane*> materialListViewController_;
    mutable std::optional<ExportDriver*> exportViewController_;

    std::optional<MaterialList> materials_;
    bool supressSelection_ = false;
    bool needFrameNode_ = false;
    bool appeared_ = false;
    bool tornDown_ = false;
    surfkit::ui::BusyIndicator* progressIndicator_ = nullptr;
    std::unique_ptr<surfkit::ui::Popover> variantPopover_;
    PhotoImporter* photoImporter_ = nullptr;
    WarningViewController* warningViewController_ = nullptr;
    QPointer<AddToLibraryController> addToLibraryController_;
    std::vector<platform::foundation::ObserverToken> observers_;
    platform::foundation::ObserverToken watermarkObserver_;
    // Expires with the workspace, so main-queue work queued for it does nothing once it has gone.
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

} // namespace lumatex
