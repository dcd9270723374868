// The project outline as the left pane embeds it, in a window: its registration under the storyboard scene, and
// screenshots in the light and the dark palette (and, run with QT_SCALE_FACTOR=2, at twice the size) with a
// material scene and its variants and a user scene whose nodes carry export states.
#include <QApplication>
#include <QStackedWidget>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Light.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

namespace {

QString suffix() {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    return scale.isEmpty() || scale == QLatin1String("1") ? QString() : QStringLiteral("-x") + scale;
}

surfkit::PBRProjectScenePtr userScene() {
    auto preview = surfkit::PBRScene::make();
    auto root = surfkit::currentRootNode(*preview);
    auto chair = platform::scene::Node::make(std::make_shared<platform::scene::Geometry>(), "Chair");
    chair->addChildNode(platform::scene::Node::make(std::make_shared<platform::scene::Geometry>(), "Chair Legs"));
    root->addChildNode(chair);
    auto table = platform::scene::Node::make(std::make_shared<platform::scene::Geometry>(), "Table with a long name");
    root->addChildNode(table);
    auto lamp = platform::scene::Node::make("Lamp");
    lamp->setLight(std::make_shared<platform::scene::Light>());
    root->addChildNode(lamp);
    auto scene = std::make_shared<surfkit::PBRProjectScene>(std::filesystem::path("/tmp/living room.gltf"), preview,
                                                            "living room", nullptr);
    scene->setLoaded(true);
    scene->setInfo(std::string("12 KB (.gltf)"));
    return scene;
}

} // namespace

class ProjectOutlineScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerProjectOutline(); }

    void theLeftPaneEmbedsTheProjectOutline_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theLeftPaneEmbedsTheProjectOutline() {
        QFETCH(bool, dark);
        const QPalette original = QApplication::palette();
        if (dark) QApplication::setPalette(surfkit::ui::testing::darkPalette());
        surfkit::ui::ViewControllerPtr owner(new LeftViewController);
        auto* left = static_cast<LeftViewController*>(owner.get());
        QWidget* pane = left->view();
        auto* outline = dynamic_cast<ProjectViewController*>(left->nodeViewController());
        QVERIFY(outline);
        QVERIFY(left->tabView()->widget(0)->isEnabled());

        auto document = std::make_shared<Document>();
        left->setRepresentedObject(document);
        auto material = std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(),
                                                                   "Weathered Oak", nullptr);
        auto scene = userScene();
        outline->insertProjectScenes({material, scene});
        outline->makeVariantNodes({surfkit::MaterialVariant("Dark Stain"), surfkit::MaterialVariant("Bleached")},
                                  surfkit::ConfigurationSelection(std::nullopt, 0, std::nullopt), {0, 0, 0});
        TreeController* tree = outline->treeControllerObject();
        tree->nodeAt({1, 0, 0})->setKept(true);
        tree->nodeAt({1, 0, 1})->setIgnored(true);
        tree->nodeAt({1, 0, 1})->setHidden(true);
        tree->nodeAt({1, 0, 2})->flags.insert(OutlineNodeFlag::hideNode);

        pane->resize(300, 560);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane));
        QCoreApplication::processEvents();
        outline->outline()->expandAll();
        tree->setSelectionIndexPaths({{1, 0, 0}});
        QTest::qWait(50);
        QVERIFY(outline->stateControl()->isEnabled(0));
        const QString file = surfkit::ui::testing::saveScreenshot(
            pane, QStringLiteral("project-outline-%1%2").arg(dark ? "dark" : "light", suffix()));
        QVERIFY(QFile::exists(file));
        QApplication::setPalette(original);
    }
};

SURFKIT_UI_TEST_MAIN(ProjectOutlineScreenshotTests)
#include "ProjectOutlineScreenshotTests.moc"
