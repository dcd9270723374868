// The workspace itself, against recording panes: how the document reaches the panes and leaves them (in order, with
// selections suppressed), values that are no document, absent panes, the panes collapsed from the user defaults, the
// left tab and search commands, the watermark switch of every window, the window's close during a map edit, and the
// order of the teardown.
#include <QSplitter>
#include <QStackedWidget>

#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using platform::foundation::UserDefaults;

namespace {

// One workspace with its view loaded; the log marks what happens while it suppresses selections.
struct Fixture {
    // Sole owner of the workspace. The raw pointer below only borrows it and dangles as soon as
    // this is reset.
    surfkit::ui::ViewControllerPtr owner;
    TestWorkspace* workspace = nullptr;

    // Loading the view comes before the log gets its hook, so whatever the panes record while they
    // are being wired carries no star.
    Fixture() {
        owner.reset(new TestWorkspace);
        workspace = static_cast<TestWorkspace*>(owner.get());
        workspace->view();
        paneLog().suppressed = [w = workspace] { return w->supressSelection(); };
    }
    // The order matters: the hook captures the raw workspace pointer, so it goes before the
    // workspace is deleted, because the panes may still log during deletion. The last take() drops
    // those entries so that they don't leak into the next test.
    ~Fixture() {
        paneLog().suppressed = nullptr;
        owner.reset();
        paneLog().take();
    }
    FakeProjectOutline* outline() const { return lastMade<FakeProjectOutline>(); }
};

// Gives entries the form the log uses while selections are suppressed: "maps.x()" becomes
// "maps.x()*". The list is taken by value, so the caller's copy stays as it was.
QStringList marked(QStringList entries) {
    for (QString& entry : entries)
        entry += QLatin1Char('*');
    return entries;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus _data supplies its
// rows. The tests share one pane log and one set of user defaults, so each relies on init() and on
// the fixture to start from a known state.
class WorkspaceControllerTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row. It puts the full set of
    // panes back after a test that installed none, and removes the keys that other tests leave
    // set; a leftover hide key would start the next workspace with a collapsed pane.
    void init() {
        installPanes();
        paneLog().take();
        for (const char* key : {WorkspaceController::hideLeftSplitItemKey, WorkspaceController::hideBottomSplitItemKey,
                                WorkspaceController::hideRightSplitItemKey, WorkspaceController::showWatermarkKey})
            UserDefaults::standard().removeObject(key);
    }

    void theViewWiresThePreviewAndTheMapCollectionToTheWorkspace() {
        Fixture fixture;
        // The log isn't emptied after the fixture is built, because the calls made while the view
        // loads are the very thing under test. No document is involved yet.
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("maps.setDelegate(workspace)"),
                                                QStringLiteral("scene.setDelegate(workspace)"),
                                                QStringLiteral("maps.setSceneViewController(scene)")}));
        // The log only names the delegate; this compares the actual address. The cast is needed
        // because QCOMPARE wants both sides to have the same type.
        QCOMPARE(lastMade<FakeMapCollection>()->delegate, static_cast<SceneViewDelegate*>(fixture.workspace));
        // The panes' size limits.
        QCOMPARE(fixture.workspace->leftSplitViewItem()->minimumThickness(), 260);
        QCOMPARE(fixture.workspace->leftSplitViewItem()->maximumThickness(), 500);
        QCOMPARE(fixture.workspace->rightSplitViewItem()->minimumThickness(), 300);
        QCOMPARE(fixture.workspace->bottomSplitViewItem()->minimumThickness(), 172);
        QCOMPARE(fixture.workspace->bottomSplitViewItem()->maximumThickness(), 500);
    }

    void theDocumentReachesThePanesInOrderAndLeavesThemSo() {
        Fixture fixture;
        paneLog().take();
        // Two scenes, one built in and one of the user's, which agrees with the 2 in the last
        // entry expected below.
        auto document = makeDocument({makeBuiltInScene("Brick", nullptr), makeUserScene("Room.obj")});
        fixture.workspace->setRepresentedObject(document);
        // The left split hands the document to the tabs, which give it to both outlines; then the workspace gives
        // it to the project outline itself. The inspector follows the selection instead.
        QCOMPARE(paneLog().take(), marked({QStringLiteral("scene.setRepresentedObject(document)"),
                                           QStringLiteral("maps.setRepresentedObject(document)"),
                                           QStringLiteral("outline.setRepresentedObject(document)"),
                                           QStringLiteral("library.setRepresentedObject(document)"),
                                           QStringLiteral("outline.setRepresentedObject(document)"),
                                           QStringLiteral("outline.setDelegate(workspace)"),
                                           QStringLiteral("list.setRepresentedObject(document)"),
                                           QStringLiteral("outline.insertProjectScenes(2)")}));
        // Every entry above is starred, yet suppression is off again here: it covers the handover
        // and ends before setRepresentedObject() returns.
        QVERIFY(!fixture.workspace->supressSelection());
        QCOMPARE(fixture.outline()->delegate, static_cast<NodeViewControllerDelegate*>(fixture.workspace));
        QCOMPARE(fixture.workspace->document(), std::static_pointer_cast<surfkit::PBRDocument>(document));

        fixture.workspace->setRepresentedObject(surfkit::ui::RepresentedObject());
        // Clearing is not a mirror image of the arrival: the project outline hears of it once
        // instead of twice, and loses its delegate straight after, before the library outline is
        // emptied.
        QCOMPARE(paneLog().take(), marked({QStringLiteral("scene.setRepresentedObject(nothing)"),
                                           QStringLiteral("maps.setRepresentedObject(nothing)"),
                                           QStringLiteral("outline.setRepresentedObject(nothing)"),
                                           QStringLiteral("outline.setDelegate(none)"),
                                           QStringLiteral("library.setRepresentedObject(nothing)"),
                                           QStringLiteral("list.setRepresentedObject(nothing)")}));
        // Suppressed until the next document arrives.
        QVERIFY(fixture.workspace->supressSelection());
        QVERIFY(!fixture.workspace->document());
        // The same document must be accepted again after a clear, and its arrival has to lift the
        // suppression that the clear left on.
        fixture.workspace->setRepresentedObject(document);
        QVERIFY(!fixture.workspace->supressSelection());
    }

    void aValueThatIsNoApplicationDocumentChangesNothing() {
        Fixture fixture;
        auto document = makeDocument();
        fixture.workspace->setRepresentedObject(document);
        paneLog().take();
        fixture.workspace->setRepresentedObject(QStringLiteral("Brick"));
        // A harder case than the string: PBRDocument is the base type of the application's
        // document, so a check against the base alone would let this value through and replace the
        // current document.
        fixture.workspace->setRepresentedObject(std::make_shared<surfkit::PBRDocument>());
        // The panes aren't even emptied. A value of the wrong kind is ignored, unlike the empty
        // represented object, which clears them.
        QVERIFY(paneLog().entries.isEmpty());
        QCOMPARE(fixture.workspace->document(), std::static_pointer_cast<surfkit::PBRDocument>(document));
    }

    void absentPanesAreEmptyDisabledPlacesThatEveryStepSkips() {
        // Has to come before the fixture, whose constructor already loads the view. Six flags are
        // off, and the six controller getters below all give null.
        installPanes(false, false, false, false, false, false);
        Fixture fixture;
        QVERIFY(!fixture.workspace->sceneViewController());
        QVERIFY(!fixture.workspace->filterViewController());
        QVERIFY(!fixture.workspace->materialViewController());
        QVERIFY(!fixture.workspace->nodeViewController());
        QVERIFY(!fixture.workspace->libraryViewController());
        QVERIFY(!fixture.workspace->materialListViewController());
        QVERIFY(!fixture.workspace->sceneView());
        auto* scenePlace =
            fixture.workspace->view()->findChild<QWidget*>(QStringLiteral("EmptyPane.SceneViewController"));
        QVERIFY(scenePlace && !scenePlace->isEnabled());
        auto document = makeDocument({makeBuiltInScene("Brick", makeNode("Box", {"Brick"}))});
        // From here on, each call would normally reach at least one pane. The test passes if none
        // of them trips over a null controller and the log stays empty to the end.
        fixture.workspace->setRepresentedObject(document);
        fixture.workspace->setMaterials(WorkspaceController::MaterialList{});
        fixture.workspace->searchAction(QStringLiteral("abc"));
        fixture.workspace->showLeftTab(1);
        fixture.workspace->willCloseWindow();
        fixture.workspace->setRepresentedObject(surfkit::ui::RepresentedObject());
        QVERIFY(paneLog().entries.isEmpty());
    }

    void thePanesStartCollapsedAsTheDefaultsSay_data() {
        QTest::addColumn<QStringList>("keys");
        // With no key stored at all, every pane must start open.
        QTest::newRow("no key") << QStringList();
        QTest::newRow("left") << QStringList{WorkspaceController::hideLeftSplitItemKey};
        QTest::newRow("map collection") << QStringList{WorkspaceController::hideBottomSplitItemKey};
        QTest::newRow("inspector") << QStringList{WorkspaceController::hideRightSplitItemKey};
        QTest::newRow("all three") << QStringList{WorkspaceController::hideLeftSplitItemKey,
                                                  WorkspaceController::hideBottomSplitItemKey,
                                                  WorkspaceController::hideRightSplitItemKey};
    }
    void thePanesStartCollapsedAsTheDefaultsSay() {
        QFETCH(QStringList, keys);
        // The defaults are written before the fixture exists because the collapsed state is
        // applied as the workspace is set up.
        for (const QString& key : keys)
            UserDefaults::standard().setBool(key.toStdString(), true);
        Fixture fixture;
        // Each pane is compared with the presence of its own key, so a row with one key also
        // proves that the other two panes stay open. Two keys mixed up in the workspace would fail
        // here.
        QCOMPARE(fixture.workspace->leftSplitViewItem()->isCollapsed(),
                 keys.contains(WorkspaceController::hideLeftSplitItemKey));
        QCOMPARE(fixture.workspace->bottomSplitViewItem()->isCollapsed(),
                 keys.contains(WorkspaceController::hideBottomSplitItemKey));
        QCOMPARE(fixture.workspace->rightSplitViewItem()->isCollapsed(),
                 keys.contains(WorkspaceController::hideRightSplitItemKey));
        QVERIFY(!fixture.workspace->centerSplitViewItem()->isCollapsed());
    }

    void aSearchReachesTheOutlineOnShowAndOpensTheLeftPaneFromThreeBytes_data() {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("opened");
        // Below the threshold a collapsed pane stays closed and the search is dropped: no outline
        // hears of it.
        QTest::newRow("collapsed, two letters") << true << 0 << QStringLiteral("ab") << QStringList() << false;
        // Opening the pane makes the map collection update its histograms first; only then does
        // the search reach the outline.
        QTest::newRow("collapsed, three letters")
            << true << 0 << QStringLiteral("abc")
            << QStringList{QStringLiteral("maps.updateHistograms()"), QStringLiteral("outline.searchAction(abc)")}
            << true;
        // The length is counted in UTF-8 bytes, not characters: the euro sign is one character but
        // three bytes, so it opens the pane just as "abc" does.
        QTest::newRow("collapsed, one character of three bytes")
            << true << 0 << QStringLiteral("€")
            << QStringList{QStringLiteral("maps.updateHistograms()"), QStringLiteral("outline.searchAction(€)")}
            << true;
        // The threshold only guards the opening. With the pane already open, two letters are
        // passed on, and no histogram update is logged.
        QTest::newRow("open, two letters")
            << false << 0 << QStringLiteral("ab") << QStringList{QStringLiteral("outline.searchAction(ab)")} << false;
        // Only the outline of the selected tab is searched: index 1 is the library, index 0 the
        // project outline.
        QTest::newRow("library tab") << false << 1 << QStringLiteral("oak")
                                     << QStringList{QStringLiteral("library.searchAction(oak)")} << false;
    }
    void aSearchReachesTheOutlineOnShowAndOpensTheLeftPaneFromThreeBytes() {
        QFETCH(bool, collapsed);
        QFETCH(int, tab);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(bool, opened);
        UserDefaults::standard().setBool(WorkspaceController::hideLeftSplitItemKey, collapsed);
        Fixture fixture;
        fixture.workspace->leftViewController()->tabView()->setCurrentIndex(tab);
        // Drops anything logged by loading the view or switching the tab, leaving only the effects
        // of the search.
        paneLog().take();
        fixture.workspace->searchAction(text);
        QCOMPARE(paneLog().take(), expected);
        // Collapsed only if it started so and the search didn't open it: true and not true gives
        // false for "abc", true and not false gives true for "ab".
        QCOMPARE(fixture.workspace->leftSplitViewItem()->isCollapsed(), collapsed && !opened);
        // Opening the pane must also update the stored default, or the next workspace would start
        // with it collapsed again.
        if (opened) QVERIFY(!UserDefaults::standard().boolValue(WorkspaceController::hideLeftSplitItemKey));
    }

    void showingALeftTabOpensThePaneAndFocusesItsOutline() {
        // Starts collapsed so that showLeftTab() has something to open.
        UserDefaults::standard().setBool(WorkspaceController::hideLeftSplitItemKey, true);
        Fixture fixture;
        fixture.workspace->view()->show();
        fixture.workspace->showLeftTab(1);
        QVERIFY(!fixture.workspace->leftSplitViewItem()->isCollapsed());
        QVERIFY(fixture.workspace->leftViewController()->isLibraryTabSelected());
        // QWidget::focusWidget() gives the child that last took focus within this window, so the
        // check doesn't depend on the window being active on the desktop.
        QCOMPARE(fixture.workspace->view()->focusWidget(), lastMade<FakeLibraryOutline>()->outlineView());
        fixture.workspace->showLeftTab(0);
        QVERIFY(fixture.workspace->leftViewController()->isScenesTabSelected());
        QCOMPARE(fixture.workspace->view()->focusWidget(), fixture.outline()->outlineView());
    }

    void theWatermarkSwitchResetsTheFilterSetOfEveryWindow() {
        Fixture first;
        Fixture second;
        // Each window gets its own document, so a switch that reached only one workspace would
        // leave the other's filter set untouched and fail.
        std::vector<std::shared_ptr<Document>> documents{makeDocument(), makeDocument({}, "Oak")};
        Fixture* fixtures[] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            auto& document = documents[std::size_t(i)];
            document->setFilterSet(std::make_shared<surfkit::FilterSet>(document, document, nullptr));
            // Gives the reset something to clear. Without a variant set here, the later check that
            // it is gone would pass even if nothing had happened.
            document->filterSet()->setCurrentVariant(std::string("Before"));
            fixtures[i]->workspace->setRepresentedObject(document);
        }
        // Another key changes nothing.
        UserDefaults::standard().setBool(WorkspaceController::hideLeftSplitItemKey, true);
        QVERIFY(documents[0]->filterSet()->currentVariant());

        UserDefaults::standard().setBool(WorkspaceController::showWatermarkKey, true);
        // The event loop isn't run between the write and these checks, so every workspace must
        // have reacted by the time setBool() returns.
        for (const auto& document : documents) {
            QVERIFY(document->watermark());
            QVERIFY(!document->filterSet()->currentVariant());
            QVERIFY(document->filterSet()->needsReset());
        }
        UserDefaults::standard().setBool(WorkspaceController::showWatermarkKey, false);
        QVERIFY(!documents[1]->watermark());
    }

    void aCloseDuringAMapEditClosesNothing_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("editingMask");
        QTest::addColumn<QStringList>("expected");
        // The popover closes before the shared previews. Neither entry is starred, since a new
        // workspace doesn't suppress selections before its first document.
        const QStringList closes{QStringLiteral("maps.closePopover()"), QStringLiteral("maps.closeSharedPreviews()")};
        QTest::newRow("no edit") << false << false << closes;
        // Either flag alone is enough to hold back both calls.
        QTest::newRow("editing the map") << true << false << QStringList();
        QTest::newRow("editing its mask") << false << true << QStringList();
    }
    void aCloseDuringAMapEditClosesNothing() {
        QFETCH(bool, editing);
        QFETCH(bool, editingMask);
        QFETCH(QStringList, expected);
        Fixture fixture;
        lastMade<FakeMapCollection>()->editing = editing;
        lastMade<FakeMapCollection>()->editingMask = editingMask;
        paneLog().take();
        fixture.workspace->willCloseWindow();
        QCOMPARE(paneLog().take(), expected);
    }

    void theTeardownEmptiesTheMaterialsThenClearsThenLetsTheMapCollectionGo() {
        Fixture fixture;
        fixture.workspace->setRepresentedObject(makeDocument());
        fixture.workspace->setMaterials(WorkspaceController::MaterialList{});
        paneLog().take();
        paneLog().suppressed = [w = fixture.workspace] { return w->supressSelection(); };
        // The panes hear of it in this order; after it, each controller's base lets its view go with nothing shown.
        const QStringList teardown{
            QStringLiteral("maps.setMaterials(nothing)"),
            QStringLiteral("inspector.setRepresentedObject(nothing)"),
            QStringLiteral("scene.setRepresentedObject(nothing)*"),
            QStringLiteral("maps.setRepresentedObject(nothing)*"),
            QStringLiteral("outline.setRepresentedObject(nothing)*"),
            QStringLiteral("outline.setDelegate(none)*"),
            QStringLiteral("library.setRepresentedObject(nothing)*"),
            QStringLiteral("list.setRepresentedObject(nothing)*"),
            QStringLiteral("outline.setRepresentedObject(nothing)*"),
            QStringLiteral("library.setRepresentedObject(nothing)*"),
            QStringLiteral("maps.clearMaterialContents()*"),
            QStringLiteral("maps.setDelegate(none)*"),
            QStringLiteral("maps.setRepresentedObject(nothing)*"),
            QStringLiteral("maps.setSceneViewController(none)*"),
            QStringLiteral("scene.setDelegate(none)*"),
        };
        // The first two entries are unstarred because suppression only begins when the document is
        // cleared. The next six repeat the sequence of an ordinary clear. The last ones undo the
        // wiring made when the view loaded: both delegates and the map collection's link to the
        // scene controller.
        fixture.workspace->prepareForDestruction();
        // Only the first 15 entries are compared, as the base controllers may log more after them.
        // If fewer were logged, mid() returns a shorter list and the comparison fails.
        QCOMPARE(paneLog().entries.mid(0, teardown.size()), teardown);
        // Nothing of the workspace runs again when it is deleted.
        paneLog().suppressed = nullptr;
        paneLog().take();
        // The workspace pointer dangles from here on. The fixture's destructor resets the owner a
        // second time, which does nothing on an empty pointer.
        fixture.owner.reset();
        // Deletion may still empty panes, but a delegate, material or scene controller call here
        // would mean that teardown work is being done twice. An empty log passes too.
        for (const QString& entry : paneLog().take())
            QVERIFY2(entry.endsWith(QLatin1String("setRepresentedObject(nothing)")), qPrintable(entry));
    }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// after it for the test slots to be found and linked.
SURFKIT_UI_TEST_MAIN(WorkspaceControllerTests)
#include "WorkspaceControllerTests.moc"
