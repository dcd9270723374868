// The workspace's menu commands and outline decisions against recording panes: the split toggles (the key stored at
// once, histograms after the animation that ends with the map collection visible), the camera reset, the material
// reset, the map toggles, the export bookkeeping, the source photo's commands, validation applied to real items,
// the rename and removal rules of the project outline, what the import panel's files become, and the notification
// of a finished export.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeView>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/ExportDriver.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineNode.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/AnimationPolicy.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using platform::foundation::UserDefaults;
using surfkit::FilterName;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// The project outline with a real tree view, as the outline's edits name it.
class TreeOutline : public FakeProjectOutline {
protected:
    // Fixture::outlineView() casts the pane's view to a QTreeView and would return null for a
    // plain widget. The rename and removal tests also need a real view to pass as the outline
    // being edited.
    QWidget* loadView() override { return new QTreeView; }
};

// Records the export panels it is asked for.
class ExportingWorkspace : public TestWorkspace {
public:
    // Writes the request to the pane log and opens no dialog, so a test can compare the format and
    // the number of calls.
    void showExportPanel(const std::string& format) override {
        paneLog().add(QStringLiteral("exportPanel(%1)").arg(QString::fromStdString(format)));
    }
    void showExportMapsPanel(const std::vector<FilterName>& maps) override {
        QStringList names;
        for (FilterName map : maps)
            names << QString::fromStdString(surfkit::rawValue(map));
        // The names are joined in the order received, so the log shows the order as well as the
        // choice. An empty list is logged as "[]", which differs from no call at all.
        paneLog().add(QStringLiteral("exportMapsPanel([%1])").arg(names.join(QLatin1Char(','))));
    }
};

// Keeps the content of every notification it is given and drops the rest: the authorization
// answer, the response handler and the completion function are not called, so code that waits for
// one of them would get no reply from this class.
class RecordingNotifier : public UserNotifier {
public:
    QList<NotificationContent> added;
    void requestAuthorization(AuthorizationAnswer) override {}
    void setNotificationCategories(const QVector<NotificationCategory>&) override {}
    void setDelegate(ResponseHandler) override {}
    void add(const QString&, const NotificationContent& content, std::chrono::milliseconds,
             std::function<void(std::exception_ptr)>) override {
        added << content;
    }
};

// A workspace on fake panes with a document, ready for commands. The owner holds the workspace and
// the raw pointer just gives access to it with its real type. The document is shared with the
// test, which changes it to set up a case.
struct Fixture {
    surfkit::ui::ViewControllerPtr owner;
    ExportingWorkspace* workspace = nullptr;
    std::shared_ptr<Document> document;

    // The view is loaded before the document is set, so the panes exist when the document reaches
    // them. Whatever the panes logged during this setup is then thrown away, and a test's log
    // starts with its first own command.
    explicit Fixture(std::vector<surfkit::PBRProjectScenePtr> scenes = {}) {
        owner.reset(new ExportingWorkspace);
        workspace = static_cast<ExportingWorkspace*>(owner.get());
        workspace->view();
        document = makeDocument(std::move(scenes));
        workspace->setRepresentedObject(document);
        paneLog().take();
    }
    // The workspace goes first, while the log can still take what its panes record on the way out.
    // The second line then empties the log for the next fixture.
    ~Fixture() {
        owner.reset();
        paneLog().take();
    }
    // lastMade finds a pane by its type and knows nothing of this fixture. With two fixtures alive
    // it could therefore return a pane of the other one, so tests build them one after another.
    FakeSceneView* scene() const { return lastMade<FakeSceneView>(); }
    FakeMapCollection* maps() const { return lastMade<FakeMapCollection>(); }
    QTreeView* outlineView() const { return qobject_cast<QTreeView*>(lastMade<TreeOutline>()->outlineView()); }
    // Checks that the workspace knows the selector before it runs it, so a misspelt one fails
    // here. The check leaves just this helper when it fails; the calling test goes on with its
    // next line.
    void send(const char* selector, QAction* sender = nullptr) {
        QVERIFY(workspace->respondsToCommand(QLatin1String(selector)));
        workspace->performCommand(QLatin1String(selector), sender);
    }
};

// Builds a menu item the way the commands see it. The parent owns it, so tests do not delete it.
QAction* makeItem(QObject* parent, const char* selector, const char* title = "", const char* identifier = "") {
    auto* item = new QAction(parent);
    menuItem::setSelector(item, QLatin1String(selector));
    menuItem::setTitle(item, QString::fromUtf8(title));
    // Left unset when none is given, because the export commands tell an item with an identifier
    // from one without.
    if (*identifier) menuItem::setIdentifier(item, QLatin1String(identifier));
    return item;
}

// An identity matrix with a 5 as its fifteenth number, so that its text differs from the initial
// transform used in the camera test.
const std::string sixteen = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 5 1";
// The same numbers without the last one: as close to a valid transform as a rejected one can be.
const std::string fifteen = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 5";

} // namespace

// Sends commands by selector to a workspace whose panes are fakes, then compares the pane log, the
// stored defaults, the document or the menu item. Most slots build a Fixture, arrange the document
// or a fake pane, send a command and read the result. Work that the workspace puts on the main
// queue is checked on both sides of a drain, to show that it was not done at once. Defaults,
// launcher, revealer and log are shared by all slots, so init() resets them.
class WorkspaceCommandsTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        installPanes();
        // Comes after installPanes() so that the outline with the real tree view replaces the one
        // registered there.
        installFake<TreeOutline>(ProjectOutlinePane::storyboardScene);
        paneLog().take();
        // The defaults outlive a test. A split key or last export left behind by one slot would
        // change the starting state of the next.
        for (const char* key : {WorkspaceController::hideLeftSplitItemKey, WorkspaceController::hideBottomSplitItemKey,
                                WorkspaceController::hideRightSplitItemKey, AppDelegate::lastExportMenuItemKey,
                                WorkspaceController::disableTesselationKey})
            UserDefaults::standard().removeObject(key);
        // These hooks are static, and the tests set them to lambdas that refer to their own local
        // lists. Those lists are gone when a test returns, so a hook kept into the next test would
        // write to dead memory.
        WorkspaceController::setLauncher(nullptr);
        WorkspaceController::setRevealer(nullptr);
    }
    // One slot turns animations on. Qt Test calls this after each slot, also after a failed one,
    // so the others run without them.
    void cleanup() { surfkit::ui::AnimationPolicy::setAnimationsEnabled(false); }

    // Follows one toggle through its two stages. The stored key and the menu title change with the
    // command; the pane is hidden, or the histograms refreshed, when the animation ends. The
    // histograms are refreshed just when the maps are visible at that end.
    void aSplitToggleStoresItsKeyAtOnceAndRefreshesHistogramsOnlyWhenTheMapsEndVisible() {
        Fixture fixture;
        QWidget* view = fixture.workspace->view();
        view->resize(1400, 900);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // Turned on after the window is exposed, so that the toggles below run as real animations
        // with a time in between that can be observed.
        surfkit::ui::AnimationPolicy::setAnimationsEnabled(true);
        SplitViewItem* bottom = fixture.workspace->bottomSplitViewItem();
        QAction* item = makeItem(view, "toggleBottomSplitViewItem:", "Hide Map Editor");

        fixture.send("toggleBottomSplitViewItem:");
        // The key says "hidden", so true means that the pane is on its way out.
        QVERIFY(UserDefaults::standard().boolValue(WorkspaceController::hideBottomSplitItemKey));
        QVERIFY(fixture.workspace->validateMenuItem(item));
        // The title already offers to show the pane, although the next line finds the pane still
        // visible. It follows the state being moved to and not what is on the screen.
        QCOMPARE(menuItem::title(item), QStringLiteral("Show Map Editor"));
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("fake.maps"))->isHidden());
        QTRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("fake.maps"))->isHidden());
        // Waits a little past the end of the animation; without this a refresh that came late
        // would go unnoticed and the empty log would prove nothing.
        QTest::qWait(50);
        QCOMPARE(paneLog().of(QStringLiteral("maps.updateHistograms")), QStringList());

        // The left pane while the maps are collapsed: no histograms either.
        fixture.send("toggleLeftSplitViewItem:");
        QVERIFY(UserDefaults::standard().boolValue(WorkspaceController::hideLeftSplitItemKey));
        QTRY_VERIFY(fixture.workspace->leftSplitViewItem()->viewController()->view()->isHidden());
        QTest::qWait(50);
        QCOMPARE(paneLog().of(QStringLiteral("maps.updateHistograms")), QStringList());

        fixture.send("toggleBottomSplitViewItem:");
        QVERIFY(!UserDefaults::standard().boolValue(WorkspaceController::hideBottomSplitItemKey));
        // Still empty right after the command: the maps have only begun to open, and histograms
        // drawn now would be made for a pane without its final size.
        QCOMPARE(paneLog().of(QStringLiteral("maps.updateHistograms")), QStringList());
        QTRY_COMPARE(paneLog().of(QStringLiteral("maps.updateHistograms")),
                     QStringList{QStringLiteral("maps.updateHistograms()")});
        QVERIFY(!bottom->isCollapsed());
        // The pane must come back with a usable height, not merely lose its collapsed flag.
        QVERIFY(bottom->viewController()->view()->height() >= WorkspaceController::bottomMinimumThickness);
        fixture.workspace->validateMenuItem(item);
        QCOMPARE(menuItem::title(item), QStringLiteral("Hide Map Editor"));

        // The right pane with the maps visible refreshes them.
        paneLog().take();
        fixture.send("toggleRightSplitViewItem:");
        QVERIFY(UserDefaults::standard().boolValue(WorkspaceController::hideRightSplitItemKey));
        // The log was emptied just before the command, so the count of one belongs to this toggle
        // alone.
        QTRY_COMPARE(paneLog().of(QStringLiteral("maps.updateHistograms")).size(), 1);
    }

    void theBottomToggleWithoutAMapCollectionStoresFalse() {
        // Has to be registered before the fixture is built, because the workspace takes its panes
        // from what is installed at that time.
        installFake<FakeMapCollection>(MapCollectionPane::storyboardScene, false);
        Fixture fixture;
        // Starts from true, so the false read at the end must have been written by the call and
        // cannot be the value of a key that was removed.
        UserDefaults::standard().setBool(WorkspaceController::hideBottomSplitItemKey, true);
        // A null item stands for the missing pane. The call must cope with it and still write the
        // key.
        fixture.workspace->toggleSplitViewItem(nullptr, WorkspaceController::hideBottomSplitItemKey);
        QVERIFY(!UserDefaults::standard().boolValue(WorkspaceController::hideBottomSplitItemKey));
    }

    // Tests the order in which a reset looks for a transform: the stored one when it is complete,
    // otherwise the view's initial one, otherwise the default.
    void theCameraResetsToTheStoredTransformOnlyWhenItHasSixteenNumbers() {
        struct Case {
            std::optional<std::string> stored;
            std::optional<platform::scene::Transform> initial;
            QString expected;
        };
        // A scaling by 2, chosen to differ from the stored transform, so the log shows which of
        // the two was used.
        const auto initial = platform::scene::transformMatrix("2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1");
        const QString initialText = QString::fromStdString(platform::scene::transformString(*initial));
        // The text is made by parsing and printing again, since the log holds the printed form of
        // a transform and that need not match the text that was stored.
        const QString storedText =
            QString::fromStdString(platform::scene::transformString(*platform::scene::transformMatrix(sixteen)));
        // The first row has both transforms and the stored one wins. The next rows replace it with
        // fifteen numbers, five numbers, a word and nothing, which all fall back to the initial
        // one. In the last row there is no initial transform either, so the reset goes to the
        // default.
        const Case cases[] = {
            {sixteen, initial, storedText},       {fifteen, initial, initialText},
            {"1 0 0 1 45", initial, initialText}, {"nothing", initial, initialText},
            {std::nullopt, initial, initialText}, {fifteen, std::nullopt, QStringLiteral("default")},
        };
        for (const Case& c : cases) {
            Fixture fixture;
            fixture.scene()->initial = c.initial;
            if (c.stored) {
                // This is a copy. The setting reaches the document when the copy is handed back
                // with setConfiguration.
                auto configuration = fixture.document->configuration();
                configuration.setSetting(surfkit::PBRProperty::withString(*c.stored),
                                         surfkit::PBRConfigurationSetting::SettingKey::cameraTransform);
                fixture.document->setConfiguration(configuration);
            }
            fixture.send("resetScene:");
            // The whole log is compared, so a second reset or a call to another pane would fail
            // too. Taking the log also empties it for the next case.
            QCOMPARE(paneLog().take(), QStringList{QStringLiteral("scene.resetCamera(%1, 0.75)").arg(c.expected)});
        }
        Fixture fixture;
        fixture.send("resetSceneToDefault:");
        QCOMPARE(paneLog().take(), QStringList{QStringLiteral("scene.resetCamera(default, 0.75)")});
    }

    // A reset goes back to a state kept in the material cache. The first half runs the command
    // without such a state and expects silence; the second half puts one in and expects the map
    // pane to be reloaded.
    void resettingAMaterialNeedsItsCachedState() {
        Fixture fixture;
        const auto node = makeNode("Box", {"Brick"});
        const auto material = node->geometry()->materials().front();
        fixture.workspace->setMaterials(WorkspaceController::MaterialList{material});
        paneLog().take();
        fixture.send("resetMaterial:");
        // Drained before the check, because a reset would reach the panes through the main queue
        // and an undrained log would be empty in any case.
        platform::foundation::MainQueue::drain();
        QCOMPARE(paneLog().take(), QStringList());

        // Called for its effect and not for its result: from here on the cache has a state for
        // this material under the document's key, which enables the menu item.
        surfkit::MaterialCache::shared().configuration(material, fixture.document->materialKey(std::nullopt), nullptr);
        QAction* item = makeItem(fixture.workspace, "resetMaterial:");
        QVERIFY(fixture.workspace->validateMenuItem(item));
        fixture.send("resetMaterial:");
        // Nothing has reached the map pane yet; the command leaves that to the main queue.
        QCOMPARE(paneLog().of(QStringLiteral("maps.")), QStringList());
        platform::foundation::MainQueue::drain();
        // The order is part of the check: the pane is told that it needs a reset before it
        // receives the materials. The other way round it would take the materials in without
        // knowing.
        QCOMPARE(paneLog().of(QStringLiteral("maps.")), (QStringList{QStringLiteral("maps.setNeedsReset(true)"),
                                                                     QStringLiteral("maps.setMaterials([Brick])")}));
        // The cache is shared by the process, so the entry is removed to keep it from later tests.
        surfkit::MaterialCache::shared().remove(material);
    }

    void eachMapToggleFlipsItsOwnItem() {
        Fixture fixture;
        // Runs over the program's own table of toggles, so a new row is tested without a change
        // here. Comparing the full log proves that a command flips its own map and no other.
        for (const MapToggle& toggle : mapToggles) {
            fixture.send(toggle.selector);
            QCOMPARE(
                paneLog().take(),
                QStringList{
                    QStringLiteral("maps.toggleUse(%1)").arg(QString::fromStdString(surfkit::rawValue(toggle.map)))});
        }
        // The Material menu shows the box of its item.
        fixture.maps()->useBoxes = {{FilterName::roughness, true}};
        // Roughness has a box that is on, while Coat has no box in the pane at all. Both items are
        // enabled, and the missing box reads as unchecked.
        QAction* roughness = makeItem(fixture.workspace, "toggleRoughness:", "Roughness");
        QAction* coat = makeItem(fixture.workspace, "toggleCoat:", "Coat");
        QVERIFY(fixture.workspace->validateMenuItem(roughness));
        QVERIFY(roughness->isChecked());
        QVERIFY(fixture.workspace->validateMenuItem(coat));
        QVERIFY(!coat->isChecked());
    }

    void thePreviewCommandsReachTheMapPane() {
        Fixture fixture;
        paneLog().take();
        for (const char* selector : {"showPreviewWindow:", "editMaskInPreviewWindow:"}) {
            fixture.send(selector);
            // The fake logs the method name, which is the selector without its colon:
            // "showPreviewWindow:" becomes "maps.showPreviewWindow()".
            QCOMPARE(paneLog().of(QStringLiteral("maps.")),
                     QStringList{QStringLiteral("maps.%1()").arg(QString::fromLatin1(selector).chopped(1))});
            paneLog().take();
        }
    }

    // An export command stores its item's identifier, and "exportAsPrevious:" reads that text to
    // find the command to repeat. The test goes through the states of the key in turn: absent, a
    // scene format, the maps, unchanged by a sender without identifier, and unknown.
    void exportsRememberTheirItemAndRepeatTheLastOne() {
        Fixture fixture;
        // Written in another order than the one expected below, where Normal comes before
        // Roughness. Diffuse is off and so must be missing from the list.
        fixture.maps()->useBoxes = {{FilterName::diffuse, false},
                                    {FilterName::roughness, true},
                                    {FilterName::normal, true},
                                    {FilterName::coatRoughness, true}};
        // Before any export there is nothing to repeat.
        fixture.send("exportAsPrevious:");
        QCOMPARE(paneLog().take(), QStringList());

        QAction* collada = makeItem(fixture.workspace, "exportCollada:", "COLLADA…", "dae");
        // The sender is passed along because the identifier to remember is read from it.
        fixture.send("exportCollada:", collada);
        QCOMPARE(UserDefaults::standard().string(AppDelegate::lastExportMenuItemKey),
                 std::optional<std::string>("dae"));
        fixture.send("exportAsPrevious:");
        // Two equal entries: one from the command itself and one from its repetition.
        QCOMPARE(paneLog().take(),
                 (QStringList{QStringLiteral("exportPanel(dae)"), QStringLiteral("exportPanel(dae)")}));

        // The maps item: the used maps in the collection's order.
        QAction* maps = makeItem(fixture.workspace, "exportMaps:", "Maps…", "png");
        fixture.send("exportMaps:", maps);
        fixture.send("exportAsPrevious:");
        // The maps item is remembered as "png", and repeating it asks for the maps panel again,
        // not for a panel of that format.
        const QString used = QStringLiteral("exportMapsPanel([Normal,Roughness,Coat Roughness])");
        QCOMPARE(paneLog().take(), (QStringList{used, used}));

        // A sender without identifier remembers nothing; a text no command stores repeats nothing.
        fixture.send("exportGLTF:");
        // The export was sent without an item, so the earlier "png" stays in place.
        QCOMPARE(UserDefaults::standard().string(AppDelegate::lastExportMenuItemKey),
                 std::optional<std::string>("png"));
        UserDefaults::standard().setString(AppDelegate::lastExportMenuItemKey, "tiff");
        // Drops the entry that the glTF export made, so the empty log below speaks for the
        // repetition alone.
        paneLog().take();
        fixture.send("exportAsPrevious:");
        QCOMPARE(paneLog().take(), QStringList());

        // Every box off: the maps panel with nothing.
        for (auto& box : fixture.maps()->useBoxes)
            box.second = false;
        // With all boxes off the panel is still asked for, with an empty list. The command leaves
        // it to the panel to deal with that.
        fixture.send("exportMaps:");
        QCOMPARE(paneLog().take(), QStringList{QStringLiteral("exportMapsPanel([])")});
    }

    // The export items share one key, and it should work for the format used last. Validation is
    // the moment at which an item keeps or loses it.
    void validationMovesTheKeyToTheExportItemUsedLast() {
        Fixture fixture;
        // Pairs each command with the identifier that the workspace stores for it. The position
        // matters below, where items[4] has to be the COLLADA item.
        const std::pair<const char*, const char*> commands[] = {
            {"exportGLTF:", "gltf"},        {"exportUniversalFormat:", "usdz"}, {"exportScene:", "scn"},
            {"exportObjectFormat:", "obj"}, {"exportCollada:", "dae"},          {"exportC3DMaterial:", "c3dmat"},
            {"exportMaps:", "png"}};
        QList<QAction*> items;
        for (const auto& [selector, identifier] : commands) {
            items << makeItem(fixture.workspace, selector, "", identifier);
            // All items get the same key, so the test sees which of them validation takes it from.
            items.back()->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")));
        }
        // Without a remembered export the keys stay as they are.
        for (QAction* item : items)
            QVERIFY(fixture.workspace->validateMenuItem(item));
        QCOMPARE(items[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
        fixture.send("exportCollada:", items[4]);
        // Every item is validated again, because a call settles the key of the one item it is
        // given.
        for (QAction* item : items)
            QVERIFY(fixture.workspace->validateMenuItem(item));
        for (QAction* item : items)
            QCOMPARE(item->shortcut(), menuItem::identifier(item) == QLatin1String("dae")
                                           ? QKeySequence(QStringLiteral("Ctrl+Shift+E"))
                                           : QKeySequence());
    }

    // Covers both ways to hand the source photo to the desktop. The launcher and revealer are
    // replaced by recorders, so no program starts.
    void theSourcePhotoOpensWithTheChosenApplicationAndIsRevealed() {
        Fixture fixture;
        QList<QStringList> launched;
        WorkspaceController::setLauncher([&launched](const std::filesystem::path& desktop,
                                                     const std::filesystem::path& file) {
            launched << QStringList{QString::fromStdString(desktop.string()), QString::fromStdString(file.string())};
        });
        QStringList revealed;
        WorkspaceController::setRevealer(
            [&revealed](const std::filesystem::path& file) { revealed << QString::fromStdString(file.string()); });
        QAction* viewer = makeItem(fixture.workspace, "openWithTarget:", "Viewer");
        // The item's data names the application by the full path of its desktop file; the title
        // plays no part in the launch.
        viewer->setData(QStringLiteral("/usr/share/applications/viewer.desktop"));
        QAction* finder = makeItem(fixture.workspace, "showImageInFinder:");

        // Without a photo nothing happens, and the reveal is disabled.
        fixture.send("openWithTarget:", viewer);
        fixture.send("showImageInFinder:");
        QVERIFY(!fixture.workspace->validateMenuItem(finder));
        // The sum is zero just when both lists are empty.
        QCOMPARE(launched.size() + revealed.size(), 0);

        auto configuration = fixture.document->configuration();
        // There are two copies to write back: the filters into the configuration and the
        // configuration into the document. Leaving out either step would leave the document
        // without a photo.
        auto filters = configuration.filterConfig();
        filters.imageFile = "/photos/brick.jpg";
        configuration.setFilterConfig(filters);
        fixture.document->setConfiguration(configuration);
        QVERIFY(fixture.workspace->validateMenuItem(finder));
        fixture.send("showImageInFinder:");
        QCOMPARE(revealed, QStringList{QStringLiteral("/photos/brick.jpg")});
        fixture.send("openWithTarget:", viewer);
        QCOMPARE(launched, (QList<QStringList>{{QStringLiteral("/usr/share/applications/viewer.desktop"),
                                                QStringLiteral("/photos/brick.jpg")}}));
        // An item that stands for no application's file does nothing.
        for (const QVariant& data : {QVariant(), QVariant(7), QVariant(QStringLiteral("viewer.desktop"))}) {
            viewer->setData(data);
            fixture.send("openWithTarget:", viewer);
        }
        // Still the single launch from before the loop.
        QCOMPARE(launched.size(), 1);
    }

    // Builds a small desktop in a temporary folder, so the result does not depend on the programs
    // installed on the machine. The photo's extension leads to a type, the type to a desktop
    // entry, and the entry to an item in the submenu.
    void theOpenWithItemCarriesTheApplicationsOfThePhoto() {
        // A desktop of one image viewer.
        QTemporaryDir desktop;
        const QString root = desktop.path();
        QDir().mkpath(root + QStringLiteral("/share/mime"));
        QDir().mkpath(root + QStringLiteral("/share/applications"));
        QFile globs(root + QStringLiteral("/share/mime/globs2"));
        QVERIFY(globs.open(QIODevice::WriteOnly));
        // A line holds weight, type and pattern. It is the link from ".jpg" to image/jpeg, and as
        // the one line in this database it leaves other extensions without a type.
        globs.write("50:image/jpeg:*.jpg\n");
        globs.close();
        QFile entry(root + QStringLiteral("/share/applications/viewer.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // The MimeType line is what offers the viewer for the photo; Name becomes the title of the
        // menu item.
        entry.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=image/jpeg;\n");
        entry.close();
        // All four variables are moved into the temporary folder. One left alone would let the
        // user's own applications or defaults into the menu, and the count of one below would
        // fail. The home, config and etc folders are not created, so the lookup also has to accept
        // missing folders.
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/home")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/share")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/etc")).toLocal8Bit());

        Fixture fixture;
        QList<QStringList> launched;
        WorkspaceController::setLauncher(
            [&launched](const std::filesystem::path& application, const std::filesystem::path& file) {
                // Just the file name is recorded, because the folder in front of it is different
                // in every run.
                launched << QStringList{QString::fromStdString(application.filename().string()),
                                        QString::fromStdString(file.string())};
            });
        QAction* openWith = makeItem(fixture.workspace, "openWith:", "Open With");
        // Without a photo the item is disabled and gets no submenu. Validation is what builds the
        // submenu, so it has to run before the menu is read.
        QVERIFY(!fixture.workspace->validateMenuItem(openWith));
        QVERIFY(!openWith->menu());

        auto configuration = fixture.document->configuration();
        auto filters = configuration.filterConfig();
        filters.imageFile = "/photos/brick.jpg";
        configuration.setFilterConfig(filters);
        fixture.document->setConfiguration(configuration);
        QVERIFY(fixture.workspace->validateMenuItem(openWith));
        QVERIFY(openWith->menu());
        const QList<QAction*> applications = openWith->menu()->actions();
        QCOMPARE(applications.size(), 1);
        QCOMPARE(menuItem::title(applications[0]), QStringLiteral("Viewer"));
        // Triggers the item itself and not a command by selector, which proves that the items
        // built by validation are connected to the launcher.
        applications[0]->trigger();
        QCOMPARE(launched,
                 (QList<QStringList>{{QStringLiteral("viewer.desktop"), QStringLiteral("/photos/brick.jpg")}}));

        // A photo no application opens: the submenu goes.
        filters.imageFile = "/photos/brick.xyz";
        configuration.setFilterConfig(filters);
        fixture.document->setConfiguration(configuration);
        QVERIFY(!fixture.workspace->validateMenuItem(openWith));
        // The submenu of the earlier photo has to be removed; left in place, it would still offer
        // the viewer.
        QVERIFY(!openWith->menu());
        // The environment belongs to the process, and the folder it names is deleted when this
        // slot ends.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            qunsetenv(name);
    }

    // One Copy item serves several panes, so its title and state depend on the focused widget and,
    // in the outline, on the selected rows and the document's selected scene.
    void theCopyTitleFollowsTheFocus() {
        Fixture fixture;
        QWidget* view = fixture.workspace->view();
        view->resize(1200, 800);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // A widget gets the focus just in an active window, and the check below waits for the
        // focus to arrive.
        view->activateWindow();
        QAction* copy = makeItem(view, "copy:", "Copy");
        // Moves the focus, waits for it, validates and then reads the title. Validation writes the
        // title, so the title has to be read after it.
        const auto check = [&](QWidget* focus, const char* title, bool enabled) {
            focus->setFocus(Qt::OtherFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), focus);
            QCOMPARE(fixture.workspace->validateMenuItem(copy), enabled);
            QCOMPARE(menuItem::title(copy), QString::fromLatin1(title));
        };
        QWidget* maps = view->findChild<QWidget*>(QStringLiteral("fake.maps"));
        QWidget* inspector = view->findChild<QWidget*>(QStringLiteral("fake.inspector"));
        check(maps, "Copy Filter Setting", true);
        check(inspector, "Copy", true);
        // The outline: a user scene's row alone copies nothing; one node row with materials copies the material.
        auto user = makeUserScene("Chair.obj");
        // The fake outline reports these objects as its selected rows, so no model or selection in
        // the tree view is needed.
        lastMade<TreeOutline>()->tree.objects = {user};
        check(fixture.outlineView(), "Copy", false);
        lastMade<TreeOutline>()->tree.objects = {makeNode("Seat", {"Leather"})};
        check(fixture.outlineView(), "Copy Material", true);
        // Two node rows give no single material to copy, so the item goes back to the plain title
        // and is disabled.
        lastMade<TreeOutline>()->tree.objects = {makeNode("Seat", {"Leather"}), makeNode("Leg", {"Wood"})};
        check(fixture.outlineView(), "Copy", false);
        fixture.document->setSelectedProjectScene(makeBuiltInScene("Brick", nullptr));
        auto builtIn = makeBuiltInScene("Brick", nullptr);
        fixture.document->setSelectedProjectScene(builtIn);
        // The two node rows are still selected and disabled the item a moment ago. With a built-in
        // scene selected in the document, its material is what is copied.
        check(fixture.outlineView(), "Copy Material", true);
    }

    // What a rename means depends on the row: for a built-in scene it changes the material's name,
    // for a user scene the scene's label, and a node row cannot be renamed. shouldRenameNode is
    // asked with the new text before the edit, didRenameNode is told after it.
    void renamesFollowTheRowKindAndTheCurrentMaterial() {
        auto builtIn = makeBuiltInScene("Brick", nullptr);
        Fixture fixture({builtIn});
        fixture.document->addProject("/scenes/Chair.obj", false);
        // addProject appends, so the new user scene is the last one.
        const auto user = fixture.document->projectScenes().back();
        // As a loaded document has it: its materials follow the live ones.
        auto configuration = fixture.document->configuration();
        configuration.syncMaterials = true;
        fixture.document->setConfiguration(configuration);
        const auto material = makeNode("Box", {"Brick"})->geometry()->materials().front();
        // Makes "Brick" the live material. The variant case below is refused because of this name.
        fixture.workspace->setMaterials(WorkspaceController::MaterialList{material});
        QTreeView* outline = fixture.outlineView();
        // A tree view that the workspace does not own, to test that rows of a foreign outline are
        // turned away.
        QTreeView other;
        OutlineNode sceneRow(OutlineNodeType::scene, QStringLiteral("Brick"), builtIn);
        OutlineNode userRow(OutlineNodeType::scene, QStringLiteral("Chair"), user);
        auto variant = std::make_shared<surfkit::VariantNode>(surfkit::MaterialVariant{}, nullptr, std::nullopt);
        OutlineNode variantRow(OutlineNodeType::variant, QStringLiteral("Red"), variant);
        OutlineNode nodeRow(OutlineNodeType::geometry, QStringLiteral("Box"), makeNode("Box", {}));
        struct Case {
            const char* name;
            QTreeView* view;
            const OutlineNode* row;
            const char* to;
            bool allowed;
        };
        // Sceneries differ in one point at a time. "Blue" is accepted for the variant and "Brick"
        // refused, as that is the material's own name. The same built-in row that may become
        // "Stone" in the project outline may not in another view, and a null view is refused as
        // well.
        const Case cases[] = {
            {"built-in scene to a new name", outline, &sceneRow, "Stone", true},
            {"built-in scene to nothing", outline, &sceneRow, "", false},
            {"user scene", outline, &userRow, "Stool", true},
            {"variant to a new name", outline, &variantRow, "Blue", true},
            {"variant to the material's own name", outline, &variantRow, "Brick", false},
            {"a node row", outline, &nodeRow, "Cube", false},
            {"another outline", &other, &sceneRow, "Stone", false},
            {"no outline view", nullptr, &userRow, "Stool", false},
        };
        for (const Case& c : cases)
            QVERIFY2(fixture.workspace->shouldRenameNode(c.view, *c.row, QString::fromUtf8(c.to)) == c.allowed, c.name);

        // Renaming a built-in scene's row renames the material, not the scene.
        sceneRow.title = QStringLiteral("Stone");
        fixture.workspace->didRenameNode(outline, sceneRow);
        QCOMPARE(fixture.document->configuration().currentMaterialName(), std::optional<std::string>("Stone"));
        // The label of the scene has to stay, or the row would have been treated like a user
        // scene.
        QCOMPARE(builtIn->label(), std::string("Brick"));
        userRow.title = QStringLiteral("Stool");
        fixture.workspace->didRenameNode(outline, userRow);
        QCOMPARE(user->label(), std::string("Stool"));
        fixture.workspace->didRenameNode(&other, userRow);
    }

    // A document must keep at least one built-in scene. The rule applies to the project outline,
    // and it is tested once through canRemoveNodes and once through what removeNodes leaves
    // behind.
    void aLoneBuiltInSceneIsNeverRemovable() {
        auto first = makeBuiltInScene("Brick", nullptr);
        Fixture fixture({first});
        fixture.document->addProject("/scenes/Chair.obj", false);
        const auto user = fixture.document->projectScenes().back();
        QVERIFY(user->isUserScene());
        QTreeView* outline = fixture.outlineView();
        OutlineNode firstRow(OutlineNodeType::scene, QStringLiteral("Brick"), first);
        OutlineNode userRow(OutlineNodeType::scene, QStringLiteral("Chair"), user);
        // A group heading has no object behind it, so there is nothing to remove.
        OutlineNode groupRow(OutlineNodeType::container, QStringLiteral("Project Scenes"));
        QTreeView other;
        QVERIFY(!fixture.workspace->canRemoveNodes(outline, {&firstRow}));
        QVERIFY(!fixture.workspace->canRemoveNodes(outline, {&groupRow}));
        // A mixed selection is allowed because the user scene in it can go. The removal below then
        // takes that one and passes over the last built-in scene.
        QVERIFY(fixture.workspace->canRemoveNodes(outline, {&firstRow, &userRow}));
        // The rule about built-in scenes is not applied to rows of another outline.
        QVERIFY(fixture.workspace->canRemoveNodes(&other, {&firstRow}));
        fixture.workspace->removeNodes(outline, {&firstRow, &userRow});
        QCOMPARE(fixture.document->projectScenes(), std::vector<surfkit::PBRProjectScenePtr>{first});

        // With a second built-in scene either may go.
        auto second = makeBuiltInScene("Stone", nullptr);
        // Puts the first scene back together with a second one, so that removing one still leaves
        // a built-in scene.
        fixture.document->setProjectScenes({first, second});
        QVERIFY(fixture.workspace->canRemoveNodes(outline, {&firstRow}));
        fixture.workspace->removeNodes(outline, {&firstRow});
        QCOMPARE(fixture.document->projectScenes(), std::vector<surfkit::PBRProjectScenePtr>{second});
    }

    void theImportPanelsFilesBecomeScenesPhotosOrBackgrounds() {
        // The kind follows from the extension, whatever its case: "OBJ" counts like "obj".
        // "/p/obj" has no dot and "/p/.png" is a name that starts with one, so neither has an
        // extension and both give none. A TIFF is a picture, but not one of the accepted kinds.
        const std::pair<const char*, WorkspaceController::ImportKind> kinds[] = {
            {"/s/Box.obj", WorkspaceController::ImportKind::scene},
            {"/s/Box.OBJ", WorkspaceController::ImportKind::scene},
            {"/s/Scene.USDZ", WorkspaceController::ImportKind::scene},
            {"/s/a.scn", WorkspaceController::ImportKind::scene},
            {"/s/a.dae", WorkspaceController::ImportKind::scene},
            {"/s/a.usda", WorkspaceController::ImportKind::scene},
            {"/s/a.usdc", WorkspaceController::ImportKind::scene},
            {"/s/a.gltf", WorkspaceController::ImportKind::scene},
            {"/s/a.Glb", WorkspaceController::ImportKind::scene},
            {"/p/IMG.JPG", WorkspaceController::ImportKind::image},
            {"/p/a.jpeg", WorkspaceController::ImportKind::image},
            {"/p/a.png", WorkspaceController::ImportKind::image},
            {"/p/a.tiff", WorkspaceController::ImportKind::none},
            {"/p/a.pbr", WorkspaceController::ImportKind::none},
            {"/p/obj", WorkspaceController::ImportKind::none},
            {"/p/.png", WorkspaceController::ImportKind::none},
        };
        for (const auto& [path, kind] : kinds)
            QVERIFY2(WorkspaceController::importKind(path) == kind, path);

        Fixture fixture;
        fixture.workspace->importChosenFile("/scenes/Scene.USDZ", true);
        QCOMPARE(fixture.document->projectScenes().size(), std::size_t(1));
        // The scene's label is the file name without its extension, with the case kept.
        QCOMPARE(fixture.document->projectScenes().front()->label(), std::string("Scene"));
        fixture.workspace->importChosenFile("/photos/sky.PNG", true);
        // With the flag set, a picture goes to the 3D view as its background.
        QCOMPARE(paneLog().of(QStringLiteral("scene.setBackground")),
                 QStringList{QStringLiteral("scene.setBackgroundImage(sky.PNG)")});
        fixture.workspace->importChosenFile("/photos/notes.txt", false);
        // A file of no known kind is passed over without adding a scene; the count is still the
        // one from the first import.
        QCOMPARE(fixture.document->projectScenes().size(), std::size_t(1));
    }

    // The export list is the application delegate's: a workspace that asked for it once gives none after the
    // delegate has gone (as a toolbar refresh still queued when the program quits finds it).
    void theExportListGoesWithTheApplicationsDelegate() {
        // The smallest driver the delegate can own: the one function to be implemented does
        // nothing.
        struct List : ExportDriver {
            void removeAllExportItems() override {}
        };
        Fixture fixture;
        {
            // Declared in an inner block so that it is destroyed before the fixture. This is the
            // reverse of the usual order and the case under test.
            AppDelegate delegate(nullptr);
            delegate.setExportDriverFactory([] { return std::make_unique<List>(); });
            QVERIFY(fixture.workspace->exportViewController());
            // The workspace hands out the delegate's own object and not a second list.
            QCOMPARE(fixture.workspace->exportViewController(), delegate.exportViewController());
        }
        // The workspace has returned the list once already. A pointer remembered from then would
        // now be dangling, so it has to notice that the delegate is gone.
        QCOMPARE(fixture.workspace->exportViewController(), nullptr);
    }

    void aFinishedExportNotifiesWithSound() {
        // Built before the fixture and so destroyed after it: the delegate is there as long as the
        // workspace is.
        AppDelegate delegate(nullptr);
        auto notifier = std::make_shared<RecordingNotifier>();
        delegate.setUserNotifier(notifier);
        Fixture fixture;
        fixture.workspace->exportDidFinish("/exports/Brick.glb");
        // exportDidFinish just queues the notification. It appears once the main queue has run.
        QVERIFY(notifier->added.isEmpty());
        platform::foundation::MainQueue::drain();
        // The count is checked first, so that a missing notification fails here and the index
        // below stays in range.
        QCOMPARE(notifier->added.size(), 1);
        QCOMPARE(notifier->added[0].title, QStringLiteral("Export finished"));
        QCOMPARE(notifier->added[0].body, QStringLiteral("/exports/Brick.glb"));
        QVERIFY(notifier->added[0].sound);
    }
};

SURFKIT_UI_TEST_MAIN(WorkspaceCommandsTests)
#include "WorkspaceCommandsTests.moc"
