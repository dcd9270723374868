// The selection flow against recording panes, with the document's selection completed by the test: the completion on
// a worker thread, when the camera moves to the stored view setting, what a reloaded scene does, the error road (the
// spinning indicator goes before the error shows), the outline's rows by what they stand for, the variant pop-up's
// "Edit" and "Select", the other panes' selections, and the callbacks of the 3D preview and the map collection.
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/BusyIndicator.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using platform::foundation::MainQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using surfkit::ConfigurationSelection;
using surfkit::MaterialVariant;
using surfkit::PBRDocument;
using surfkit::PBRProjectScenePtr;

namespace {

// The document of the routing tests: built-in "Brick" (node "Box") and the loaded user scene "Room" (node "Chair" of
// "Oak" and "Steel"), nothing selected yet.
struct Context {
    // The view has no parent window here, unlike in a shown document, so the destructor only has
    // to release this owner. A test that puts the view into a window has to take it out again.
    surfkit::ui::ViewControllerPtr owner;
    TestWorkspace* workspace = nullptr;
    std::shared_ptr<Document> document;
    PBRProjectScenePtr brick;
    PBRProjectScenePtr room;
    // These initializers run before the constructor's body, which builds both scenes around the
    // two nodes.
    platform::scene::NodePtr box = makeNode("Box", {"Brick"});
    platform::scene::NodePtr chair = makeNode("Chair", {"Oak", "Steel"});

    Context() {
        brick = makeBuiltInScene("Brick", box);
        auto roomScene = surfkit::PBRScene::make();
        roomScene->rootNode()->addChildNode(chair);
        // The scene's selected node is what a test gets when it asks the scene itself for a node,
        // so it is set apart from adding the child.
        roomScene->setSelectedNode(chair);
        room = makeUserScene("Room.obj", roomScene);
        document = makeDocument({brick, room});
        owner.reset(new TestWorkspace);
        workspace = static_cast<TestWorkspace*>(owner.get());
        // Loads the view, and with it the panes, before the document arrives; outline() below
        // needs a pane that exists.
        workspace->view();
        workspace->setRepresentedObject(document);
        // The tests announce the outline's selections themselves through postOutlineSelection(),
        // so the tree's own posting is switched off.
        outline()->tree.postsChanges = false;
        // Forgets the calls made during the setup, so each test starts with an empty log.
        paneLog().take();
        // The log asks this for each call and marks the entry with a trailing "*" while the
        // workspace suppresses selections. In the expected lists, a call without the star is one
        // whose selection the workspace would hear.
        paneLog().suppressed = [w = workspace] { return w->supressSelection(); };
    }
    ~Context() {
        // The function holds a bare pointer to the workspace, so it goes before the workspace
        // does.
        paneLog().suppressed = nullptr;
        owner.reset();
        // Runs what the test left in the queue, so that it does not run in the middle of the next
        // test. The log is emptied after it, because that work may still add entries.
        MainQueue::drain();
        paneLog().take();
        // The presenter is shared by all workspaces and may refer to a test's local variables, so
        // it is not left behind.
        WorkspaceController::setErrorPresenter(nullptr);
    }
    // Gives the newest pane of its kind. A test that makes another one itself has to fetch this
    // workspace's pane first.
    FakeProjectOutline* outline() const { return lastMade<FakeProjectOutline>(); }
    FakeMapCollection* maps() const { return lastMade<FakeMapCollection>(); }
    // Completes the last selection request with its own scene.
    void complete(std::exception_ptr error = nullptr, std::optional<bool> reloaded = false) {
        // Taken by value, so the request stays whole even if its completion leads to a new one
        // being recorded.
        auto request = workspace->requests.back();
        // With an error the scene is null, otherwise it is the scene the request named. complete()
        // thus reports success without a reload, and complete(nullptr, true) a reloaded scene.
        request.completion(error ? nullptr : request.scene, error, reloaded);
    }
    // Sends the selection change of this workspace's own outline, after the test has set the rows
    // and the enclosing scene.
    void postOutlineSelection() { outline()->tree.postChange(); }
};

} // namespace

class WorkspaceSelectionTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, ahead of the Context that
    // creates the panes.
    void init() { installPanes(); }

    void theCompletionMayComeOnAWorkerThreadAndThePanesFollowOnTheMainQueue() {
        Context c;
        // The sender is compared as an address, so the document is first converted to the base
        // type that posts this notification.
        NotificationCenter::defaultCenter().post(PBRDocument::ProjectSceneStartLoadingNotification,
                                                 static_cast<const PBRDocument*>(c.document.get()));
        MainQueue::drain();
        QVERIFY(c.workspace->progressIndicator()->isAnimating());
        c.workspace->selectNode(c.box, std::nullopt, c.brick);
        // The entry names the node, the variant and the scene, with "-" where no variant is given.
        // The request is only recorded; nothing is completed until the test calls complete().
        QCOMPARE(paneLog().take(), QStringList{QStringLiteral("document.select(Box, -, Brick)")});
        std::thread worker([&c] { c.complete(); });
        // Joined before the log is read, so the two threads do not touch it at once. The log is
        // still empty then: the completion only queued its work.
        worker.join();
        QVERIFY(paneLog().entries.isEmpty());
        MainQueue::drain();
        QVERIFY(!c.workspace->progressIndicator()->isAnimating());
        QVERIFY(c.workspace->progressIndicator()->isHidden());
        // No scene was selected before: the camera moves and the materials are set.
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("scene.showScene(Box, apply)*"),
                                                QStringLiteral("sceneView.setCanSelectNode(false)*"),
                                                QStringLiteral("maps.setNeedsReset(true)*"),
                                                QStringLiteral("maps.setMaterials([Brick])*"),
                                                QStringLiteral("inspector.setRepresentedObject(materials(1))*"),
                                                QStringLiteral("list.reloadBrowserAsync()*"),
                                                QStringLiteral("list.selectMaterialsOfNode(Box)*")}));
        // The workspace keeps the materials it handed to the map collection, here the single one
        // of "Box".
        QCOMPARE(c.workspace->materials(), std::optional(c.box->geometry()->materials()));
        // Suppression lasts only while the panes are updated. If it stayed on, later selections by
        // the user would be ignored.
        QVERIFY(!c.workspace->supressSelection());
    }

    void theSameSceneAgainKeepsTheCameraAndTheMaterials() {
        Context c;
        // Loaded and configured: nothing to load.
        c.room->setMaterialTree(std::make_shared<surfkit::MaterialTree>(c.room->scene()->rootNode()));
        // Makes Room the document's scene before the request, so the completion finds the same
        // scene again. This is what turns "apply" into "keep" for the camera.
        c.document->setSelectedProjectScene(c.room);
        c.workspace->selectNode(c.chair, std::nullopt, c.room);
        c.complete();
        MainQueue::drain();
        // The calls to the map collection and the inspector are missing, in contrast to a change
        // of scene. The scene view may select nodes here because Room is a user scene; for the
        // built-in Brick it is told false.
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("document.select(Chair, -, Room)"),
                                                QStringLiteral("scene.showScene(Chair, keep)*"),
                                                QStringLiteral("sceneView.setCanSelectNode(true)*"),
                                                QStringLiteral("list.reloadBrowserAsync()*"),
                                                QStringLiteral("list.selectMaterialsOfNode(Chair)*")}));
        // A scene that is not the document's, or no document, asks nothing.
        c.workspace->selectNode(nullptr, std::nullopt, makeUserScene("Elsewhere.obj"));
        QVERIFY(paneLog().entries.isEmpty());
    }

    // The first row is the case where nothing is applied. The rows that expect true differ from it
    // in one condition each, so each condition is shown to be enough by itself.
    void theViewSettingIsAppliedUnlessNothingChanged_data() {
        QTest::addColumn<bool>("needFrameNode");
        QTest::addColumn<bool>("sameScene");
        QTest::addColumn<bool>("needsLoading");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("previous");
        QTest::addColumn<bool>("applies");
        // Settings: -1 none, else a setting of that many options.
        QTest::newRow("nothing changed") << false << true << false << 1 << 1 << false;
        QTest::newRow("both settings absent") << false << true << false << -1 << -1 << false;
        QTest::newRow("a frame is owed") << true << true << false << 1 << 1 << true;
        QTest::newRow("another scene") << false << false << false << 1 << 1 << true;
        QTest::newRow("the scene loads") << false << true << true << 1 << 1 << true;
        QTest::newRow("another setting") << false << true << false << 1 << 2 << true;
        QTest::newRow("a setting appeared") << false << true << false << 1 << -1 << true;
    }
    void theViewSettingIsAppliedUnlessNothingChanged() {
        QFETCH(bool, needFrameNode);
        QFETCH(bool, sameScene);
        QFETCH(bool, needsLoading);
        QFETCH(int, current);
        QFETCH(int, previous);
        QFETCH(bool, applies);
        // Equal counts make equal settings: 1 gives {"0": "v"} and 2 gives {"0": "v", "1": "v"}. A
        // count of 0 would be an empty setting, which is not the same as the absent one that -1
        // stands for.
        auto setting = [](int options) -> std::optional<surfkit::PBRConfigurationSetting> {
            if (options < 0) return std::nullopt;
            surfkit::PBRConfigurationSetting made;
            for (int i = 0; i < options; ++i)
                made.settingDictionary[std::to_string(i)] = surfkit::PBRProperty::withString("v");
            return made;
        };
        // Called on the class, so the rule is checked with plain values and needs no document,
        // pane or workspace.
        QCOMPARE(WorkspaceController::shouldApplyViewSetting(needFrameNode, sameScene, needsLoading, setting(current),
                                                             setting(previous)),
                 applies);
    }

    // The columns tell which scene is reloaded, whether it has a material tree and whether the
    // chair keeps its geometry; then come the expected calls and whether the workspace still owes
    // the camera a move.
    void aReloadedSceneRebuildsItsRowsOrFinishesNormally_data() {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("tree");
        QTest::addColumn<bool>("geometry");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("owesFrame");
        // The same calls as after an ordinary change of scene: the camera moves, the materials are
        // set and the list is reloaded.
        const QStringList normally{QStringLiteral("scene.showScene(Box, apply)*"),
                                   QStringLiteral("sceneView.setCanSelectNode(false)*"),
                                   QStringLiteral("maps.setNeedsReset(true)*"),
                                   QStringLiteral("maps.setMaterials([Brick])*"),
                                   QStringLiteral("inspector.setRepresentedObject(materials(1))*"),
                                   QStringLiteral("list.reloadBrowserAsync()*"),
                                   QStringLiteral("list.selectMaterialsOfNode(Box)*")};
        // The tree alone is not enough: this scene has one and still finishes normally, without
        // rebuilding its rows.
        QTest::newRow("a built-in scene whose material has no variants")
            << "Brick" << true << true << normally << false;
        // The rebuild is suppressed but the selection after it is not, so the selection can start
        // a new request that shows the scene. Until then the camera's move is remembered as owed.
        QTest::newRow("a user scene with its tree")
            << "Room" << true << true
            << QStringList{QStringLiteral("outline.rebuildProjectScene(Room, deep)*"),
                           QStringLiteral("outline.selectProjectScene(Room)")}
            << true;
        // As in the row before, but the materials shown so far belong to geometry that is gone, so
        // the map collection and the inspector are emptied at once.
        QTest::newRow("a user scene whose selected node lost its geometry")
            << "Room" << true << false
            << QStringList{QStringLiteral("outline.rebuildProjectScene(Room, deep)*"),
                           QStringLiteral("outline.selectProjectScene(Room)"),
                           QStringLiteral("maps.setNeedsReset(true)"), QStringLiteral("maps.setMaterials(nothing)"),
                           QStringLiteral("inspector.setRepresentedObject(nothing)")}
            << true;
        // Without a tree there are no rows to rebuild, so the scene is shown directly and no move
        // of the camera is left over.
        QTest::newRow("a user scene without a tree")
            << "Room" << false << true
            << QStringList{QStringLiteral("scene.showScene(Chair, apply)*"),
                           QStringLiteral("sceneView.setCanSelectNode(true)*"),
                           QStringLiteral("maps.setNeedsReset(true)*"),
                           QStringLiteral("maps.setMaterials([Oak,Steel])*"),
                           QStringLiteral("inspector.setRepresentedObject(materials(2))*"),
                           QStringLiteral("list.reloadBrowserAsync()*"),
                           QStringLiteral("list.selectMaterialsOfNode(Chair)*")}
            << false;
    }
    void aReloadedSceneRebuildsItsRowsOrFinishesNormally() {
        QFETCH(QString, scene);
        QFETCH(bool, tree);
        QFETCH(bool, geometry);
        QFETCH(QStringList, calls);
        QFETCH(bool, owesFrame);
        Context c;
        c.document->modifyConfiguration([](surfkit::Configuration& configuration) {
            configuration.materialConfig = {{"Brick", surfkit::MaterialConfig("Brick")}};
            configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);
        });
        const PBRProjectScenePtr projectScene = scene == QLatin1String("Brick") ? c.brick : c.room;
        // Built while the chair still has its geometry; the step after this removes it. The order
        // gives the case of a node that lost its geometry after the tree was made.
        if (tree)
            projectScene->setMaterialTree(std::make_shared<surfkit::MaterialTree>(projectScene->scene()->rootNode()));
        if (!geometry) c.chair->setGeometry(nullptr);
        c.workspace->selectNode(projectScene->scene()->selectedNode(), std::nullopt, projectScene);
        // Drops the entry of the request itself, so only the calls made by the completion are
        // compared.
        paneLog().take();
        c.complete(nullptr, true);
        MainQueue::drain();
        QCOMPARE(paneLog().take(), calls);
        // A frame that is owed makes shouldApplyViewSetting() true for the next completion, even
        // when the scene and the setting are the same.
        QCOMPARE(c.workspace->needFrameNode(), owesFrame);
    }

    void aFailedSelectionStopsTheIndicatorBeforeTheErrorShowsAndLeavesThePanes() {
        Context c;
        // Starts as true, so the test also fails when the presenter is never called.
        bool spinningWhenShown = true;
        int shown = 0;
        // Takes the place of the alert and notes the indicator's state at the moment the error
        // would show. Checking after the drain would not reveal the order of the two.
        WorkspaceController::setErrorPresenter([&](std::exception_ptr error, QWidget*) {
            ++shown;
            spinningWhenShown =
                c.workspace->progressIndicator()->isAnimating() || !c.workspace->progressIndicator()->isHidden();
            QVERIFY(error);
        });
        // Sets the indicator spinning first; otherwise finding it stopped would prove nothing.
        NotificationCenter::defaultCenter().post(PBRDocument::ProjectSceneStartLoadingNotification,
                                                 static_cast<const PBRDocument*>(c.document.get()));
        MainQueue::drain();
        c.workspace->selectNode(nullptr, std::nullopt, c.room);
        paneLog().take();
        c.complete(std::make_exception_ptr(std::runtime_error("the scene file is gone")));
        // The error is not shown from within the completion, which may run on a worker thread, but
        // from the main queue.
        QCOMPARE(shown, 0);
        MainQueue::drain();
        QCOMPARE(shown, 1);
        QVERIFY(!spinningWhenShown);
        // No pane was told anything, so what was shown before the failure stays on screen.
        QVERIFY(paneLog().entries.isEmpty());
        QCOMPARE(c.workspace->materials(), std::nullopt);
    }

    // Each number picks the rows built in the test. An empty expectation means that the document
    // is not asked at all.
    void theOutlinesRowSelectsWhatItStandsFor_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a scene node row: its node and its selected variant")
            << 0 << "document.select(Chair, Matte, Room)";
        // The node comes from the row's own scene, Brick, but the scene in the request is the
        // enclosing one the outline reports, which the test sets to Room.
        QTest::newRow("a built-in scene row: its scene's selected node") << 1 << "document.select(Box, -, Room)";
        QTest::newRow("a variant row: the variant alone") << 2 << "document.select(none, Gloss, Room)";
        QTest::newRow("a node row: the node alone") << 3 << "document.select(Chair, -, Room)";
        QTest::newRow("a group row: the scene alone") << 4 << "document.select(none, -, Room)";
        // The only case that ignores the enclosing scene: it is Room here too, yet the request
        // names Brick, the document's selected scene.
        QTest::newRow("no row selected: the document's scene again") << 5 << "document.select(none, -, Brick)";
        QTest::newRow("a row that stands for nothing") << 6 << "";
        QTest::newRow("no enclosing scene") << 7 << "";
    }
    void theOutlinesRowSelectsWhatItStandsFor() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        Context c;
        c.document->setSelectedProjectScene(c.brick);
        c.outline()->enclosing = c.room;
        std::vector<MaterialVariant> variants{MaterialVariant("Matte")};
        // The selection points at the only variant, so this row stands for the chair together with
        // "Matte".
        auto sceneNode = std::make_shared<surfkit::SceneNode>(c.chair, variants, ConfigurationSelection(1, 0, 0));
        std::vector<std::any> rows;
        switch (kind) {
        case 0:
            rows = {sceneNode};
            break;
        case 1:
            rows = {c.brick};
            break;
        case 2:
            // The variant node has no scene node, so the request can name only the variant.
            rows = {std::make_shared<surfkit::VariantNode>(MaterialVariant("Gloss"), nullptr, std::nullopt)};
            break;
        case 3:
            rows = {c.chair};
            break;
        case 4:
            rows = {std::string("Materials")};
            break;
        case 6:
            // One row holding an empty value, which is not the same as no row: this asks for
            // nothing, while an empty selection asks for the document's scene again.
            rows = {std::any()};
            break;
        case 7:
            rows = {c.chair};
            c.outline()->enclosing = nullptr;
            break;
        // Kind 5 comes here and leaves the rows empty.
        default:
            break;
        }
        c.outline()->tree.objects = rows;
        c.postOutlineSelection();
        QCOMPARE(paneLog().take(), expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    void aSelectionOfAnotherOutlineOrWhileSuppressedIsIgnored() {
        Context c;
        c.outline()->tree.objects = {c.chair};
        c.outline()->enclosing = c.room;
        // Posts the same change with the same row, but from a tree controller that is not this
        // workspace's outline, so only the sender differs.
        FakeTreeController elsewhere;
        elsewhere.objects = {c.chair};
        elsewhere.postChange();
        QVERIFY(paneLog().entries.isEmpty());
        // The outline selects its rows while the workspace shows the scene, as a real one does: not heard.
        lastMade<FakeSceneView>()->onShowScene = [&c] { c.postOutlineSelection(); };
        c.workspace->selectNode(c.chair, std::nullopt, c.room);
        c.complete();
        MainQueue::drain();
        // Just the test's own request is found. If the change posted while the scene was being
        // shown had been heard, a second entry would follow.
        QCOMPARE(paneLog().of(QStringLiteral("document.select")),
                 QStringList{QStringLiteral("document.select(Chair, -, Room)")});
    }

    void theVariantPopUpEditsOrSelects() {
        Context c;
        auto sceneNode = std::make_shared<surfkit::SceneNode>(
            c.chair, std::vector<MaterialVariant>{MaterialVariant("Matte")}, ConfigurationSelection(0, 0, 0));
        // The row's address does two jobs: it is the sender of the notification and the key under
        // which the outline finds the scene node.
        const void* row = sceneNode.get();
        c.outline()->sceneNodes[row] = sceneNode;
        c.document->modifyConfiguration([](surfkit::Configuration& configuration) {
            surfkit::SceneConfig record;
            record.sceneFile = "/scenes/Room.obj";
            configuration.scenes = std::vector<surfkit::SceneConfig>{record};
        });
        // A real window on screen, because the popover is placed by the button's position.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("Variants"));
        layout->addWidget(button);
        window.show();
        // Posts what the pop-up in a row sends. The button is left out when from is null, which
        // "Select" allows and "Edit" does not.
        auto post = [&](const std::string& action, QWidget* from, const void* object) {
            platform::foundation::UserInfo info{{ProjectOutlinePane::SelectionKey, ConfigurationSelection(0, 0, 0)},
                                                {ProjectOutlinePane::ActionKey, action}};
            if (from) info[ProjectOutlinePane::ButtonKey] = from;
            NotificationCenter::defaultCenter().post(ProjectOutlinePane::variantChangedNotification, object, info);
        };
        // "Edit" without a button, and a row of no outline of this window, do nothing.
        post(ProjectOutlinePane::editAction, nullptr, row);
        // Serves only as an address that no row of this outline has; its value is not used.
        static int strangerRow = 0;
        post(ProjectOutlinePane::editAction, button, &strangerRow);
        QVERIFY(paneLog().entries.isEmpty());

        post(ProjectOutlinePane::editAction, button, row);
        // The editor gets the document and the node before it is told to reload, so that the
        // reload finds both in place.
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("editor.setRepresentedObject(document)"),
                                                QStringLiteral("editor.setSceneNode(Chair)"),
                                                QStringLiteral("editor.reloadVariants()")}));
        // The popover is a window of its own and not a child of the button, so it is looked for
        // among the visible top-level widgets. Its geometry is therefore in screen coordinates,
        // and the button's corner has to be mapped to them.
        QWidgetList popover;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("surfkit.popover") && top->isVisible()) popover << top;
        QCOMPARE(popover.size(), 1);
        // On the button's right.
        QVERIFY(popover.front()->geometry().left() > button->mapToGlobal(button->rect().topRight()).x());

        // "Select" asks the document to select with undo, also while suppressed.
        post(ProjectOutlinePane::selectAction, nullptr, row);
        MainQueue::drain();
        // The selection went through the document's undo manager, so the user can take it back
        // under the name checked here.
        QVERIFY(c.document->undoManager()->canUndo());
        QCOMPARE(c.document->undoManager()->undoActionName(), std::string("Select Material"));
        // The popover is separate from the workspace's view, so closing the window has to close it
        // explicitly.
        c.workspace->willCloseWindow();
        QVERIFY(!popover.front()->isVisible());
    }

    void theOtherPanesSelectionsReachTheOutline() {
        Context c;
        // The first two selections name no scene of their own, so the workspace fills in the
        // document's selected one. That is where "Room" comes from in their entries.
        c.document->setSelectedProjectScene(c.room);
        auto* list = lastMade<FakeMaterialList>();
        // Fetched before the test makes a second scene view, after which lastMade() could give the
        // other one.
        auto* scene = lastMade<FakeSceneView>();
        // Two nodes are selected in the list, but the outline is asked for the first one only.
        list->browserSelection = std::vector<platform::scene::NodePtr>{c.chair, c.box};
        list->postSelection();
        NotificationCenter::defaultCenter().post("nodeSelectionChangedNotification", scene->view3D.object(),
                                                 {{SceneViewPane::SelectedNodeKey, c.box}});
        // The 3D preview switching geometry names its scene; this one runs while suppressed, too.
        NotificationCenter::defaultCenter().post(
            SceneViewPane::NodeSelectionChangedNotification, scene->object(),
            {{SceneViewPane::SceneKey, c.brick->scene()}, {SceneViewPane::NodeKey, c.box}});
        // In the order of the posts. Only the last selection carries a scene, and the workspace
        // finds the project scene Brick from it although Room is selected.
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("outline.selectNode(Chair, Room)"),
                                                QStringLiteral("outline.selectNode(Box, Room)"),
                                                QStringLiteral("outline.selectNode(Box, Brick)")}));
        // Another window's 3D preview is not this window's.
        FakeSceneView stranger;
        // The content is the same as before and only the sender differs, so it is the sender that
        // decides.
        NotificationCenter::defaultCenter().post(
            SceneViewPane::NodeSelectionChangedNotification, stranger.object(),
            {{SceneViewPane::SceneKey, c.brick->scene()}, {SceneViewPane::NodeKey, c.box}});
        QVERIFY(paneLog().entries.isEmpty());
    }

    void anInspectorSelectionNarrowsOnlyTheMapCollection() {
        Context c;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // A table is matched by the window it stands in, so the workspace's view and the table
        // have to share one.
        layout->addWidget(c.workspace->view());
        c.workspace->setMaterials(c.chair->geometry()->materials());
        paneLog().take();
        FakeNodeMaterialsTable table;
        table.view = new QWidget;
        layout->addWidget(table.view);
        // Holds only the second of the chair's two materials, Steel.
        table.selection = std::vector<platform::scene::MaterialPtr>{c.chair->geometry()->materials().back()};
        table.post();
        QCOMPARE(paneLog().take(),
                 (QStringList{QStringLiteral("maps.setNeedsReset(true)"), QStringLiteral("maps.setMaterials([Steel])"),
                              QStringLiteral("list.selectMaterials(1)")}));
        // Only the map collection is narrowed: the workspace still keeps both materials of the
        // node.
        QCOMPARE(c.workspace->materials()->size(), std::size_t(2));
        // A table in another window.
        QWidget otherWindow;
        // Moves the table's view to another window and leaves its selection as it was, so the same
        // post now goes unheard.
        table.view->setParent(&otherWindow);
        table.post();
        QVERIFY(paneLog().entries.isEmpty());
        layout->removeWidget(c.workspace->view());
        // The window was declared after the context and is destroyed before it. It would delete
        // the view as its child while the controller still owns it.
        c.workspace->view()->setParent(nullptr);
    }

    void changedVariantsShowTheNodeAgainAndMoveTheCameraOnAnotherScene() {
        Context c;
        c.document->setSelectedProjectScene(c.room);
        // Posts the document's notice that variants changed, always with 1/0/1 as the new
        // selection. The old selection and the node are added only when asked for, since the
        // workspace acts differently without them.
        auto post = [&](std::optional<ConfigurationSelection> old, bool withNode) {
            platform::foundation::UserInfo info{{PBRDocument::ProjectSceneKey, c.room},
                                                {PBRDocument::SelectionKey, ConfigurationSelection(1, 0, 1)}};
            if (old) info[PBRDocument::OldSelectionKey] = *old;
            if (withNode) info[PBRDocument::NodeKey] = c.chair;
            NotificationCenter::defaultCenter().post(PBRDocument::MaterialVariantsChangedNotification,
                                                     static_cast<const PBRDocument*>(c.document.get()), info);
        };
        // The old and the new selection share the scene index 1 and differ only in the last one,
        // so it is the same scene and the camera stays.
        post(ConfigurationSelection(1, 0, 0), true);
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("outline.updateVariants(Chair, 1/0/1, Room)*"),
                                                QStringLiteral("outline.selectMaterialVariant(Chair, 1/0/1, Room)*"),
                                                QStringLiteral("scene.showScene(Chair, keep)*"),
                                                QStringLiteral("maps.setNeedsReset(true)*"),
                                                QStringLiteral("maps.setMaterials([Oak,Steel])*"),
                                                QStringLiteral("inspector.setRepresentedObject(materials(2))*")}));
        // Without an old selection the workspace cannot tell that the scene is the same, so the
        // stored view is applied.
        post(std::nullopt, true);
        QCOMPARE(paneLog().of(QStringLiteral("scene.")), QStringList{QStringLiteral("scene.showScene(Chair, apply)*")});
        paneLog().take();
        // Without a node: the rows are rebuilt and the selection's row is selected as the user's.
        post(std::nullopt, false);
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("outline.rebuildProjectScene(Room, deep)*"),
                                                QStringLiteral("outline.setSelectionIndexPaths(1.0.1)")}));
    }

    void thePreviewAndTheMapCollectionReportThroughTheWorkspace() {
        Context c;
        // The preview's report is only queued: the log stays empty until the drain. No hint is
        // passed, which the log shows as "no hint".
        c.workspace->didSelectNode(c.chair, std::nullopt);
        QVERIFY(paneLog().entries.isEmpty());
        MainQueue::drain();
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("maps.configNode(Chair, no hint)"),
                                                QStringLiteral("maps.setMaterials([Oak,Steel])"),
                                                QStringLiteral("inspector.setRepresentedObject(materials(2))")}));
        surfkit::FilterSet::HintDictionary hint{{surfkit::FilterSet::HintKey, std::string("filterChanged")}};
        // Handled at once, without the queue, unlike the selection before. The inspector is
        // updated before the map collection, and both get the hint.
        c.workspace->materialsDidChange(c.box, hint);
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("inspector.update([Brick], hint)"),
                                                QStringLiteral("maps.configNode(Box, hint)")}));
    }

    void anImageComesFromTheInspectorsFilesElseFromDisk() {
        Context c;
        QTemporaryDir folder;
        const std::filesystem::path photo = std::filesystem::path(folder.path().toStdString()) / "floor.png";
        QImage image(8, 4, QImage::Format_RGB32);
        // A small file of 8 x 4 pixels, well below the 64 asked for later, so enlarging would show
        // in the width.
        image.fill(Qt::red);
        QVERIFY(image.save(QString::fromStdString(photo.string())));
        // From disk while no image file of the inspector has a preview.
        auto loaded = c.workspace->imageFor(photo, 64);
        QVERIFY(loaded);
        QCOMPARE(loaded->width(), 8);
        // A file that does not exist gives null and no exception.
        QVERIFY(!c.workspace->imageFor(photo.parent_path() / "missing.png", 64));
        // The inspector's file with its preview, narrower than asked: its preview all the same.
        auto file = surfkit::ImageFile::make(photo, std::nullopt);
        // 2 x 1 pixels with four one-byte channels need 2 * 1 * 4 = 8 bytes, the length of the
        // vector.
        auto preview =
            platform::imaging::Bitmap::make(2, 1, 4, platform::imaging::ComponentType::UInt8,
                                            platform::imaging::ColorModel::sRGB, std::vector<std::uint8_t>(8, 9));
        file->setPreviewImage(preview);
        lastMade<FakeInspector>()->files = {file};
        // Compares the pointers, so it has to be the very preview held by the inspector's file. It
        // is 2 pixels wide, while reading the photo from disk would have given 8.
        QCOMPARE(c.workspace->imageFor(photo, 64), preview);
    }
};

SURFKIT_UI_TEST_MAIN(WorkspaceSelectionTests)
#include "WorkspaceSelectionTests.moc"
