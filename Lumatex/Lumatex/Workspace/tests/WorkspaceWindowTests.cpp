// The workspace in the application's real document window, with recording panes: opening the example document hands
// it to every pane, the left selector's second segment shows the library tab, a search opens the collapsed left pane
// and refreshes the window's sidebar control, selecting the default scene's "Box" the way the outline will gives the
// workspace that node's materials and every pane its share, and the close button closes the window half a second
// later after the toolbar and the map collection put their popovers away.
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;

namespace {

// What the workspace asks of its window's toolbar, into the pane log.
class RecordingToolbar : public DocumentWindowToolbar {
public:
    QToolBar* toolbar() const override { return nullptr; }
    void updateToolbar() override { paneLog().add(QStringLiteral("toolbar.updateToolbar()")); }
    void updateSidebarControl() override { paneLog().add(QStringLiteral("toolbar.updateSidebarControl()")); }
    void updateDisplayScale() override { paneLog().add(QStringLiteral("toolbar.updateDisplayScale()")); }
    void prepareForWindowClose() override { paneLog().add(QStringLiteral("toolbar.prepareForWindowClose()")); }
};

// The example the build makes; a document written here when it is missing.
std::filesystem::path exampleDocument(const QTemporaryDir& folder) {
    const std::filesystem::path example =
        std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
    if (std::filesystem::exists(example)) return example;
    const std::filesystem::path written = std::filesystem::path(folder.path().toStdString()) / "Tiles.pbr";
    auto author = std::make_shared<surfkit::PBRDocument>();
    author->setConfiguration(surfkit::Configuration::withName("Tiles"));
    author->writePBRDocument(written, surfkit::PBRDocument::PBRDocumentType);
    return written;
}

} // namespace

class WorkspaceWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        WorkspaceController::registerScene();
        installPanes();
        FakeSceneView::buildsDefaultScene() = true;
        application_ = std::make_unique<Application>();
    }
    void cleanupTestCase() { application_.reset(); }

    void theExampleOpensInTheWorkspaceAndBoxIsSelectedAsTheOutlineWill() {
        QTemporaryDir folder;
        paneLog().take();
        std::shared_ptr<Document> document = application_->documentController().openDocument(exampleDocument(folder));
        QVERIFY(document);
        DocumentWindow* window = document->windowControllers().front();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        QVERIFY(workspace);
        // Handed over (the log marks suppression from here on), with the 3D preview making the default scene first;
        // then the outline selects the first scene once the window shows.
        const QStringList handOver = paneLog().take();
        QVERIFY(handOver.contains(QStringLiteral("scene.setRepresentedObject(document)")));
        QVERIFY(handOver.contains(QStringLiteral("maps.setRepresentedObject(document)")));
        QVERIFY(handOver.contains(QStringLiteral("library.setRepresentedObject(document)")));
        QVERIFY(handOver.contains(QStringLiteral("list.setRepresentedObject(document)")));
        QVERIFY(handOver.contains(QStringLiteral("outline.insertProjectScenes(1)")));
        QVERIFY(handOver.contains(QStringLiteral("outline.selectProjectScene(Tiles)")) ||
                handOver.contains(QStringLiteral("outline.selectProjectScene(Material)")));
        QVERIFY(!handOver.join(QLatin1Char(' ')).contains(QLatin1String("inspector.setRepresentedObject(document)")));

        paneLog().suppressed = [workspace] { return workspace->supressSelection(); };

        // The selector's second segment shows the library.
        LeftViewController* left = workspace->leftViewController();
        QTest::mouseClick(left->tabSelector()->segmentButton(1), Qt::LeftButton);
        QVERIFY(left->isLibraryTabSelected());
        QTRY_VERIFY(lastMade<FakeLibraryOutline>()->view()->isVisible());
        QVERIFY(!lastMade<FakeProjectOutline>()->view()->isVisible());

        // A search opens the collapsed left pane, and the window's sidebar control follows.
        window->setToolbarController(std::make_unique<RecordingToolbar>());
        workspace->toggleLeftSplitViewItem();
        QVERIFY(workspace->leftSplitViewItem()->isCollapsed());
        paneLog().take();
        workspace->searchAction(QStringLiteral("oak"));
        // Opened with the map collection in view, which refreshes its histograms.
        QCOMPARE(paneLog().take(), (QStringList{QStringLiteral("maps.updateHistograms()"),
                                                QStringLiteral("toolbar.updateSidebarControl()"),
                                                QStringLiteral("library.searchAction(oak)")}));

        // "Box" of the default scene, selected through the workspace as the outline will.
        const surfkit::PBRProjectScenePtr projectScene = document->projectScenes().front();
        const platform::scene::NodePtr box = projectScene->scene()->nodeWithName("Box");
        QVERIFY(box && box->geometry());
        workspace->selectNode(box, std::nullopt, projectScene);
        QTRY_VERIFY(workspace->materials().has_value());
        QCOMPARE(*workspace->materials(), box->geometry()->materials());
        // The window's texture size control follows on the main queue.
        QTRY_VERIFY(paneLog().entries.contains(QStringLiteral("toolbar.updateDisplayScale()")));
        const QStringList selected = paneLog().take();
        const QString boxMaterials = describe(std::optional(box->geometry()->materials()));
        for (const QString& call :
             {QStringLiteral("scene.showScene(Box, apply)*"),
              QStringLiteral("maps.setMaterials(") + boxMaterials + ")*",
              QStringLiteral("inspector.setRepresentedObject(materials(%1))*").arg(box->geometry()->materials().size()),
              QStringLiteral("list.selectMaterialsOfNode(Box)*"), QStringLiteral("toolbar.updateDisplayScale()")})
            QVERIFY2(selected.contains(call), qPrintable(call + QStringLiteral(" not in ") + selected.join(", ")));
        QCOMPARE(lastMade<FakeMapCollection>()->materials, workspace->materials());

        // The close button: the map popover goes, and the window half a second later.
        paneLog().suppressed = nullptr;
        window->close();
        QVERIFY(window->isVisible());
        QTRY_VERIFY(paneLog().entries.contains(QStringLiteral("maps.closePopover()")));
        QCOMPARE(paneLog().of(QStringLiteral("toolbar.prepare")),
                 QStringList{QStringLiteral("toolbar.prepareForWindowClose()")});
        QTRY_VERIFY(application_->documentController().documents().empty());
    }

private:
    std::unique_ptr<Application> application_;
};

SURFKIT_UI_TEST_MAIN(WorkspaceWindowTests)
#include "WorkspaceWindowTests.moc"
