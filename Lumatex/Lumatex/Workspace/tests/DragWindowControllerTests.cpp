// The document window's toolbar on a window with a workspace of stand-in panes: what each item shows for the
// panes' state, the off states without panes, the split switches driven by clicks, the texture size pop-up, the
// progress item and the export list it mirrors in every window, which close stores the window frame, and the items'
// menu forms with the display modes that show them.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/ExportDriver.h"
#include "Lumatex/Lumatex/App/RectText.h"
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/ToolbarProgressView.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using platform::foundation::UserDefaults;
namespace id = toolbarItem;

namespace {

QString latin(const char* text) {
    return QString::fromLatin1(text);
}

// The application's export list as the toolbar sees it: a job count and one popover, shown below one anchor.
struct FakeExportList : ExportDriver {
    int jobs = 0;
    bool shown = false;
    bool pinned = false;
    QWidget* anchor = nullptr;
    void removeAllExportItems() override { jobs = 0; }
    int exportJobCount() const override { return jobs; }
    bool hasExportPopover() const override { return shown; }
    // A closed list does not count as pinned, whatever the flag holds.
    bool exportPopoverPinned() const override { return shown && pinned; }
    void showExportPopover(QWidget* at) override {
        shown = pinned = true;
        anchor = at;
    }
    // An open list closes whatever anchor is passed. One toggle therefore cannot move the list
    // from one window to another, which the export test below expects of a click in the other
    // window.
    void toggleExportPopover(QWidget* at) override {
        if (!shown)
            showExportPopover(at);
        else
            closeExportPopover();
    }
    void closeExportPopover() override {
        shown = pinned = false;
        anchor = nullptr;
    }
};

// A 3D pane with a geometry menu whose entries name their command only, and that carries out the commands the
// workspace sends on.
struct CommandingSceneView : FakeSceneView, surfkit::ui::CommandTarget {
    // Both entries share one selector, so only the title set through menuItem tells them apart
    // when the command arrives.
    void populateGeometryMenu(QMenu* target) override {
        for (const char* name : {"Box", "Sphere"}) {
            QAction* entry = target->addAction(QString());
            surfkit::ui::menuItem::setTitle(entry, QString::fromLatin1(name));
            surfkit::ui::menuItem::setSelector(entry, QStringLiteral("sceneMenuAction:"));
        }
    }
    // Accepts every selector, so whatever command is sent on to this pane ends up in the log
    // through performCommand.
    bool respondsToCommand(const QString&) const override { return true; }
    void performCommand(const QString& selector, QAction* sender) override {
        // The log line is the selector, a space and the sender's title, as in "sceneMenuAction:
        // Sphere". Without a sender the title is empty and the space stays.
        record(selector + QLatin1Char(' ') + (sender ? surfkit::ui::menuItem::title(sender) : QString()));
    }
};

// A form as "title | entry selector | ..." ("*" after a checked entry), or "title -> selector" for a form that is a
// command itself; "none" without a form. Every entry must have no key equivalent.
QString describe(const QAction* form) {
    namespace menuItem = surfkit::ui::menuItem;
    if (!form) return QStringLiteral("none");
    QString text = menuItem::title(form);
    // The expected texts below contain no "[key]", so a shortcut on a form or on an entry makes
    // the comparison fail.
    if (!form->shortcut().isEmpty()) text += QStringLiteral(" [key]");
    // The submenu is looked at first: a form that has one is described by its entries, and its own
    // selector is left out.
    if (QMenu* menu = form->menu()) {
        for (const QAction* entry : menu->actions()) {
            // Separators are left out of the text but still count in menu->actions(), so an index
            // into the menu can differ from a position in this description.
            if (entry->isSeparator()) continue;
            text += QStringLiteral(" | ") + menuItem::title(entry) + QLatin1Char(' ') + menuItem::selector(entry);
            if (entry->isChecked()) text += QLatin1Char('*');
            if (!entry->shortcut().isEmpty()) text += QStringLiteral(" [key]");
        }
    } else if (!menuItem::selector(form).isEmpty()) {
        text += QStringLiteral(" -> ") + menuItem::selector(form);
    }
    return text;
}

// Drains the main queue after posting, so work that the observers put off is done before the
// caller checks the result.
void post(const char* name) {
    platform::foundation::NotificationCenter::defaultCenter().post(name);
    platform::foundation::MainQueue::drain();
}

struct Window {
    // Owns the workspace; the pointer below only gives access to it by its own type and is invalid
    // once owner is reset.
    surfkit::ui::ViewControllerPtr owner;
    TestWorkspace* workspace = nullptr;
    std::shared_ptr<Document> document;
    DragWindow window;
    DragWindowController* toolbar = nullptr;

    explicit Window(bool withWorkspace = true) {
        if (withWorkspace) {
            owner.reset(new TestWorkspace);
            workspace = static_cast<TestWorkspace*>(owner.get());
            window.setCentralWidget(workspace->view());
            document = makeDocument();
            // The document has its filter set before the workspace receives it. The texture size
            // test later reads the chosen size back from this same filter set.
            document->setFilterSet(std::make_shared<surfkit::FilterSet>(document, document, nullptr));
            workspace->setRepresentedObject(document);
        }
        // Installed last, when the workspace already has its document and panes. The window then
        // hands out the controller, which is why toolbar is a plain pointer.
        DragWindowController::install(&window, workspace);
        toolbar = static_cast<DragWindowController*>(window.toolbarController());
        window.resize(1300, 800);
    }
    // The order matters. A main window deletes its central widget, so the workspace's view is
    // taken out first and the workspace is destroyed after that, while the window still exists.
    // The log is emptied at the end, so entries written during the teardown do not reach the next
    // check.
    ~Window() {
        window.takeCentralWidget();
        owner.reset();
        paneLog().take();
    }
    // Updates the toolbar and runs what that queued, so the images, states and menu forms can be
    // read right after the call.
    void refresh() {
        toolbar->updateToolbar();
        platform::foundation::MainQueue::drain();
    }
    // The image names of segments 0 to count - 1, in order, so that one comparison covers a whole
    // item.
    QStringList images(const char* identifier, int count) const {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << toolbar->imageName(latin(identifier), i);
        return names;
    }
};

} // namespace

class DragWindowControllerTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        installPanes();
        paneLog().take();
        for (const char* key : {WorkspaceController::hideLeftSplitItemKey, WorkspaceController::hideBottomSplitItemKey,
                                WorkspaceController::hideRightSplitItemKey, WorkspaceController::disableTesselationKey,
                                displayScaleSizeKey, DragWindow::mainWindowFrameKey})
            UserDefaults::standard().removeObject(key);
    }

    // With a null workspace the toolbar has no pane to ask, and the items must still come out in a
    // defined state.
    void withoutPanesEveryItemIsOff() {
        Window w(false);
        w.refresh();
        QCOMPARE(w.images(id::hdr, 3), (QStringList{"HDRCameraOff", "HDRBackgroundOff", "GridOff"}));
        QCOMPARE(w.images(id::leftSidebar, 2), (QStringList{"Projects", "Library"}));
        auto* tessellation = w.toolbar->segmented(latin(id::tessellation));
        QCOMPARE(w.toolbar->imageName(latin(id::tessellation)), QStringLiteral("TesselationOff"));
        // Segment 0 is the tessellation switch; segments 1 to 3 are the levels, which cannot be
        // chosen without a scene.
        for (int i = 1; i < 4; ++i)
            QVERIFY(!tessellation->isEnabled(i));
        QVERIFY(!w.toolbar->segmented(latin(id::hdr))->isEnabled(0));
        QVERIFY(!w.toolbar->segmented(latin(id::preview))->isEnabled(1));
        QCOMPARE(w.toolbar->imageName(latin(id::preview), 1), QStringLiteral("EditOff"));
        QCOMPARE(w.toolbar->imageName(QStringLiteral("ToolbarPlayStopItem")), QStringLiteral("NSTouchBarPlayTemplate"));
        QVERIFY(w.toolbar->geometryButton()->menu()->isEmpty());
        QCOMPARE(w.toolbar->scaleButton()->toolTip(), QStringLiteral("Texture Size"));
        QVERIFY(w.toolbar->progressView()->button()->isHidden());
        // Clicks with nothing to drive change nothing and do not crash.
        QTest::mouseClick(w.toolbar->segmented(latin(id::sidebar))->segmentButton(0), Qt::LeftButton);
        // Runs what the click may have queued while the window still exists, so that a failure
        // there belongs to this test.
        platform::foundation::MainQueue::drain();
    }

    void theItemsFollowThePanes() {
        Window w;
        FakeSceneView* scene = lastMade<FakeSceneView>();
        scene->state.usesHDRCamera = true;
        scene->state.hasFullRenderer = true;
        scene->state.gridIsVisible = true;
        scene->state.defaultTesselation = 2;
        lastMade<FakeMapCollection>()->selectedDiffuse = true;
        w.refresh();
        QCOMPARE(w.images(id::hdr, 3), (QStringList{"HDRCameraOn", "HDRBackgroundOn", "GridOn"}));
        QVERIFY(w.toolbar->segmented(latin(id::hdr))->isEnabled(0));
        // Level 2 is the low one: the switch is on, the images of levels 0 and 1 end in "Off", and
        // only the last segment shows its level as chosen.
        QCOMPARE(w.images(id::tessellation, 4),
                 (QStringList{"TesselationOn", "TesselationHighOff", "TesselationNormalOff", "TesselationLow"}));
        QVERIFY(w.toolbar->segmented(latin(id::preview))->isEnabled(1));
        QCOMPARE(w.images(id::leftSidebar, 2), (QStringList{"ProjectsOn", "Library"}));
        QCOMPARE(w.images(id::sidebar, 3), (QStringList{"LeftSplitOn", "BottomSplitOn", "RightSplitOn"}));

        // A map item newly selected refreshes the preview item at once: a map with neither crop nor mask disables
        // its edit segment, the Diffuse map enables it again.
        auto* maps = lastMade<FakeMapCollection>();
        maps->selectedDiffuse = false;
        // There is neither a refresh nor a drained queue between the post and the check, so the
        // segment has to change while the notification is being delivered.
        platform::foundation::NotificationCenter::defaultCenter().post(MapCollectionPane::selectItemNotification, maps);
        QVERIFY(!w.toolbar->segmented(latin(id::preview))->isEnabled(1));
        maps->selectedDiffuse = true;
        platform::foundation::NotificationCenter::defaultCenter().post(MapCollectionPane::selectItemNotification, maps);
        QVERIFY(w.toolbar->segmented(latin(id::preview))->isEnabled(1));

        // The scene still reports level 2, so this shows that the user default wins over the level
        // and switches the level segments off as well.
        UserDefaults::standard().setBool(WorkspaceController::disableTesselationKey, true);
        w.refresh();
        QCOMPARE(w.toolbar->imageName(latin(id::tessellation)), QStringLiteral("TesselationOff"));
        QVERIFY(!w.toolbar->segmented(latin(id::tessellation))->isEnabled(2));
    }

    void theSidebarSwitchTogglesThePanesByClicks() {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.refresh();
        auto* sidebar = w.toolbar->segmented(latin(id::sidebar));
        // The segments from left to right, each with the setting that stores its pane as hidden
        // and the image it shows then.
        const struct {
            int segment;
            const char* key;
            const char* closed;
        } cases[] = {{0, WorkspaceController::hideLeftSplitItemKey, "LeftSplitOff"},
                     {1, WorkspaceController::hideBottomSplitItemKey, "BottomSplitOff"},
                     {2, WorkspaceController::hideRightSplitItemKey, "RightSplitOff"}};
        // Two clicks per segment: the first hides the pane, the second shows it again, so the next
        // case starts with all three panes open.
        for (const auto& c : cases) {
            QTest::mouseClick(sidebar->segmentButton(c.segment), Qt::LeftButton);
            // The setting is checked before the queue is drained, because the click itself must
            // store it; the image may follow later and is checked after the drain.
            QVERIFY(UserDefaults::standard().boolValue(c.key));
            platform::foundation::MainQueue::drain();
            QCOMPARE(w.toolbar->imageName(latin(id::sidebar), c.segment), latin(c.closed));
            QTest::mouseClick(sidebar->segmentButton(c.segment), Qt::LeftButton);
            QVERIFY(!UserDefaults::standard().boolValue(c.key));
            platform::foundation::MainQueue::drain();
            QVERIFY(w.toolbar->imageName(latin(id::sidebar), c.segment).endsWith(QLatin1String("On")));
        }
    }

    void theTextureSizePopUpStoresTheSizeAndRendersNothing() {
        Window w;
        w.refresh();
        QToolButton* scale = w.toolbar->scaleButton();
        // The button writes "100 %" with a space, while the menu entry below reads "100%"; the two
        // texts are compared separately.
        QCOMPARE(scale->text(), QStringLiteral("100 %"));
        QStringList titles;
        for (QAction* action : scale->menu()->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"Texture Size", "100%", "512 px", "1024 px", "2048 px", "3072 px", "4096 px"}));
        // The first entry is the menu's heading, so it must not be selectable.
        QVERIFY(!scale->menu()->actions().first()->isEnabled());

        // Emptied here so that the log checked after the choice holds only what the choice caused.
        // An empty log then shows that no pane was asked to do anything.
        paneLog().take();
        // Entry 0 is the heading and entry 1 is "100%", so the sizes start at 2 with 512 px and
        // entry 4 is 2048 px.
        scale->menu()->actions().at(4)->trigger();
        QCOMPARE(UserDefaults::standard().integer(displayScaleSizeKey), 2048);
        QCOMPARE(w.document->filterSet()->maxImageSize(), 2048);
        QCOMPARE(scale->text(), QStringLiteral("2048 px"));
        QCOMPARE(paneLog().take(), QStringList());

        // A size the menu does not offer, written elsewhere, still shows.
        UserDefaults::standard().setInteger(displayScaleSizeKey, 256);
        // The value was written past the toolbar, so it has to be read again here. The call also
        // passes it on to the document's filter set, as the last check shows.
        w.toolbar->updateDisplayScale();
        QCOMPARE(scale->text(), QStringLiteral("256 px"));
        QCOMPARE(w.document->filterSet()->maxImageSize(), 256);
    }

    void theProgressButtonShowsOnlyWithJobs() {
        ToolbarProgressView view;
        view.show();
        QVERIFY(view.button()->isHidden());
        view.setJobCount(2);
        // A negative progress stands for an unknown amount. The bar then has the range 0 to 0,
        // which Qt draws as a busy indicator.
        view.setProgress(-1);
        QVERIFY(!view.button()->isHidden() && view.button()->isEnabled());
        QCOMPARE(view.progressView()->maximum(), 0); // busy
        view.setProgress(0.5);
        // Progress runs from 0 to 1 and the bar shows it in percent: 0.5 gives 50.
        QCOMPARE(view.progressView()->value(), 50);
        // Only the job count is set back. That alone must hide the button and the bar, although
        // the last progress was 0.5.
        view.setJobCount(0);
        QVERIFY(view.button()->isHidden() && !view.button()->isEnabled());
        QVERIFY(view.progressView()->isHidden());
    }

    void anExportShowsInEveryWindowAndOpensTheListOnlyInTheStartingOne() {
        // Declared before the windows, so it is destroyed after them. One list serves both
        // toolbars, as the application's own list does.
        FakeExportList list;
        DragWindowController::setExportList(&list);
        Window a, b;
        a.window.show();
        b.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b.window));
        ToolbarProgressView* progressA = a.toolbar->progressView();
        ToolbarProgressView* progressB = b.toolbar->progressView();
        // Busy means that the button can be clicked and that the bar is visible with a maximum of
        // 0, the range Qt draws without an amount.
        auto busy = [](ToolbarProgressView* view) {
            return !view->button()->isHidden() && view->button()->isEnabled() && !view->progressView()->isHidden() &&
                   view->progressView()->maximum() == 0;
        };

        // The click makes A the exporting window before anything has started. The start
        // notification carries no window, so this is what decides that the list opens under A.
        QTest::mouseClick(a.toolbar->exportButton(), Qt::LeftButton);
        QCOMPARE(DragWindowController::exportingWindowController(), a.toolbar);
        // No real export runs here, so the test sets the job count itself, and does so before the
        // notification that makes the toolbars look at it.
        list.jobs = 1;
        post("ExportDidStartNotification");
        QVERIFY(busy(progressA) && busy(progressB));
        QCOMPARE(list.anchor, progressA);

        // The finished job stays in the list, so the buttons remain to open it and only the bars
        // go.
        post("ExportDidStopNotification");
        for (ToolbarProgressView* view : {progressA, progressB})
            QVERIFY(!view->button()->isHidden() && view->button()->isEnabled() && view->progressView()->isHidden());

        // A click on A's button closes the list pinned under A; on B's it opens there, and A's moves it back.
        QTest::mouseClick(progressA->button(), Qt::LeftButton);
        QVERIFY(!list.shown);
        // Closing the list from its own window also forgets the exporting window, so the click on
        // B's button starts from none.
        QCOMPARE(DragWindowController::exportingWindowController(), nullptr);
        QTest::mouseClick(progressB->button(), Qt::LeftButton);
        QVERIFY(list.pinned);
        QCOMPARE(list.anchor, progressB);
        QCOMPARE(DragWindowController::exportingWindowController(), b.toolbar);
        QTest::mouseClick(progressA->button(), Qt::LeftButton);
        QCOMPARE(list.anchor, progressA);
        QTest::mouseClick(progressB->button(), Qt::LeftButton);
        QCOMPARE(list.anchor, progressB);

        // Pinned under B, an export from a menu command in A opens it under B.
        list.closeExportPopover();
        post("ExportDidStartNotification");
        QCOMPARE(list.anchor, progressB);

        // Finished jobs keep the buttons at the next refresh; an emptied list hides them.
        a.refresh();
        // The job count is still 1, so a refresh has to keep the button although nothing runs any
        // more.
        QVERIFY(!progressA->button()->isHidden());
        // Neither window is refreshed after this: the notification alone has to hide the items in
        // both.
        post("ExportClearNotification");
        for (ToolbarProgressView* view : {progressA, progressB})
            QVERIFY(view->button()->isHidden() && !view->button()->isEnabled() && view->progressView()->isHidden());
        // The count changes without a notification, so only the refresh can bring the button back.
        // With the count at 0 the next refresh hides it again.
        list.jobs = 2;
        a.refresh();
        QVERIFY(!progressA->button()->isHidden() && progressA->button()->isEnabled());
        list.jobs = 0;
        a.refresh();
        QVERIFY(progressA->button()->isHidden() && !progressA->button()->isEnabled());

        // Closing a window closes the list wherever it is shown.
        list.showExportPopover(progressB);
        a.window.prepareForWindowClose();
        QVERIFY(!list.shown);
        QVERIFY(progressA->button()->isHidden());
        // The controllers hold a plain pointer to the local list, so it is cleared before the list
        // goes out of scope.
        DragWindowController::setExportList(nullptr);
    }

    void theMenuFormsAtLoadAndAfterARefresh() {
        // The camera form is the same before and after a refresh, so both columns of the table
        // share this text.
        const QString camera =
            QStringLiteral("Camera | Reset Camera to saved position resetScene: | Save Camera saveCamera: | "
                           "Reset Camera to default position resetSceneToDefault:");
        // For each item, the form as it is when the toolbar is built and as it is after the first
        // refresh, both in the notation of describe(). "none" in the first column marks a form
        // that only a refresh makes.
        const struct {
            const char* identifier;
            QString atLoad;
            QString refreshed;
        } cases[] = {
            {id::leftSidebar, "Sidebar | Materials & Scenes showProjects: | Material Library showLibrary:",
             "Projects & Library | Materials & Projects showProjects: | Material Library showLibrary:"},
            {id::search, "Search -> showSearch:", "Search -> showSearch:"},
            {id::camera, camera, camera},
            {id::exportItem, "Export -> exportAsPrevious:", "Export -> exportAsPrevious:"},
            {id::progress, "Recent Exports -> progressAction:", "Recent Exports -> progressAction:"},
            {id::hdr, "none",
             "Scene View | Use HDR Camera toggleHDRCamera: | Hide HDR Background toggleBackground: | "
             "Show Grid toggleGrid:"},
            {id::tessellation, "none",
             "Tesselation | Tesselation toggleTesselation:* | Smooth smoothness: | Normal smoothness: | "
             "Low smoothness:*"},
            {id::preview, "none",
             "Preview | Show Preview Window showPreviewWindow: | Edit Crop/Mask editMaskInPreviewWindow:"},
            {id::sidebar, "none",
             "Sidebars | Hide Sidebar toggleLeftSplitViewItem: | Hide Map Editor toggleBottomSplitViewItem: | "
             "Hide Inspector toggleRightSplitViewItem:"},
            {id::warning, "none", "none"},
        };
        Window w;
        // Level 2 puts the check mark on "Low" in the refreshed tessellation form. The value is
        // set before the loop but does not show there, since no refresh has happened yet.
        lastMade<FakeSceneView>()->state.defaultTesselation = 2;
        // Has to run before the first refresh, which replaces the forms made at load.
        for (const auto& c : cases)
            QCOMPARE(describe(w.toolbar->menuFormRepresentation(latin(c.identifier))), c.atLoad);
        // A guarded pointer, because the refresh may delete the old form. It then reads as null,
        // which also differs from the new form, and no dead object is touched.
        QPointer<QAction> before = w.toolbar->menuFormRepresentation(latin(id::leftSidebar));
        w.refresh();
        for (const auto& c : cases)
            QCOMPARE(describe(w.toolbar->menuFormRepresentation(latin(c.identifier))), c.refreshed);
        // Each refresh makes a new form; the pop-ups' forms carry the pop-ups' own menus.
        QVERIFY(w.toolbar->menuFormRepresentation(latin(id::leftSidebar)) != before);
        QAction* scale = w.toolbar->menuFormRepresentation(latin(id::scale));
        QCOMPARE(surfkit::ui::menuItem::title(scale), QStringLiteral("Texture Size: 100 %"));
        QCOMPARE(scale->menu(), w.toolbar->scaleButton()->menu());
        QCOMPARE(w.toolbar->menuFormRepresentation(latin(id::geometry))->menu(), w.toolbar->geometryButton()->menu());
        // No refresh follows: choosing a size must update the form's title by itself.
        w.toolbar->setDisplayScale(2048);
        QCOMPARE(surfkit::ui::menuItem::title(w.toolbar->menuFormRepresentation(latin(id::scale))),
                 QStringLiteral("Texture Size: 2048 px"));

        // Without a scene pane the tessellation form has no submenu.
        Window bare(false);
        // The form then has neither a menu nor a selector, so describe() returns the bare title.
        bare.refresh();
        QCOMPARE(describe(bare.toolbar->menuFormRepresentation(latin(id::tessellation))),
                 QStringLiteral("Tesselation"));
    }

    void aFormsCommandGoesToTheWorkspace() {
        Window w;
        w.refresh();
        // Drops what building and refreshing the window logged, so the comparison below sees only
        // what the command caused.
        paneLog().take();
        QMenu* camera = w.toolbar->menuFormRepresentation(latin(id::camera))->menu();
        // The first camera entry sends "resetScene:". The log shows that it went through the
        // workspace and reached the scene pane as a camera reset.
        camera->actions().at(0)->trigger();
        QCOMPARE(paneLog().take(), QStringList{"scene.resetCamera(default, 0.75)"});

        // The entries are in the order left, bottom, right, so index 2 hides the inspector.
        w.toolbar->menuFormRepresentation(latin(id::sidebar))->menu()->actions().at(2)->trigger();
        QVERIFY(UserDefaults::standard().boolValue(WorkspaceController::hideRightSplitItemKey));
        // The items refresh after the command: the entry now shows the inspector.
        platform::foundation::MainQueue::drain();
        // Cut at " | ", part 0 is the form's title and parts 1 to 3 are the entries, so section 3
        // leaves only the inspector's entry.
        QCOMPARE(describe(w.toolbar->menuFormRepresentation(latin(id::sidebar))).section(QStringLiteral(" | "), 3),
                 QStringLiteral("Show Inspector toggleRightSplitViewItem:"));

        // A refresh while a form's menu is open keeps that menu until it closes.
        QPointer<QMenu> open = w.toolbar->menuFormRepresentation(latin(id::sidebar))->menu();
        open->popup(QPoint(20, 20));
        QTRY_VERIFY(open->isVisible());
        w.refresh();
        // Carries out deletions that were put off with deleteLater. Without this the menu could
        // pass the next check merely because its deletion was still waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(open && open != w.toolbar->menuFormRepresentation(latin(id::sidebar))->menu());
        open->close();
        // Once closed, the replaced menu must go away; the wait gives the event loop time to
        // delete it.
        QTRY_VERIFY(!open);
    }

    void theGeometryMenusEntriesReachTheScenePane() {
        installFake<CommandingSceneView>(SceneViewPane::storyboardScene);
        Window w;
        w.refresh();
        QMenu* menu = w.toolbar->geometryButton()->menu();
        QCOMPARE(w.toolbar->menuFormRepresentation(latin(id::geometry))->menu(), menu);
        paneLog().take();
        // Index 1 is "Sphere". Both entries send the same selector, so the title in the log shows
        // that the pane received the entry that was triggered.
        menu->actions().at(1)->trigger();
        QCOMPARE(paneLog().of(QStringLiteral("scene.sceneMenuAction:")), QStringList{"scene.sceneMenuAction: Sphere"});
    }

    void theDisplayModesShowControlsLabelsOrForms() {
        using Mode = DragWindowController::DisplayMode;
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.refresh();
        QCOMPARE(w.toolbar->displayMode(), Mode::iconOnly);
        QWidget* hdr = w.toolbar->segmented(latin(id::hdr));
        // Each item has two widgets, its control and a button for its menu form. The display mode
        // decides which of them is visible, so the checks look at both.
        QToolButton* hdrForm = w.toolbar->menuFormButton(latin(id::hdr));
        QVERIFY(hdr->isVisible() && !hdrForm->isVisible());
        QCOMPARE(w.toolbar->itemLabel(latin(id::scale)), QStringLiteral("Texture Size"));

        // The context menu offers the three modes, the current one checked.
        std::unique_ptr<QMenu> menu(w.toolbar->makeDisplayModeMenu());
        // The mode entries are written as text with "*" after a checked one, so that one
        // comparison covers wording, order and check mark.
        QStringList titles;
        for (QAction* entry : menu->actions())
            titles << entry->text() + (entry->isChecked() ? QStringLiteral("*") : QString());
        QCOMPARE(titles, (QStringList{"Icon Only*", "Icon and Text", "Text Only"}));
        // Index 2 is "Text Only". Triggering the entry, instead of calling setDisplayMode, also
        // tests that the menu is connected.
        menu->actions().at(2)->trigger();
        QCOMPARE(w.toolbar->toolbar()->toolButtonStyle(), Qt::ToolButtonTextOnly);

        // Text only: each item with a form shows it; the warning and play buttons keep their controls, and the
        // progress item, like its button, shows only with jobs in the list.
        for (const char* identifier : {id::leftSidebar, id::search, id::scale, id::geometry, id::hdr, id::tessellation,
                                       id::preview, id::camera, id::exportItem, id::sidebar}) {
            QToolButton* form = w.toolbar->menuFormButton(latin(identifier));
            QVERIFY2(form->isVisible() && !w.toolbar->item(latin(identifier))->isVisible(), identifier);
            // A tool button reads a single "&" as the mark of a shortcut letter, so the form's
            // text doubles it. "Projects && Library" is turned back into "Projects & Library"
            // before it is compared with the title.
            QCOMPARE(form->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                     surfkit::ui::menuItem::title(w.toolbar->menuFormRepresentation(latin(identifier))));
        }
        QVERIFY(w.toolbar->playStopButton()->isVisible());
        // In text-only mode the label is the form's title with the current size. With icons it is
        // the plain name, as checked before and after this.
        QCOMPARE(w.toolbar->itemLabel(latin(id::scale)), QStringLiteral("Texture Size: 100 %"));
        QCOMPARE(hdrForm->menu(), w.toolbar->menuFormRepresentation(latin(id::hdr))->menu());
        // The progress form answers only with jobs in the list, and is not shown without.
        QVERIFY(!w.toolbar->menuFormButton(latin(id::progress))->isEnabled());
        QVERIFY(!w.toolbar->menuFormButton(latin(id::progress))->isVisible());
        // A refresh keeps the forms shown, with their new menus.
        w.refresh();
        QVERIFY(!hdr->isVisible());
        // The refresh made a new form, so the button must have been given the new menu; keeping
        // the old one would leave it with a menu that is being discarded.
        QCOMPARE(w.toolbar->menuFormButton(latin(id::hdr))->menu(),
                 w.toolbar->menuFormRepresentation(latin(id::hdr))->menu());

        // The search form brings the field back with icons and labels, and focuses it.
        w.toolbar->menuFormButton(latin(id::search))->click();
        // The window started with icons only, so the click does not restore the earlier mode: it
        // picks the one with icons and labels.
        QCOMPARE(w.toolbar->displayMode(), Mode::iconAndLabel);
        QVERIFY(w.toolbar->searchField()->isVisible());
        QTRY_VERIFY(w.toolbar->searchField()->hasFocus());
        QVERIFY(hdr->isVisible() && !hdrForm->isVisible());
        // The label is a child of the same container as the control, so it is searched for from
        // the control's parent.
        QLabel* label = w.toolbar->segmented(latin(id::hdr))->parentWidget()->findChild<QLabel*>();
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Scene View"));
        QCOMPARE(w.toolbar->itemLabel(latin(id::scale)), QStringLiteral("Texture Size"));

        w.toolbar->setDisplayMode(Mode::iconOnly);
        QVERIFY(!label->isVisible());
    }

    void theToolbarOutlivesTheApplicationsExportList() {
        Window w;
        {
            // Lives only inside this block, while the window outside goes on, which gives the
            // order of destruction the test is about.
            AppDelegate delegate(nullptr);
            // The factory's list starts with one job. The test hands the toolbar no list, so the
            // visible button shows that the toolbar found this one through the application.
            delegate.setExportDriverFactory([]() -> std::unique_ptr<ExportDriver> {
                auto list = std::make_unique<FakeExportList>();
                list->jobs = 1;
                return list;
            });
            w.refresh();
            QVERIFY(!w.toolbar->progressView()->button()->isHidden());
        }
        // The list went with the application: a later refresh finds none.
        w.refresh();
        QVERIFY(w.toolbar->progressView()->button()->isHidden());
    }

    // The windows need no workspace here, since only the window's own frame is stored.
    void onlyTheLastWindowsCloseStoresItsFrame() {
        Window first(false), second(false);
        first.window.show();
        second.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second.window));
        second.window.closeWithoutDelay();
        platform::foundation::MainQueue::drain();
        // init() removed the key, so a value here could only come from closing the second window
        // while the first was still open.
        QVERIFY(!UserDefaults::standard().string(DragWindow::mainWindowFrameKey));
        // Read before the close, so that it is the frame of the window while it was on screen.
        const QRect frame = first.window.geometry();
        first.window.closeWithoutDelay();
        platform::foundation::MainQueue::drain();
        // If nothing was stored, the empty text makes the comparison fail with a readable message
        // instead of reading a missing value.
        QCOMPARE(QString::fromStdString(UserDefaults::standard().string(DragWindow::mainWindowFrameKey).value_or("")),
                 stringFromRect(frame));
    }
};

SURFKIT_UI_TEST_MAIN(DragWindowControllerTests)
#include "DragWindowControllerTests.moc"
