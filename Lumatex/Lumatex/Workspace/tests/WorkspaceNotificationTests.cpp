// The notification routing as one table: each notification, posted by this window's document or panes (or by another
// document), and the pane calls it makes, in order, marked "*" where selections are suppressed. Handlers that run
// later on the main queue do nothing until it runs.
#include <functional>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitUI/Controls/BusyIndicator.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using platform::foundation::MainQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using surfkit::ConfigurationSelection;
using surfkit::PBRDocument;
using surfkit::PBRProjectScenePtr;

namespace {

// A window's workspace showing a document of two scenes: the built-in "Brick" (node "Box", selected) and the loaded
// user scene "Room" (node "Chair" of "Oak" and "Steel"); and a second document of nobody's window.
struct Context {
    // Keeps the workspace alive; the destructor lets go of it before the other members are
    // destroyed.
    surfkit::ui::ViewControllerPtr owner;
    // The same object as owner, under its own type. Not to be used once owner is reset.
    TestWorkspace* workspace = nullptr;
    std::shared_ptr<Document> document;
    // Only its address matters here: notifications are posted in its name, and this window's
    // workspace must not react to them.
    std::shared_ptr<Document> other = makeDocument({}, "Elsewhere");
    PBRProjectScenePtr brick;
    PBRProjectScenePtr room;
    // The node's only material has the same name as its scene, "Brick". In the expected calls,
    // maps.setMaterials([Brick]) means the material and outline.selectProjectScene(Brick) the
    // scene.
    platform::scene::NodePtr box = makeNode("Box", {"Brick"});
    platform::scene::NodePtr chair = makeNode("Chair", {"Oak", "Steel"});

    // Builds the document completely, selection included, before the workspace gets it, and loads
    // the view before the document is set. The log is emptied last, so a row sees only the calls
    // its own notification causes.
    Context() {
        brick = makeBuiltInScene("Brick", box);
        auto roomScene = surfkit::PBRScene::make();
        roomScene->rootNode()->addChildNode(chair);
        roomScene->setSelectedNode(chair);
        room = makeUserScene("Room.obj", roomScene);
        document = makeDocument({brick, room});
        document->modifyConfiguration([](surfkit::Configuration& configuration) {
            // The middle index alone is set, to 0. The log writes this selection as "-/0/-", as in
            // the row of the renamed material.
            configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);
        });
        document->setSelectedProjectScene(brick);
        owner.reset(new TestWorkspace);
        workspace = static_cast<TestWorkspace*>(owner.get());
        workspace->view();
        workspace->setRepresentedObject(document);
        // Keeps the fake outline from reporting selection changes, which would add calls to the
        // log. The one row that is about such a report turns it on again.
        lastMade<FakeProjectOutline>()->tree.postsChanges = false;
        paneLog().take();
        // Asked as calls are logged, to decide on the "*". It holds a plain pointer to the
        // workspace, which is why the destructor takes it out first.
        paneLog().suppressed = [w = workspace] { return w->supressSelection(); };
    }
    // The order counts: the log's question goes before the workspace it asks, then the workspace,
    // and then the queue runs empty so that no handler left over from this row runs during the
    // next. Whatever that logged is thrown away.
    ~Context() {
        paneLog().suppressed = nullptr;
        owner.reset();
        MainQueue::drain();
        paneLog().take();
    }
    // The cast to the base comes before the one to void, as a sender is compared by address and a
    // base can lie at another address than the whole object.
    const void* mine() const { return static_cast<const PBRDocument*>(document.get()); }
    const void* elsewhere() const { return static_cast<const PBRDocument*>(other.get()); }
    // This is the scene view made last, by whichever context. With two contexts alive, both would
    // answer with the second one's; outline() works the same way.
    FakeSceneView* scene() const { return lastMade<FakeSceneView>(); }
    FakeProjectOutline* outline() const { return lastMade<FakeProjectOutline>(); }
    // Two by two pixels of four one-byte components make the 16 bytes, each 200.
    static platform::imaging::BitmapPtr picture() {
        return platform::imaging::Bitmap::make(2, 2, 4, platform::imaging::ComponentType::UInt8,
                                               platform::imaging::ColorModel::sRGB, std::vector<std::uint8_t>(16, 200));
    }
};

// One row of the table. The test builds a fresh Context, posts what make returns, runs the main
// queue, compares the calls and then runs check if there is one.
struct Route {
    const char* name;
    // Queued handlers touch nothing until the main queue runs.
    bool queued;
    // A function and not a ready notification, because the sender and the scenes exist only once
    // the row's Context does. It may also prepare the context before the post.
    std::function<Notification(Context&)> make;
    // The complete log in order. An empty list is a claim too: no pane was called at all.
    QStringList calls;
    // Further checks on the document or the workspace, once the calls ran.
    std::function<void(Context&)> check;
};

const QString star = QStringLiteral("*");

// Built anew by each call and in the same order each time, so an index found in one call names the
// same row in the next.
std::vector<Route> routes() {
    using Sel = ConfigurationSelection;
    return {
        {"an image dropped on the 3D view becomes the material's photo",
         false,
         [](Context& c) {
             // The sender is the object of this window's own 3D view; the next row posts the same
             // name and path from elsewhere and is ignored.
             return Notification{WorkspaceController::imageDroppedNotification,
                                 c.scene()->view3D.object(),
                                 {{WorkspaceController::urlKey, std::filesystem::path("/photos/floor.jpg")}}};
         },
         // The document announces the new photo, and the map items of the selected node reload.
         {QStringLiteral("maps.setNeedsReset(true)"), QStringLiteral("maps.setMaterials([Brick])")},
         [](Context& c) { QCOMPARE(c.document->currentImageFile(), std::optional<std::string>("/photos/floor.jpg")); }},
        {"an image dropped on an inspector's image well is not this path's",
         false,
         [](Context&) {
             // Serves only as a foreign address. It is static because the notification keeps the
             // pointer after this function has returned.
             static int well = 0;
             return Notification{WorkspaceController::imageDroppedNotification,
                                 &well,
                                 {{WorkspaceController::urlKey, std::filesystem::path("/photos/floor.jpg")}}};
         },
         {},
         [](Context& c) { QCOMPARE(c.document->currentImageFile(), std::nullopt); }},
        {"a renamed material",
         false,
         [](Context& c) {
             // The payload has the material itself along with both names. The outline renames the
             // item at the document's selection, -/0/-, and the list then goes back to the
             // materials of the selected node, Box.
             return Notification{PBRDocument::MaterialNameChangedNotification,
                                 c.mine(),
                                 {{PBRDocument::MaterialKey, c.box->geometry()->firstMaterial()},
                                  {PBRDocument::NewValueKey, std::string("Stone")},
                                  {PBRDocument::OldValueKey, std::string("Brick")}}};
         },
         {QStringLiteral("outline.renameItem(-/0/-, Brick, Stone)"), QStringLiteral("list.reloadBrowserAsync()"),
          QStringLiteral("list.selectMaterialsOfNode(Box)")},
         {}},
        {"a material renamed in another document",
         false,
         [](Context& c) {
             // The same payload as in the row before; only the sender differs, so the empty log is
             // down to the sender alone.
             return Notification{PBRDocument::MaterialNameChangedNotification,
                                 c.elsewhere(),
                                 {{PBRDocument::MaterialKey, c.box->geometry()->firstMaterial()},
                                  {PBRDocument::NewValueKey, std::string("Stone")},
                                  {PBRDocument::OldValueKey, std::string("Brick")}}};
         },
         {},
         {}},
        {"added scenes, a built-in one first, which is selected",
         true,
         [](Context& c) {
             // Inserting is marked "*", but selecting Oak is not: the new scene is selected as if
             // the user had picked it.
             return Notification{
                 PBRDocument::AddedProjectScenesNotification,
                 c.mine(),
                 {{PBRDocument::ProjectScenesKey, std::vector<PBRProjectScenePtr>{makeBuiltInScene("Oak", nullptr)}}}};
         },
         {QStringLiteral("outline.insertProjectScenes(1)*"), QStringLiteral("outline.selectProjectScene(Oak)")},
         {}},
        {"added user scenes keep the selected scene",
         true,
         [](Context& c) {
             // With a user scene first, the selected scene stays Brick. It is selected again in
             // the outline, this time suppressed, so that it does not count as a new choice.
             return Notification{
                 PBRDocument::AddedProjectScenesNotification,
                 c.mine(),
                 {{PBRDocument::ProjectScenesKey, std::vector<PBRProjectScenePtr>{makeUserScene("Hall.obj")}}}};
         },
         {QStringLiteral("outline.insertProjectScenes(1)*"), QStringLiteral("outline.selectProjectScene(Brick)*")},
         {}},
        {"scenes added to another document",
         true,
         [](Context& c) {
             return Notification{
                 PBRDocument::AddedProjectScenesNotification,
                 c.elsewhere(),
                 {{PBRDocument::ProjectScenesKey, std::vector<PBRProjectScenePtr>{makeUserScene("Hall.obj")}}}};
         },
         {},
         {}},
        {"removed scenes without a material to go to fall back on material 0, as the user's selection",
         true,
         [](Context& c) {
             // Lets the outline report its selection, which is how document.select comes into the
             // log. The selection passed below has a first index of 1 but no middle one, so the
             // path becomes -1.0.-1: the 1 is dropped and material 0 is taken, with -1 for an
             // index that is not set.
             c.outline()->tree.postsChanges = true;
             return Notification{PBRDocument::RemovedProjectScenesNotification,
                                 c.mine(),
                                 {{PBRDocument::ProjectScenesKey, std::vector<PBRProjectScenePtr>{c.room}},
                                  {PBRDocument::SelectionKey, Sel(1, std::nullopt, std::nullopt)}}};
         },
         {QStringLiteral("outline.removeProjectScenes(1)*"), QStringLiteral("outline.setSelectionIndexPaths(-1.0.-1)"),
          // The outline's selection, with no row selected, keeps the document's selected scene.
          QStringLiteral("document.select(none, -, Brick)")},
         [](Context& c) { QVERIFY(c.workspace->needFrameNode()); }},
        {"removed scenes with the selection to go to",
         true,
         [](Context& c) {
             // Here the middle index is given, so nothing falls back: no first index, 2 and 1
             // become -1.2.1.
             return Notification{PBRDocument::RemovedProjectScenesNotification,
                                 c.mine(),
                                 {{PBRDocument::ProjectScenesKey, std::vector<PBRProjectScenePtr>{c.room}},
                                  {PBRDocument::SelectionKey, Sel(std::nullopt, 2, 1)}}};
         },
         {QStringLiteral("outline.removeProjectScenes(1)*"), QStringLiteral("outline.setSelectionIndexPaths(-1.2.1)")},
         {}},
        {"a changed photo of a material of the selected node reloads the map items",
         true,
         [](Context& c) {
             // This notification names the material by a string, where the renaming one passes the
             // material itself. Brick is on the selected node Box, so the map items reload.
             return Notification{PBRDocument::MaterialImageChangedNotification,
                                 c.mine(),
                                 {{PBRDocument::MaterialKey, std::string("Brick")}}};
         },
         {QStringLiteral("maps.setNeedsReset(true)"), QStringLiteral("maps.setMaterials([Brick])")},
         {}},
        {"a changed photo of a material the node does not carry",
         true,
         [](Context& c) {
             // Oak is on Chair, in the scene that is not selected, so there is nothing on show to
             // reload.
             return Notification{PBRDocument::MaterialImageChangedNotification,
                                 c.mine(),
                                 {{PBRDocument::MaterialKey, std::string("Oak")}}};
         },
         {},
         {}},
        {"an applied configuration of the selected scene's node",
         true,
         [](Context& c) {
             // Beyond the map items, the inspector is given the node's materials again; Box has
             // one, hence materials(1).
             return Notification{
                 PBRDocument::MaterialConfigurationChangedNotification,
                 c.mine(),
                 {{PBRDocument::ProjectSceneKey, c.brick}, {PBRDocument::MaterialKey, std::string("Brick")}}};
         },
         {QStringLiteral("maps.setNeedsReset(true)"), QStringLiteral("maps.setMaterials([Brick])"),
          QStringLiteral("inspector.setRepresentedObject(materials(1))")},
         {}},
        {"an applied configuration of a scene that is not selected",
         false,
         [](Context& c) {
             // The material does belong to this scene, but the scene is not the selected one. No
             // call is expected early or late, so the row makes no claim about the queue.
             return Notification{
                 PBRDocument::MaterialConfigurationChangedNotification,
                 c.mine(),
                 {{PBRDocument::ProjectSceneKey, c.room}, {PBRDocument::MaterialKey, std::string("Oak")}}};
         },
         {},
         {}},
        {"a scene that starts loading shows the spinning indicator",
         true,
         [](Context& c) {
             return Notification{PBRDocument::ProjectSceneStartLoadingNotification, c.mine(), {}};
         },
         {},
         [](Context& c) {
             // Visibility is asked relative to the workspace's view, since no window is shown here
             // and isVisible() would be false in any case.
             QVERIFY(c.workspace->progressIndicator()->isVisibleTo(c.workspace->view()));
             QVERIFY(c.workspace->progressIndicator()->isAnimating());
         }},
        {"a thumbnail without \"Changed\" marks the document changed and puts the rows' selection back",
         false,
         [](Context& c) {
             // Gives the outline one selected row, 0.0, to remember. It is backed up, the scene's
             // row is rebuilt, and 0.0 is selected again; the last two steps are suppressed, so
             // the user's selection seems never to have changed.
             c.outline()->saved = {{0, 0}};
             return Notification{
                 SceneViewPane::thumbnailChangedNotification,
                 c.mine(),
                 {{PBRDocument::ProjectSceneKey, c.brick}, {SceneViewPane::ThumbnailKey, Context::picture()}}};
         },
         {QStringLiteral("outline.setBackupSelection(0.0)"),
          QStringLiteral("outline.rebuildProjectScene(Brick, flat)*"),
          QStringLiteral("outline.setSelectionIndexPaths(0.0)*")},
         [](Context& c) { QVERIFY(c.document->isDocumentEdited()); }},
        {"a thumbnail with \"Changed\" false leaves the document unchanged",
         false,
         [](Context& c) {
             // No rows are selected in this one, so the backup is empty and no call to restore a
             // selection follows. The scene's row is rebuilt all the same: "Changed" bears only on
             // the document's edited state.
             return Notification{SceneViewPane::thumbnailChangedNotification,
                                 c.mine(),
                                 {{PBRDocument::ProjectSceneKey, c.brick},
                                  {SceneViewPane::ThumbnailKey, Context::picture()},
                                  {SceneViewPane::ChangedKey, false}}};
         },
         {QStringLiteral("outline.setBackupSelection()"), QStringLiteral("outline.rebuildProjectScene(Brick, flat)*")},
         [](Context& c) { QVERIFY(!c.document->isDocumentEdited()); }},
        {"a thumbnail of another document",
         false,
         [](Context& c) {
             return Notification{
                 SceneViewPane::thumbnailChangedNotification,
                 c.elsewhere(),
                 {{PBRDocument::ProjectSceneKey, c.brick}, {SceneViewPane::ThumbnailKey, Context::picture()}}};
         },
         {},
         [](Context& c) { QVERIFY(!c.document->isDocumentEdited()); }},
        {"a reloaded scene with the selection to show",
         false,
         [](Context& c) {
             // A selection in the payload makes the rebuild deep and is then shown, unsuppressed:
             // 0, 1 and no third index become 0.1.-1.
             return Notification{
                 PBRDocument::SceneChangedNotification,
                 c.mine(),
                 {{PBRDocument::ProjectSceneKey, c.room}, {PBRDocument::SelectionKey, Sel(0, 1, std::nullopt)}}};
         },
         {QStringLiteral("outline.rebuildProjectScene(Room, deep)*"),
          QStringLiteral("outline.setSelectionIndexPaths(0.1.-1)")},
         {}},
        {"a renamed scene",
         false,
         [](Context& c) {
             // Without a selection the same notification rebuilds only the scene's own row, flat,
             // and leaves the selection alone. Nothing is suppressed here, so there is no "*".
             return Notification{
                 PBRDocument::SceneChangedNotification, c.mine(), {{PBRDocument::ProjectSceneKey, c.room}}};
         },
         {QStringLiteral("outline.rebuildProjectScene(Room, flat)")},
         {}},
    };
}

} // namespace

Q_DECLARE_METATYPE(std::size_t)

class WorkspaceNotificationTests : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every row of the table, so no row gets panes registered
    // by another.
    void init() { installPanes(); }

    // A row of the test data holds only the index into routes(); the functions in a Route need not
    // pass through Qt's meta types. The row's name becomes the name in the test's output.
    void eachNotificationBecomesItsPaneCalls_data() {
        QTest::addColumn<std::size_t>("route");
        const auto all = routes();
        for (std::size_t i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].name) << i;
    }
    void eachNotificationBecomesItsPaneCalls() {
        QFETCH(std::size_t, route);
        // A copy, because the vector is a temporary that is gone at the end of this line; a
        // reference into it would dangle.
        const Route row = routes()[route];
        Context context;
        NotificationCenter::defaultCenter().post(row.make(context));
        // post() has returned, so a handler that did its work at once would have left its calls in
        // the log by now. Rows that are not marked queued skip this check.
        if (row.queued) QVERIFY(paneLog().entries.isEmpty());
        // Run for every row, so that calls which come late where none are expected show up in the
        // comparison too.
        MainQueue::drain();
        // take() also empties the log, and comparing whole lists catches a missing, an extra or a
        // misplaced call alike.
        QCOMPARE(paneLog().take(), row.calls);
        if (row.check) row.check(context);
    }

    void aDroppedPackageTheDocumentCannotAddShowsImportFailedOnce() {
        AppDelegate delegate(nullptr);
        Context context;
        // A package whose configuration is just the two characters {" and so breaks off inside its
        // first key: it has the right file, but one that cannot be parsed.
        auto wrapper = platform::foundation::FileWrapper::directoryWithFileWrappers(
            {{"Configuration.json", platform::foundation::FileWrapper::regularFileWithContents({'{', '"'})}});
        wrapper->setPreferredFilename(std::string("Broken.pbrp"));
        // A copy, to show at the end that the failed import left the document's materials as they
        // were.
        const auto materialsBefore = context.document->configuration().materials;
        int alerts = 0;
        QString message;
        // Arranged before the post, so that it is already waiting when the alert comes up. The
        // callback keeps the text, as the box is gone once OK is pressed.
        surfkit::ui::testing::pressAlertButtonLater(QStringLiteral("OK"), [&](QMessageBox* box) {
            ++alerts;
            message = box->text();
        });
        NotificationCenter::defaultCenter().post(SceneViewPane::PBRDocumentDroppedNotification,
                                                 context.scene()->view3D.object(),
                                                 {{SceneViewPane::FileWrapperKey, wrapper}});
        MainQueue::drain();
        QTRY_COMPARE(alerts, 1);
        QCOMPARE(message, QStringLiteral("Import failed"));
        // Another 50 ms, after which the count must still be 1.
        QTest::qWait(50);
        QCOMPARE(alerts, 1);
        QCOMPARE(context.document->configuration().materials, materialsBefore);
        // Dropped on something that is not this window's 3D view, nothing is even tried.
        NotificationCenter::defaultCenter().post(SceneViewPane::PBRDocumentDroppedNotification, context.mine(),
                                                 {{SceneViewPane::FileWrapperKey, wrapper}});
        // This time the sender was the document and not the 3D view's object. The queue is run
        // before looking for an alert, as a handler may do its work only then.
        MainQueue::drain();
        QVERIFY(!surfkit::ui::testing::activeAlert());
    }

    void twoWindowsOnlyHearTheirOwnDocument() {
        Context first;
        // Fetched before the second context exists, because outline() answers with the one made
        // last and would give the second window's from then on.
        auto* firstOutline = first.outline();
        Context second;
        // Starts the log afresh once both windows are set up, so only the notification below can
        // fill it.
        paneLog().take();
        NotificationCenter::defaultCenter().post(PBRDocument::SceneChangedNotification, first.mine(),
                                                 {{PBRDocument::ProjectSceneKey, first.room}});
        // One window's outline rebuilds; the log shows one call, not two.
        QCOMPARE(paneLog().take(), QStringList{QStringLiteral("outline.rebuildProjectScene(Room, flat)")});
        // Proves that there really were two outlines; with a single one, one logged call would say
        // nothing about the other window.
        QVERIFY(firstOutline != second.outline());
    }
};

SURFKIT_UI_TEST_MAIN(WorkspaceNotificationTests)
#include "WorkspaceNotificationTests.moc"
