// The program's real window on a copy of the example, with its toolbar: the outline selects the default scene, the
// HDR background segment changes the 3D view, the sidebar segment hides and shows the inspector, the texture size
// menu, the search field opening the left pane, the progress item during an export of the real export list, and the
// text-only toolbar chosen from its context menu, whose item forms drive the window. Screenshots of the window and of
// the toolbar (light, dark; CTest runs it again at twice the scale) go to the build tree.
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/Export/ExportInterface.h"
#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/ToolbarProgressView.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

using namespace lumatex;
namespace fs = std::filesystem;
namespace id = toolbarItem;

namespace {

QString shot(const QString& name) {
    return qgetenv("QT_SCALE_FACTOR") == "2" ? name + QStringLiteral("-x2") : name;
}

// How far two grabs of the 3D view differ: the share of pixels that changed.
double changedShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            if (p[column] != q[column]) ++changed;
    }
    return double(changed) / (double(x.width()) * x.height());
}

// Chooses the entry of the next popup menu that opens (a tool button's menu runs its own event loop), after saving
// its screenshot under the name when one is given.
void pickFromNextMenu(QTimer& poll, int entry, const QString& screenshot = {}) {
    poll.setInterval(50);
    QObject::disconnect(&poll, nullptr, nullptr, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&poll, entry, screenshot] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        poll.stop();
        if (!screenshot.isEmpty()) surfkit::ui::testing::saveScreenshot(menu, screenshot);
        // The entry under the pointer, chosen with the Return key.
        menu->setActiveAction(menu->actions().at(entry));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start();
}

} // namespace

class ToolbarWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();
        platform::foundation::UserDefaults::standard().removeObject(displayScaleSizeKey);
    }
    void cleanupTestCase() {
        application_ = nullptr;
        program_.reset();
    }

    void theToolbarDrivesTheRealWindow() {
        const fs::path examples = fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples";
        if (!fs::exists(examples / "Example.pbr")) QSKIP("the build's example document is missing");
        QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        fs::copy(examples, root / "Examples", fs::copy_options::recursive);
        auto [document, window, workspace] = program_->open(root / "Examples/Example.pbr", QSize(1280, 800));
        QVERIFY(window && workspace);
        auto* toolbar = dynamic_cast<DragWindowController*>(window->toolbarController());
        QVERIFY(toolbar);
        QVERIFY(toolbar->toolbar()->isVisible());

        // The outline selects the default scene; the 3D view shows it.
        QTRY_VERIFY_WITH_TIMEOUT(document->selectedProjectScene() && document->selectedProjectScene()->isBuildInScene(),
                                 20000);
        SceneViewPane* scene = workspace->sceneViewController();
        QVERIFY(scene && scene->sceneView());
        QTRY_VERIFY_WITH_TIMEOUT(toolbar->geometryButton()->menu() && !toolbar->geometryButton()->menu()->isEmpty(),
                                 20000);

        // The HDR background segment: the 3D view changes, and the segment's picture with it.
        QTRY_COMPARE(toolbar->imageName(QString::fromLatin1(id::hdr), 1), QStringLiteral("HDRBackgroundOn"));
        auto* view = dynamic_cast<SceneView*>(scene->sceneView());
        QVERIFY(view);
        const QImage before = view->snapshot();
        QVERIFY(!before.isNull());
        // What two frames of the unchanged view differ by.
        const double noise = changedShare(before, view->snapshot());
        QTest::mouseClick(toolbar->segmented(QString::fromLatin1(id::hdr))->segmentButton(1), Qt::LeftButton);
        QTRY_VERIFY(!scene->menuState().showHDRBackground);
        QTRY_COMPARE(toolbar->imageName(QString::fromLatin1(id::hdr), 1), QStringLiteral("HDRBackgroundOff"));
        // The example's box fills most of the view: the background shows around its edges only.
        QTRY_VERIFY_WITH_TIMEOUT(changedShare(before, view->snapshot()) > 2 * noise + 0.0005, 20000);

        // The sidebar's third segment hides the inspector and shows it again.
        auto* sidebar = toolbar->segmented(QString::fromLatin1(id::sidebar));
        QVERIFY(!workspace->rightSplitViewItem()->isCollapsed());
        QTest::mouseClick(sidebar->segmentButton(2), Qt::LeftButton);
        QTRY_VERIFY(workspace->rightSplitViewItem()->isCollapsed());
        QTRY_COMPARE(toolbar->imageName(QString::fromLatin1(id::sidebar), 2), QStringLiteral("RightSplitOff"));
        QTest::mouseClick(sidebar->segmentButton(2), Qt::LeftButton);
        QTRY_VERIFY(!workspace->rightSplitViewItem()->isCollapsed());

        // The texture size menu.
        QToolButton* scale = toolbar->scaleButton();
        QCOMPARE(scale->text(), QStringLiteral("100 %"));
        QVERIFY(scale->toolTip().startsWith(QStringLiteral("Source size: ")));
        scale->menu()->actions().at(4)->trigger();
        QCOMPARE(scale->text(), QStringLiteral("2048 px"));
        QCOMPARE(document->filterSet()->maxImageSize(), 2048);

        // A search of three letters opens the collapsed left pane.
        QTest::mouseClick(toolbar->segmented(QString::fromLatin1(id::sidebar))->segmentButton(0), Qt::LeftButton);
        QTRY_VERIFY(workspace->leftSplitViewItem()->isCollapsed());
        QTest::keyClicks(toolbar->searchField(), QStringLiteral("Exa"));
        QTRY_VERIFY(!workspace->leftSplitViewItem()->isCollapsed());

        // Without unreadable files there is no warning button.
        QVERIFY(!document->permissionRequests());
        QVERIFY(!toolbar->warningButton()->isVisible());
        surfkit::ui::testing::saveScreenshot(window, shot(QStringLiteral("toolbar-window")));
        surfkit::ui::testing::saveScreenshot(toolbar->toolbar(), shot(QStringLiteral("toolbar-light")));
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QCoreApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(toolbar->toolbar(), shot(QStringLiteral("toolbar-dark")));
        QApplication::setPalette(light);

        // An export in the application's list: the progress item is busy, then shows the finished list.
        auto* exports = dynamic_cast<ExportViewController*>(workspace->exportViewController());
        QVERIFY(exports);
        ToolbarProgressView* progress = toolbar->progressView();
        QVERIFY(progress->button()->isHidden());
        const fs::path destination = root / "Shelf.glb";
        ExportStateItem item;
        item.url = destination;
        item.fileType = surfkit::PBRDocumentFileType::glTFBinary;
        item.exportState = ExportState::started;
        exports->insertExportItem(item);
        exports->alertHandler = [](const std::string&, const std::string&) {};
        exports->beginExport(destination);
        QTRY_VERIFY(progress->button()->isVisible() && progress->progressView()->isVisible());
        QCOMPARE(progress->progressView()->maximum(), 0);
        surfkit::ui::testing::saveScreenshot(toolbar->toolbar(), shot(QStringLiteral("toolbar-exporting")));
        exports->exportDidFailed(destination, "stopped by the test");
        QTRY_VERIFY(progress->progressView()->isHidden());
        QVERIFY(progress->button()->isVisible() && progress->button()->isEnabled());
        QTest::mouseClick(progress->button(), Qt::LeftButton);
        QVERIFY(exports->exportPopoverPinned());
        exports->clearAction();
        QTRY_VERIFY(progress->button()->isHidden());

        // "Text Only" from the toolbar's context menu: the items show their forms.
        QToolBar* bar = toolbar->toolbar();
        QWidget* hdr = toolbar->segmented(QString::fromLatin1(id::hdr));
        QContextMenuEvent request(QContextMenuEvent::Mouse, hdr->rect().center(),
                                  hdr->mapToGlobal(hdr->rect().center()));
        QApplication::sendEvent(hdr, &request);
        QMenu* modes = nullptr;
        QTRY_VERIFY((modes = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QCOMPARE(modes->actions().at(2)->text(), QStringLiteral("Text Only"));
        QTest::mouseClick(modes, Qt::LeftButton, {}, modes->actionGeometry(modes->actions().at(2)).center());
        QTRY_COMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);
        // The left pane's form comes first, so it shows also when the narrower window at twice the scale leaves the
        // last forms to the toolbar's extension menu.
        QToolButton* left = toolbar->menuFormButton(QString::fromLatin1(id::leftSidebar));
        QTRY_VERIFY(left->isVisible() && !hdr->isVisible());
        QCOMPARE(left->text(), QStringLiteral("Projects && Library"));
        QCOMPARE(toolbar->menuFormButton(QString::fromLatin1(id::scale))->text(),
                 QStringLiteral("Texture Size: 2048 px"));
        surfkit::ui::testing::saveScreenshot(bar, shot(QStringLiteral("toolbar-text-light")));
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QCoreApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(bar, shot(QStringLiteral("toolbar-text-dark")));
        QApplication::setPalette(light);

        // Its "Material Library" entry shows the library tab, "Materials & Projects" the projects again.
        QStackedWidget* tabs = workspace->leftViewController()->tabView();
        QTimer poll;
        pickFromNextMenu(poll, 1, shot(QStringLiteral("toolbar-text-menu")));
        QTest::mouseClick(left, Qt::LeftButton);
        QTRY_COMPARE(tabs->currentIndex(), 1);
        pickFromNextMenu(poll, 0);
        QTest::mouseClick(toolbar->menuFormButton(QString::fromLatin1(id::leftSidebar)), Qt::LeftButton);
        QTRY_COMPARE(tabs->currentIndex(), 0);

        // The texture size form carries the pop-up's menu: its "100%" entry sets the full size again.
        pickFromNextMenu(poll, 1);
        QTest::mouseClick(toolbar->menuFormButton(QString::fromLatin1(id::scale)), Qt::LeftButton);
        QTRY_COMPARE(document->filterSet()->maxImageSize(), 0);
        QTRY_COMPARE(toolbar->menuFormButton(QString::fromLatin1(id::scale))->text(),
                     QStringLiteral("Texture Size: 100 %"));

        // The search form brings the field back, with icons and labels.
        QTest::mouseClick(toolbar->menuFormButton(QString::fromLatin1(id::search)), Qt::LeftButton);
        QTRY_VERIFY(toolbar->searchField()->hasFocus());
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        surfkit::ui::testing::saveScreenshot(bar, shot(QStringLiteral("toolbar-labels")));
        toolbar->setDisplayMode(DragWindowController::DisplayMode::iconOnly);
    }

private:
    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(ToolbarWindowTests)
#include "ToolbarWindowTests.moc"
