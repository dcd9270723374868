// The warnings popover and the toolbar's warning button: the row of each kind of request, the popover's height, the
// button shown while the document has requests, a pinned popover that a click elsewhere leaves open, and Clear,
// which empties the requests and hides the warning button of its own window only.
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Lumatex/Lumatex/Workspace/WarningViewController.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using surfkit::ConfigurationSelection;

namespace {

// Materials Brick and Tiles (Tiles with the variants Blue and Red) on their built-in scenes, and the user scene
// car.obj whose material Paint has the variant Glossy.
std::shared_ptr<Document> documentWithScenes() {
    // The order here is that of the document's project scenes. A selection's scene index does not
    // count in it: index 0 means the first entry of configuration.scenes, which is car, and not
    // Brick.
    auto document = makeDocument(
        {makeBuiltInScene("Brick", nullptr), makeBuiltInScene("Tiles", nullptr), makeUserScene("car.obj")});
    // A material is entered twice, by position in materials and by name in materialConfig. A
    // selection's index 1 means Tiles, whose variants are then found under its name.
    document->modifyConfiguration([](surfkit::Configuration& configuration) {
        configuration.materials = {"Brick", "Tiles"};
        configuration.materialConfig.clear();
        configuration.materialConfig.insert_or_assign("Brick", surfkit::MaterialConfig("Brick"));
        surfkit::MaterialConfig tiles("Tiles");
        tiles.addVariant("Blue");
        tiles.addVariant("Red");
        // The map takes a copy, so the variants have to be added before this line. The same holds
        // for paint and car below.
        configuration.materialConfig.insert_or_assign("Tiles", tiles);
        surfkit::SceneConfig car("/scenes/car.obj");
        car.materials = {"Paint"};
        surfkit::MaterialConfig paint("Paint");
        paint.addVariant("Glossy");
        car.materialConfig.insert_or_assign("Paint", paint);
        // The scene list is optional; this gives it an empty vector, without which the push_back
        // would have nothing to work on.
        configuration.scenes.emplace();
        configuration.scenes->push_back(car);
    });
    return document;
}

// Adds a request for a given material. addPermissionRequest is passed no selection, so the
// document's own has to be set first. The selection stays changed afterwards, and the next call
// replaces it.
void addRequest(surfkit::PBRDocument& document, ConfigurationSelection selection, const std::string& file,
                const std::string& error) {
    document.modifyConfiguration([&](surfkit::Configuration& configuration) { configuration.selection = selection; });
    document.addPermissionRequest(file, std::make_exception_ptr(std::runtime_error(error)));
}

// A shown window with its workspace, document and toolbar, so that a test can hold two side by
// side. The members are initialised in the order written, and workspace reads owner, so owner must
// stay in front of it.
struct Window {
    surfkit::ui::ViewControllerPtr owner{new TestWorkspace};
    TestWorkspace* workspace = static_cast<TestWorkspace*>(owner.get());
    std::shared_ptr<Document> document = documentWithScenes();
    DragWindow window;
    DragWindowController* toolbar = nullptr;

    Window() {
        window.setCentralWidget(workspace->view());
        workspace->setRepresentedObject(document);
        DragWindowController::install(&window, workspace);
        // The cast relies on install, one line up, having given the window a DragWindowController.
        toolbar = static_cast<DragWindowController*>(window.toolbarController());
        window.resize(1300, 800);
        window.show();
    }
    // A main window deletes its central widget. The view is therefore taken out first, and the
    // workspace that made it is then freed while the window still exists.
    ~Window() {
        window.takeCentralWidget();
        owner.reset();
    }
    // Also runs what waits on the main queue, so the buttons can be checked as soon as this
    // returns.
    void refresh() {
        toolbar->updateToolbar();
        platform::foundation::MainQueue::drain();
    }
};

} // namespace

// Checks the warnings in two stages: first the function that turns a request into a row, with no
// window at all, then the button and popover in two windows with a document each. Two windows are
// needed to show that clearing one leaves the other's button alone.
class WarningViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function, so the fake panes are registered before a
    // Window builds its workspace.
    void init() { installPanes(); }

    void eachKindOfRequestGivesItsRow() {
        const auto document = documentWithScenes();
        // The selection holds the scene, material and variant index, in that order. With {no
        // scene, 1, 1} the material is Tiles and the variant Red, since Blue is 0. A built-in
        // material's own name moves to the heading's place with the prefix "Material: " when a
        // variant is named; for a user scene the heading is the scene.
        const struct {
            ConfigurationSelection selection;
            const char* text;
            const char* material;
        } cases[] = {
            {{std::nullopt, 0, std::nullopt}, "Brick", "Material: Brick"},
            {{std::nullopt, 1, 1}, "Material: Tiles", "Variant: Red"},
            // A variant index past the end names no variant.
            {{std::nullopt, 1, 5}, "Tiles", "Material: Tiles"},
            {{0, 0, 0}, "car", "Variant: Glossy"},
            {{0, 0, std::nullopt}, "car", "Material: Paint"},
        };
        for (const auto& c : cases) {
            const surfkit::URLRequestError request{c.selection, "/photos/brick.png",
                                                   std::make_exception_ptr(std::runtime_error("Permission denied"))};
            const auto row = warningRow(*document, request);
            // This leaves the function when there is no row, which guards the dereferences below.
            QVERIFY2(row, c.text);
            QCOMPARE(row->text, QString::fromLatin1(c.text));
            QCOMPARE(row->material, QString::fromLatin1(c.material));
            QCOMPARE(row->url, QStringLiteral("/photos/brick.png"));
            QCOMPARE(row->error, QStringLiteral("Permission denied"));
        }
        // No such scene, no such stored material, no material at all: no row.
        for (const ConfigurationSelection selection :
             {ConfigurationSelection(3, 0, std::nullopt), ConfigurationSelection(0, 4, std::nullopt),
              ConfigurationSelection(std::nullopt, 7, std::nullopt), ConfigurationSelection()})
            QVERIFY(!warningRow(*document, {selection, "/a.png", nullptr}));
    }

    void thePopoverListsTheRequestsPinnedAndClearHidesOnlyItsWindowsButton() {
        Window a, b;
        QVERIFY(QTest::qWaitForWindowExposed(&a.window));
        a.refresh();
        b.refresh();
        QVERIFY(a.toolbar->warningButton()->isHidden());

        addRequest(*a.document, {std::nullopt, 0, std::nullopt}, "/photos/a.png", "missing");
        addRequest(*a.document, {0, 0, 0}, "/photos/b.png", "Permission denied");
        // The other window's request must outlive the Clear of the first.
        addRequest(*b.document, {std::nullopt, 0, std::nullopt}, "/photos/c.png", "missing");
        a.refresh();
        b.refresh();
        QVERIFY(!a.toolbar->warningButton()->isHidden());
        QVERIFY(!b.toolbar->warningButton()->isHidden());

        QTest::mouseClick(a.toolbar->warningButton(), Qt::LeftButton);
        WarningViewController* warnings = a.workspace->warningViewController();
        QVERIFY(warnings && warnings->popover() && warnings->dontClose());
        QTRY_VERIFY(warnings->popover()->isShown());
        QCOMPARE(warnings->tableView()->model()->rowCount(), 2);
        // The second request was added under the selection {0, 0, 0}, which leads to car, Paint
        // and Glossy.
        QCOMPARE(warnings->rows().at(1)->material, QStringLiteral("Variant: Glossy"));
        // Two rows of 56 and a fixed 32 make 144. After Clear the rows are gone and 32 remains.
        QCOMPARE(warnings->contentHeight(), 2 * 56 + 32);
        QCOMPARE(warnings->tableView()->sizeHintForRow(0), 56);
        QTest::qWait(50);
        surfkit::ui::testing::saveScreenshot(warnings->popover()->window(), QStringLiteral("warnings-popover"));
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QTest::qWait(50);
        surfkit::ui::testing::saveScreenshot(warnings->popover()->window(), QStringLiteral("warnings-popover-dark"));
        // The palette belongs to the whole application, so it is put back for the steps that
        // follow.
        QApplication::setPalette(light);

        // A click elsewhere in the window leaves it open.
        QTest::mouseClick(a.workspace->view(), Qt::LeftButton, {}, QPoint(600, 400));
        // Lets a close that was merely queued by the click happen now, before the check.
        QCoreApplication::processEvents();
        QVERIFY(warnings->popover() && warnings->popover()->isShown());

        QTest::mouseClick(warnings->clearButton(), Qt::LeftButton);
        QVERIFY(!a.document->permissionRequests());
        QVERIFY(!warnings->popover());
        QCOMPARE(warnings->contentHeight(), 32);
        // Runs any toolbar update that Clear has queued before the button is looked at.
        platform::foundation::MainQueue::drain();
        QVERIFY(a.toolbar->warningButton()->isHidden());
        QVERIFY(!b.toolbar->warningButton()->isHidden());

        // The warnings command a second time closes an open popover.
        QTest::mouseClick(b.toolbar->warningButton(), Qt::LeftButton);
        // Kept from before the second click, because the controller is asked again after its
        // popover has closed.
        WarningViewController* other = b.workspace->warningViewController();
        QVERIFY(other && other->popover());
        QTest::mouseClick(b.toolbar->warningButton(), Qt::LeftButton);
        QVERIFY(!other->popover());
        // Closing the popover is not clearing: the request stays in the document.
        QVERIFY(b.document->permissionRequests());
    }
};

SURFKIT_UI_TEST_MAIN(WarningViewControllerTests)
#include "WarningViewControllerTests.moc"
