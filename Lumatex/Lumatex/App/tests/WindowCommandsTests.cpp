// The document window's own commands in the real program, chosen from its menu bar as a user chooses them:
// View > Hide Toolbar hides the toolbar and the item then offers to show it; View > Search shows the hidden toolbar
// again with its search field taking the keyboard, and focuses the field in every display mode of the toolbar;
// Window > Debug opens the document inspector on the window's document. Screenshots of the window without its
// toolbar, of the focused search field and of the debug window, in the light and the dark palette.
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentInspector.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace menuItem = surfkit::ui::menuItem;

class WindowCommandsTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The debug window's item stays in the Window menu.
        platform::foundation::UserDefaults::standard().setBool(AppDelegate::debugWindowKey, true);
        program_ = std::make_unique<ProgramFixture>();
        program_->launch();
        QVERIFY(program_->closeAll());
        opened_ = program_->open(program_->copyOfTheExample(), QSize(1180, 760));
        QVERIFY(opened_);
        toolbar_ = dynamic_cast<DragWindowController*>(opened_.window->toolbarController());
        QVERIFY(toolbar_);
        QTRY_VERIFY_WITH_TIMEOUT(opened_.document->selectedProjectScene(), 20000);
    }
    void cleanupTestCase() {
        opened_ = {};
        program_.reset();
    }

    void hideToolbarHidesItAndSearchBringsItBackFocused() {
        DocumentWindow* window = opened_.window;
        QToolBar* bar = toolbar_->toolbar();
        QVERIFY(bar->isVisible());
        QString title;
        QVERIFY(chooseMenuItem(window, QStringLiteral("View"), DragWindow::toggleToolbarShownSelector, &title));
        QCOMPARE(title, QStringLiteral("Hide Toolbar"));
        QTRY_VERIFY(bar->isHidden());
        QTest::qWait(100);
        saveScreenshotsInBothPalettes(window, QStringLiteral("window-toolbar-hidden"));
        // The item now names what it will do.
        QMenu* view = openMenu(window, QStringLiteral("View"));
        QVERIFY(view);
        const QAction* item =
            program_->application().mainMenu().item(QString::fromLatin1(DragWindow::toggleToolbarShownSelector));
        QCOMPARE(menuItem::title(item), QStringLiteral("Show Toolbar"));
        view->close();

        // Search shows the toolbar again, its field taking the keyboard.
        QVERIFY(chooseMenuItem(window, QStringLiteral("View"), DragWindow::showSearchSelector));
        QTRY_VERIFY(bar->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), toolbar_->searchField());
        QTest::qWait(100);
        saveScreenshotsInBothPalettes(window, QStringLiteral("window-search-focused"));

        // In every display mode of the toolbar; a text-only toolbar shows its controls again.
        using Mode = DragWindowController::DisplayMode;
        for (Mode mode : {Mode::iconAndLabel, Mode::labelOnly, Mode::iconOnly}) {
            toolbar_->setDisplayMode(mode);
            opened_.workspace->showLeftTab(0);
            QVERIFY(QApplication::focusWidget() != toolbar_->searchField());
            QVERIFY(chooseMenuItem(window, QStringLiteral("View"), DragWindow::showSearchSelector));
            QTRY_COMPARE(QApplication::focusWidget(), toolbar_->searchField());
            QVERIFY(toolbar_->searchField()->isVisible());
            QVERIFY(toolbar_->displayMode() != Mode::labelOnly);
        }
        // Typed into, the field searches the shown outline.
        QTest::keyClicks(toolbar_->searchField(), QStringLiteral("Box"));
        QTest::keyClick(toolbar_->searchField(), Qt::Key_Return);
    }

    void theDebugWindowInspectsTheWindowsDocument() {
        DocumentWindow* window = opened_.window;
        QVERIFY(ProgramFixture::activate(window));
        QVERIFY(chooseMenuItem(window, QStringLiteral("Window"), AppDelegate::showDebugSelector));
        surfkit::ui::DocumentInspector* inspector = nullptr;
        QTRY_VERIFY((inspector = dynamic_cast<surfkit::ui::DocumentInspector*>(
                         program_->application().appDelegate().debugController())) != nullptr);
        QWidget* debug = inspector->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(debug));
        QCOMPARE(inspector->document(), std::static_pointer_cast<surfkit::PBRDocument>(opened_.document));
        surfkit::ui::DocumentInfoViewController* info = inspector->infoController();
        QVERIFY(info);
        QTRY_COMPARE(info->sceneText()->text(), QStringLiteral("Build-in Scene"));
        QCOMPARE(info->materialLabel()->text(),
                 QString::fromStdString(opened_.document->configuration().currentMaterialName().value_or("n/a")));
        // A new material from the Material menu: the workspace takes up its materials and hands them on.
        QVERIFY(ProgramFixture::activate(window));
        QVERIFY(chooseMenuItem(window, QStringLiteral("Material"), "newMaterial:"));
        QTRY_VERIFY(inspector->materials().has_value() && opened_.workspace->materials().has_value() &&
                    *inspector->materials() == *opened_.workspace->materials());
        QTRY_COMPARE(info->materialLabel()->text(),
                     QString::fromStdString(opened_.document->configuration().currentMaterialName().value_or("n/a")));
        debug->resize(440, 520);
        QTest::qWait(100);
        saveScreenshotsInBothPalettes(debug, QStringLiteral("debug-window"));
        debug->close();
        QTRY_VERIFY(!program_->application().appDelegate().debugController());
    }

private:
    std::unique_ptr<ProgramFixture> program_;
    ProgramFixture::Opened opened_;
    DragWindowController* toolbar_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(WindowCommandsTests)
#include "WindowCommandsTests.moc"
