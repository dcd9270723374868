// The document window's toolbar on a window with a workspace of stand-in panes: what each item shows for the
// panes' state, the off states without panes, the split switches driven by clicks, the texture size pop-up, the
// progress item and the export list it mirrors in every window, and which close stores the window frame.
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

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
    bool exportPopoverPinned() const override { return shown && pinned; }
    void showExportPopover(QWidget* at) override {
        shown = pinned = true;
        anchor = at;
    }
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

void post(const char* name) {
    platform::foundation::NotificationCenter::defaultCenter().post(name);
    platform::foundation::MainQueue::drain();
}

struct Window {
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
            document->setFilterSet(std::make_shared<surfkit::FilterSet>(document, document, nullptr));
            workspace->setRepresentedObject(document);
        }
        DragWindowController::install(&window, workspace);
        toolbar = static_cast<DragWindowController*>(window.toolbarController());
        window.resize(1300, 800);
    }
    ~Window() {
        window.takeCentralWidget();
        owner.reset();
        paneLog().take();
    }
    void refresh() {
        toolbar->updateToolbar();
        platform::foundation::MainQueue::drain();
    }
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

    void withoutPanesEveryItemIsOff() {
        Window w(false);
        w.refresh();
        QCOMPARE(w.images(id::hdr, 3), (QStringList{"HDRCameraOff", "HDRBackgroundOff", "GridOff"}));
        QCOMPARE(w.images(id::leftSidebar, 2), (QStringList{"Projects", "Library"}));
        auto* tessellation = w.toolbar->segmented(latin(id::tessellation));
        QCOMPARE(w.toolbar->imageName(latin(id::tessellation)), QStringLiteral("TesselationOff"));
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
        QCOMPARE(w.images(id::tessellation, 4),
                 (QStringList{"TesselationOn", "TesselationHighOff", "TesselationNormalOff", "TesselationLow"}));
        QVERIFY(w.toolbar->segmented(latin(id::preview))->isEnabled(1));
        QCOMPARE(w.images(id::leftSidebar, 2), (QStringList{"ProjectsOn", "Library"}));
        QCOMPARE(w.images(id::sidebar, 3), (QStringList{"LeftSplitOn", "BottomSplitOn", "RightSplitOn"}));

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
        const struct {
            int segment;
            const char* key;
            const char* closed;
        } cases[] = {{0, WorkspaceController::hideLeftSplitItemKey, "LeftSplitOff"},
                     {1, WorkspaceController::hideBottomSplitItemKey, "BottomSplitOff"},
                     {2, WorkspaceController::hideRightSplitItemKey, "RightSplitOff"}};
        for (const auto& c : cases) {
            QTest::mouseClick(sidebar->segmentButton(c.segment), Qt::LeftButton);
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
        QCOMPARE(scale->text(), QStringLiteral("100 %"));
        QStringList titles;
        for (QAction* action : scale->menu()->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"Texture Size", "100%", "512 px", "1024 px", "2048 px", "3072 px", "4096 px"}));
        QVERIFY(!scale->menu()->actions().first()->isEnabled());

        paneLog().take();
        scale->menu()->actions().at(4)->trigger();
        QCOMPARE(UserDefaults::standard().integer(displayScaleSizeKey), 2048);
        QCOMPARE(w.document->filterSet()->maxImageSize(), 2048);
        QCOMPARE(scale->text(), QStringLiteral("2048 px"));
        QCOMPARE(paneLog().take(), QStringList());

        // A size the menu does not offer, written elsewhere, still shows.
        UserDefaults::standard().setInteger(displayScaleSizeKey, 256);
        w.toolbar->updateDisplayScale();
        QCOMPARE(scale->text(), QStringLiteral("256 px"));
        QCOMPARE(w.document->filterSet()->maxImageSize(), 256);
    }

    void theProgressButtonShowsOnlyWithJobs() {
        ToolbarProgressView view;
        view.show();
        QVERIFY(view.button()->isHidden());
        view.setJobCount(2);
        view.setProgress(-1);
        QVERIFY(!view.button()->isHidden() && view.button()->isEnabled());
        QCOMPARE(view.progressView()->maximum(), 0); // busy
        view.setProgress(0.5);
        QCOMPARE(view.progressView()->value(), 50);
        view.setJobCount(0);
        QVERIFY(view.button()->isHidden() && !view.button()->isEnabled());
        QVERIFY(view.progressView()->isHidden());
    }

    void anExportShowsInEveryWindowAndOpensTheListOnlyInTheStartingOne() {
        FakeExportList list;
        DragWindowController::setExportList(&list);
        Window a, b;
        a.window.show();
        b.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b.window));
        ToolbarProgressView* progressA = a.toolbar->progressView();
        ToolbarProgressView* progressB = b.toolbar->progressView();
        auto busy = [](ToolbarProgressView* view) {
            return !view->button()->isHidden() && view->button()->isEnabled() && !view->progressView()->isHidden() &&
                   view->progressView()->maximum() == 0;
        };

        QTest::mouseClick(a.toolbar->exportButton(), Qt::LeftButton);
        QCOMPARE(DragWindowController::exportingWindowController(), a.toolbar);
        list.jobs = 1;
        post("ExportDidStartNotification");
        QVERIFY(busy(progressA) && busy(progressB));
        QCOMPARE(list.anchor, progressA);

        post("ExportDidStopNotification");
        for (ToolbarProgressView* view : {progressA, progressB})
            QVERIFY(!view->button()->isHidden() && view->button()->isEnabled() && view->progressView()->isHidden());

        // A click on A's button closes the list pinned under A; on B's it opens there, and A's moves it back.
        QTest::mouseClick(progressA->button(), Qt::LeftButton);
        QVERIFY(!list.shown);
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
        QVERIFY(!progressA->button()->isHidden());
        post("ExportClearNotification");
        for (ToolbarProgressView* view : {progressA, progressB})
            QVERIFY(view->button()->isHidden() && !view->button()->isEnabled() && view->progressView()->isHidden());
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
        DragWindowController::setExportList(nullptr);
    }

    void onlyTheLastWindowsCloseStoresItsFrame() {
        Window first(false), second(false);
        first.window.show();
        second.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second.window));
        second.window.closeWithoutDelay();
        platform::foundation::MainQueue::drain();
        QVERIFY(!UserDefaults::standard().string(DragWindow::mainWindowFrameKey));
        const QRect frame = first.window.geometry();
        first.window.closeWithoutDelay();
        platform::foundation::MainQueue::drain();
        QCOMPARE(QString::fromStdString(UserDefaults::standard().string(DragWindow::mainWindowFrameKey).value_or("")),
                 stringFromRect(frame));
    }
};

SURFKIT_UI_TEST_MAIN(DragWindowControllerTests)
#include "DragWindowControllerTests.moc"
