// The workspace itself: its panes and how they are found, the hand-over and clearing of the document, the view's
// life, the watermark switch, and the small commands of the class (left tab, search, the window's close).
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"

#include <QEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DragWindow.h"
#include "Lumatex/Lumatex/App/WatermarkDefaults.h"
#include "Lumatex/Lumatex/TreeViewController/AddToLibraryController.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryOutlinePane.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListPane.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "Lumatex/Lumatex/Workspace/CenterViewController.h"
#include "Lumatex/Lumatex/Workspace/EmptyPane.h"
#include "Lumatex/Lumatex/Workspace/LeftSplitViewController.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/WarningViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/BusyIndicator.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/PBRInspector/InspectorPane.h"

namespace lumatex {

using platform::foundation::MainQueue;
using platform::foundation::UserDefaults;
using surfkit::ui::RepresentedObject;

namespace {

// A function-local static is built on the first call, so it is ready however early a presenter is
// set. It is returned by reference: setErrorPresenter() writes the same object that presentError()
// reads. An empty function tests false, which is how presentError() falls back to the alert.
WorkspaceController::ErrorPresenter& installedErrorPresenter() {
    static WorkspaceController::ErrorPresenter presenter;
    return presenter;
}

// The document's error presentation: the error's description, with its reason below.
void presentErrorAlert(std::exception_ptr error, QWidget* window) {
    surfkit::ui::Alert alert;
    alert.messageText = QString::fromStdString(surfkit::errorDescription(error));
    try {
        // Rethrowing is the way back from an exception_ptr to the typed error, whose failure
        // reason becomes the lower text. A null pointer must not be rethrown, hence the test.
        // Errors of other types end in the catch-all and leave the alert with its message alone.
        if (error) std::rethrow_exception(error);
    } catch (const platform::foundation::Error& typed) {
        alert.informativeText = QString::fromStdString(typed.failureReason());
    } catch (...) {
    }
    alert.runModal(window);
}

} // namespace

WorkspaceController::WorkspaceController(QObject* parent) : DocumentWindowContent(parent) {
    mainSplit_ = new SplitViewController(Qt::Horizontal);
    leftSplit_ = new LeftSplitViewController;
    centerSplit_ = new CenterViewController;
    // The order of these three calls fixes the indices: left 0, centre 1, right 2.
    // leftSplitViewItem(), centerSplitViewItem(), rightSplitViewItem() and the stretch factors in
    // loadView() all count on it, so a pane added in between shifts them.
    mainSplit_->addSplitViewItem(leftSplit_);
    mainSplit_->addSplitViewItem(centerSplit_);
    mainSplit_->addSplitViewItem(instantiatePane(surfkit::ui::InspectorPane::storyboardScene));
    addChildViewController(mainSplit_);
}

WorkspaceController::~WorkspaceController() {
    // Runs while the members and panes still exist; it returns at once when
    // prepareForDestruction() has already done the work.
    teardown();
}

void WorkspaceController::registerScene() {
    // Registers a factory; no workspace is made here.
    surfkit::ui::Storyboard::registerScene(QLatin1String(storyboardName), QLatin1String(sceneIdentifier),
                                           [] { return std::make_unique<WorkspaceController>(); });
}

void WorkspaceController::setErrorPresenter(ErrorPresenter presenter) {
    installedErrorPresenter() = std::move(presenter);
}

void WorkspaceController::prepareForDestruction() {
    // Goes before the base's step. teardown() leaves tornDown_ set, so an empty represented object
    // arriving afterwards is stored without clearing the panes a second time.
    teardown();
    DocumentWindowContent::prepareForDestruction();
}

platform::foundation::UndoManager* WorkspaceController::undoManager() const {
    auto shown = document();
    return shown ? shown->undoManager() : nullptr;
}

// --- The panes -------------------------------------------------------------------------------------------------

surfkit::ui::ViewController* WorkspaceController::controllerOf(const SplitViewItem* item) const {
    // A missing item yields null, and a dynamic_cast of null is null again, so the pane getters
    // below need no check of their own.
    return item ? item->viewController() : nullptr;
}

SplitViewItem* WorkspaceController::leftSplitViewItem() const {
    return mainSplit_->splitViewItem(0);
}

SplitViewItem* WorkspaceController::centerSplitViewItem() const {
    return mainSplit_->splitViewItem(1);
}

SplitViewItem* WorkspaceController::rightSplitViewItem() const {
    return mainSplit_->splitViewItem(2);
}

SplitViewItem* WorkspaceController::bottomSplitViewItem() const {
    // Within the centre split, item 0 holds the 3D preview and item 1 the map collection.
    return centerSplit_->splitViewItem(1);
}

SceneViewPane* WorkspaceController::sceneViewController() const {
    // The test asks whether the optional holds a value, not whether the pointer is non-null. A
    // pane that was not found is therefore remembered as null and not looked up again; callers
    // must check the result.
    if (!sceneViewController_)
        sceneViewController_ = dynamic_cast<SceneViewPane*>(controllerOf(centerSplit_->splitViewItem(0)));
    return *sceneViewController_;
}

MapCollectionPane* WorkspaceController::filterViewController() const {
    if (!filterViewController_)
        filterViewController_ = dynamic_cast<MapCollectionPane*>(controllerOf(bottomSplitViewItem()));
    return *filterViewController_;
}

surfkit::ui::InspectorPane* WorkspaceController::materialViewController() const {
    if (!materialViewController_)
        materialViewController_ = dynamic_cast<surfkit::ui::InspectorPane*>(controllerOf(rightSplitViewItem()));
    return *materialViewController_;
}

LeftViewController* WorkspaceController::leftViewController() const {
    return leftSplit_->leftViewController();
}

ProjectOutlinePane* WorkspaceController::nodeViewController() const {
    if (!nodeViewController_) {
        // The outlines are embedded when the left pane's view loads.
        LeftViewController* left = leftViewController();
        // Called for its effect of loading the view. The answer below is cached for good, so
        // reading it before the outlines are embedded would keep a null for the rest of the
        // workspace's life.
        left->view();
        nodeViewController_ = left->nodeViewController();
    }
    return *nodeViewController_;
}

LibraryOutlinePane* WorkspaceController::libraryViewController() const {
    if (!libraryViewController_) {
        LeftViewController* left = leftViewController();
        left->view();
        libraryViewController_ = left->libraryViewController();
    }
    return *libraryViewController_;
}

MaterialListPane* WorkspaceController::materialListViewController() const {
    // Item 1 of the left split, below the tabs that hold the outlines.
    if (!materialListViewController_)
        materialListViewController_ = dynamic_cast<MaterialListPane*>(controllerOf(leftSplit_->splitViewItem(1)));
    return *materialListViewController_;
}

void WorkspaceController::showWarnings(QWidget* sender) {
    // The controller gets a function instead of a document, so it sees whichever document the
    // workspace holds at the moment it asks.
    if (!warningViewController_)
        // A child of the workspace: it never outlives it.
        warningViewController_ = new WarningViewController([this] { return document(); }, this);
    warningViewController_->toggle(sender);
}

ExportDriver* WorkspaceController::exportViewController() const {
    // The list is the application delegate's: none once the delegate has gone (a toolbar refresh still queued when
    // the program quits asks after it).
    AppDelegate* delegate = AppDelegate::shared();
    // Leaves before the cache is filled, so a call made without a delegate does not fix the answer
    // at null.
    if (!delegate) return nullptr;
    if (!exportViewController_) exportViewController_ = delegate->exportViewController();
    return *exportViewController_;
}

PrintableSceneView* WorkspaceController::sceneView() const {
    SceneViewPane* scene = sceneViewController();
    return scene ? scene->sceneView() : nullptr;
}

DragWindow* WorkspaceController::dragWindow() const {
    // view() would load a view that does not exist yet; the check keeps a mere question about the
    // window from doing so. The result is also null when the window is of another class.
    return isViewLoaded() ? qobject_cast<DragWindow*>(const_cast<WorkspaceController*>(this)->view()->window())
                          : nullptr;
}

void WorkspaceController::onMainQueue(std::function<void()> body) const {
    // The task holds a weak reference to lifetime_, so waiting in the queue does not keep the
    // workspace alive. The lock is released again before body runs; the check holds because the
    // workspace is used and destroyed on the main thread, where the queue runs too.
    MainQueue::async([alive = std::weak_ptr<char>(lifetime_), body = std::move(body)] {
        if (alive.lock()) body();
    });
}

// --- The document arrives and leaves ---------------------------------------------------------------------------

void WorkspaceController::setRepresentedObject(RepresentedObject object) {
    if (auto document = object.documentAs<Document>()) {
        // The base stores the object before the hand-over, so code the panes call back into finds
        // the new document already in place.
        DocumentWindowContent::setRepresentedObject(std::move(object));
        handOver(document);
    } else if (object.isEmpty()) {
        DocumentWindowContent::setRepresentedObject(RepresentedObject());
        // After teardown the panes have been emptied and unhooked, so the empty object is stored
        // and nothing more is done.
        if (!tornDown_) clear();
    }
    // Anything else is not this workspace's to show.
}

void WorkspaceController::handOver(const std::shared_ptr<Document>& document) {
    // The panes and the outlines they embed exist once the view has loaded (a window loads it before it gets its
    // document).
    view();
    // The panes change their selections while they take the document; with the flag up, the
    // selection handlers ignore those changes instead of treating them as the user's.
    supressSelection_ = true;
    // The getters return the panes by their own interfaces, so each is cast across to
    // ViewController first. An absent pane arrives here as null and is skipped.
    auto give = [&document](surfkit::ui::ViewController* pane) {
        if (pane) pane->setRepresentedObject(document);
    };
    give(dynamic_cast<surfkit::ui::ViewController*>(sceneViewController()));
    give(dynamic_cast<surfkit::ui::ViewController*>(filterViewController()));
    give(leftSplit_);
    ProjectOutlinePane* outline = nodeViewController();
    give(dynamic_cast<surfkit::ui::ViewController*>(outline));
    // The outline has its document and its delegate before the project scenes are inserted below,
    // so whatever the insertion reports reaches this workspace.
    if (outline) outline->setDelegate(this);
    give(dynamic_cast<surfkit::ui::ViewController*>(materialListViewController()));
    if (outline) outline->insertProjectScenes(document->projectScenes());
    supressSelection_ = false;
}

void WorkspaceController::clear() {
    // Raised until the next document arrives.
    supressSelection_ = true;
    auto clearPane = [](surfkit::ui::ViewController* pane) {
        if (pane) pane->setRepresentedObject(RepresentedObject());
    };
    clearPane(dynamic_cast<surfkit::ui::ViewController*>(sceneViewController()));
    clearPane(dynamic_cast<surfkit::ui::ViewController*>(filterViewController()));
    clearPane(leftSplit_);
    ProjectOutlinePane* outline = nodeViewController();
    clearPane(dynamic_cast<surfkit::ui::ViewController*>(outline));
    // The delegate goes after the outline has been emptied; handOver() sets it again with the next
    // document.
    if (outline) outline->setDelegate(nullptr);
    clearPane(dynamic_cast<surfkit::ui::ViewController*>(libraryViewController()));
    clearPane(dynamic_cast<surfkit::ui::ViewController*>(materialListViewController()));
}

void WorkspaceController::teardown() {
    if (tornDown_) return;
    // The observers go first, so notifications set off by emptying the panes below no longer come
    // back into a workspace that is being taken apart.
    observers_.clear();
    watermarkObserver_.remove();
    // No materials, passed through the usual setter, so the map collection and both inspectors let
    // go of the current ones as well.
    setMaterials(std::nullopt);
    clear();
    tornDown_ = true;
    // This stores a null pointer in the optional and does not empty it. A later
    // exportViewController() then returns null instead of asking the delegate again.
    exportViewController_ = nullptr;
    variantPopover_.reset();
    // The sheet goes with the workspace it reports to.
    if (addToLibraryController_) {
        // The workspace is the sheet's node delegate, so that link is cut before the sheet's
        // window is deleted. The QPointer reads null when the sheet has already ended, and the
        // whole step is skipped.
        addToLibraryController_->setNodeDelegate(nullptr);
        delete addToLibraryController_->view()->window();
    }
    auto clearPane = [](surfkit::ui::ViewController* pane) {
        if (pane) pane->setRepresentedObject(RepresentedObject());
    };
    // clear() emptied the left split as a whole; here the left pane inside it is addressed
    // directly, followed by its two outlines.
    clearPane(leftViewController());
    clearPane(dynamic_cast<surfkit::ui::ViewController*>(nodeViewController()));
    clearPane(dynamic_cast<surfkit::ui::ViewController*>(libraryViewController()));
    if (MapCollectionPane* maps = filterViewController()) {
        maps->clearMaterialContents();
        maps->setDelegate(nullptr);
        clearPane(dynamic_cast<surfkit::ui::ViewController*>(maps));
        // The map collection holds the 3D pane as well as its delegate; both links are dropped so
        // that neither is used while the panes go one after the other.
        maps->setSceneViewController(nullptr);
    }
    if (SceneViewPane* scene = sceneViewController()) scene->setDelegate(nullptr);
}

// --- The view ----------------------------------------------------------------------------------------------------

QWidget* WorkspaceController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("WorkspaceController"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mainSplit_->view());
    QSplitter* splitter = mainSplit_->splitView();
    // Factor 0 keeps the side panes at their width when the window grows; the centre, with factor
    // 1, takes the extra space. In the centre split the 3D preview does the same for the height.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    QSplitter* center = centerSplit_->splitView();
    center->setStretchFactor(0, 1);
    center->setStretchFactor(1, 0);
    // The outlines' tabs over the material list, three to two.
    QSplitter* left = leftSplit_->splitView();
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 2);
    // The root is a plain widget, so its resize, show and drag events are handled in
    // eventFilter().
    root->installEventFilter(this);
    return root;
}

void WorkspaceController::viewDidLoad() {
    // Scene animations stay off while the window is set up and the first selection is made;
    // viewDidAppear() turns them on again.
    platform::scene::Transaction::setDisableActions(true);
    MapCollectionPane* maps = filterViewController();
    SceneViewPane* scene = sceneViewController();
    if (maps) maps->setDelegate(this);
    if (scene) scene->setDelegate(this);
    // Comes after both panes are resolved, since the map collection needs the 3D pane itself. An
    // absent 3D pane is passed on as null.
    if (maps) maps->setSceneViewController(scene);

    leftSplitViewItem()->setMinimumThickness(leftMinimumThickness);
    leftSplitViewItem()->setMaximumThickness(leftMaximumThickness);
    rightSplitViewItem()->setMinimumThickness(rightMinimumThickness);
    rightSplitViewItem()->setMaximumThickness(rightMaximumThickness);
    bottomSplitViewItem()->setMinimumThickness(bottomMinimumThickness);
    bottomSplitViewItem()->setMaximumThickness(bottomMaximumThickness);
    // Room for the centre between the side panes at their narrowest.
    mainSplit_->splitView()->setSizes({leftMinimumThickness, 640, rightMinimumThickness});
    // 480 and 172 + 48 = 220 make 700, as do 420 and 280 below. QSplitter scales such sizes to the
    // space it really has, so the proportions count more than the numbers; 420 to 280 is the three
    // to two of the stretch factors.
    centerSplit_->splitView()->setSizes({480, bottomMinimumThickness + 48});
    leftSplit_->splitView()->setSizes({420, 280});

    UserDefaults& defaults = UserDefaults::standard();
    // With nothing stored the answer is false, so a pane starts open. Registration must precede
    // the three reads below.
    defaults.registerDefaults(
        {{hideLeftSplitItemKey, false}, {hideBottomSplitItemKey, false}, {hideRightSplitItemKey, false}});
    if (defaults.boolValue(hideLeftSplitItemKey)) leftSplitViewItem()->setCollapsed(true);
    if (defaults.boolValue(hideBottomSplitItemKey)) bottomSplitViewItem()->setCollapsed(true);
    if (defaults.boolValue(hideRightSplitItemKey)) rightSplitViewItem()->setCollapsed(true);

    setUpProgressIndicator();
    addObservers();
    view()->setAcceptDrops(true);
}

void WorkspaceController::setUpProgressIndicator() {
    progressIndicator_ = new surfkit::ui::BusyIndicator(view(), surfkit::ui::BusyIndicator::Size::large);
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    centerProgressIndicator();
}

void WorkspaceController::centerProgressIndicator() {
    // A resize can arrive before the indicator has been made.
    if (!progressIndicator_) return;
    const QRect area = view()->rect();
    // In a view of 1200 by 700 the centre is (599, 349); an indicator 64 wide and high then goes
    // to (567, 317), its upper left corner.
    progressIndicator_->move(area.center() - QPoint(progressIndicator_->width() / 2, progressIndicator_->height() / 2));
    // The indicator shares its parent with the split view and would otherwise be covered by it.
    progressIndicator_->raise();
}

bool WorkspaceController::eventFilter(QObject* watched, QEvent* event) {
    // isViewLoaded() is asked first because view() would load the view from inside an event.
    if (isViewLoaded() && watched == view()) {
        if (event->type() == QEvent::Resize) centerProgressIndicator();
        // Returning true ends the event here, so a photo drag goes no further. Resize and show
        // events go on to the base.
        if (photoDragEvent(event)) return true;
        if (event->type() == QEvent::Show && !appeared_) {
            // Set before the call, so a show event sent during viewDidAppear() does not run it
            // again. Later shows, such as after the window was hidden, find the flag set.
            appeared_ = true;
            viewDidAppear();
        }
    }
    return DocumentWindowContent::eventFilter(watched, event);
}

void WorkspaceController::viewDidAppear() {
    auto shown = document();
    if (shown && !shown->projectScenes().empty())
        if (ProjectOutlinePane* outline = nodeViewController())
            outline->selectProjectScene(shown->projectScenes().front());
    // Outside the conditions above: animations come back even without a document, a project scene
    // or an outline.
    platform::scene::Transaction::setDisableActions(false);
}

void WorkspaceController::watermarkChanged() {
    auto shown = document();
    if (!shown) return;
    shown->setWatermark(watermarkDefaults::watermark(UserDefaults::standard()));
    // The new watermark is in the document before the reset, so work that the reset leads to finds
    // the new one.
    if (auto filters = shown->filterSet()) filters->reset();
}

// --- Commands ----------------------------------------------------------------------------------------------------

void WorkspaceController::willCloseWindow() {
    MapCollectionPane* maps = filterViewController();
    // An edit in progress keeps everything open, the variant and warnings popovers included.
    // Without a map collection this test is skipped and those two still close.
    if (maps && (maps->isEditingSelectedItem() || maps->isEditingMaskOfSelectedItem())) return;
    if (variantPopover_) variantPopover_->close();
    if (warningViewController_) warningViewController_->close();
    if (maps) {
        maps->closePopover();
        maps->closeSharedPreviews();
    }
}

void WorkspaceController::showLeftTab(int index) {
    // The pane opens before the index is looked at, so an index with no tab still reveals the pane
    // but changes neither tab nor focus.
    if (leftSplitViewItem()->isCollapsed()) {
        toggleLeftSplitViewItem();
        if (DragWindow* window = dragWindow()) window->updateSidebarControl();
    }
    LeftViewController* left = leftViewController();
    // left->view() loads the pane, without which there may be no tab widget to ask for.
    QStackedWidget* tabs = left->view() ? left->tabView() : nullptr;
    if (tabs && index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);
    QWidget* focus = nullptr;
    // Tab 0 is the project outline and tab 1 the library. For other indices the focus stays where
    // it is.
    if (index == 1) {
        if (LibraryOutlinePane* library = libraryViewController()) focus = library->outlineView();
    } else if (index == 0) {
        if (ProjectOutlinePane* outline = nodeViewController()) focus = outline->outlineView();
    }
    if (focus) focus->setFocus(Qt::OtherFocusReason);
}

void WorkspaceController::searchAction(const QString& text) {
    if (leftSplitViewItem()->isCollapsed()) {
        // Bytes are counted, not characters: "ab" has two and does nothing, "abc" has three and
        // opens the pane, and so does a single Chinese character, which takes three bytes. With
        // the pane already open this test is not reached, so short and empty texts go to the
        // outline too.
        if (text.toUtf8().size() < searchOpensPaneFromBytes) return;
        toggleLeftSplitViewItem();
        if (DragWindow* window = dragWindow()) window->updateSidebarControl();
    }
    LeftViewController* left = leftViewController();
    left->view();
    // The text goes to one outline at most, that of the selected tab; the other keeps its earlier
    // search.
    if (left->isScenesTabSelected()) {
        if (ProjectOutlinePane* outline = nodeViewController()) outline->searchAction(text);
    } else if (left->isLibraryTabSelected()) {
        if (LibraryOutlinePane* library = libraryViewController()) library->searchAction(text);
    }
}

// --- Materials -----------------------------------------------------------------------------------------------------

void WorkspaceController::setMaterials(std::optional<MaterialList> materials) {
    materials_ = std::move(materials);
    if (MapCollectionPane* maps = filterViewController()) maps->setMaterials(materials_);
    // No materials become an empty represented object, whereas an empty list is still handed over
    // as a list.
    if (auto* inspector = dynamic_cast<surfkit::ui::ViewController*>(materialViewController()))
        inspector->setRepresentedObject(materials_ ? RepresentedObject(*materials_) : RepresentedObject());
    // Queued, so the window refreshes after the current change is complete. The task depends on
    // the window and not on the workspace, hence a QPointer to it in place of onMainQueue().
    if (DragWindow* window = dragWindow())
        MainQueue::async([window = QPointer<DragWindow>(window)] {
            if (window) window->updateDisplayScale();
        });
    if (AppDelegate* delegate = AppDelegate::shared())
        if (surfkit::ui::ViewController* debug = delegate->debugController())
            if (auto* inspector = dynamic_cast<surfkit::ui::DocumentInspectorPane*>(debug)) {
                // The debug inspector belongs to the application and not to this window, so it
                // shows the materials of whichever workspace set them last, together with that
                // workspace's document.
                inspector->setMaterials(materials_);
                debug->setRepresentedObject(document());
            }
}

// --- The error presentation ------------------------------------------------------------------------------------

void WorkspaceController::presentError(std::exception_ptr error, QWidget* window) {
    if (installedErrorPresenter())
        installedErrorPresenter()(error, window);
    else
        presentErrorAlert(error, window);
}

} // namespace lumatex
