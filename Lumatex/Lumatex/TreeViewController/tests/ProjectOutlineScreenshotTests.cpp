// The project outline as the left pane embeds it, in a window: its registration under the storyboard scene, and
// screenshots in the light and the dark palette (and, run with QT_SCALE_FACTOR=2, at twice the size) with a
// material scene and its variants and a user scene whose nodes carry export states.
#include <QApplication>
#include <QComboBox>
#include <QStackedWidget>
#include <QStyleOptionComboBox>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Light.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

namespace {

// Puts a left pane together in memory, once for each palette, and saves its picture after the
// layout and click checks have passed. The project outline has to be registered before a pane is
// made, so initTestCase does that and the test then checks which controller the pane holds.
// Scenes, variants and row states go in through the outline and its tree while the pane is still
// hidden; the selection, the measurements and the clicks follow once the window is exposed. Rows
// are named by index paths such as {1, 0, 2}: group, scene, node.
QString suffix() {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    // Unset or "1" adds nothing; "2" gives "-x2", so pictures taken at different scales don't
    // overwrite one another.
    return scale.isEmpty() || scale == QLatin1String("1") ? QString() : QStringLiteral("-x") + scale;
}

// The order of the root's children fixes the index paths used in the test: Chair is {1, 0, 0},
// Table {1, 0, 1}, Cube {1, 0, 2} and Lamp {1, 0, 3}. Inserting a node in between would move the
// states to other rows.
surfkit::PBRProjectScenePtr userScene() {
    auto preview = surfkit::PBRScene::make();
    auto root = surfkit::currentRootNode(*preview);
    auto chair = platform::scene::Node::make(std::make_shared<platform::scene::Geometry>(), "Chair");
    chair->addChildNode(platform::scene::Node::make(std::make_shared<platform::scene::Geometry>(), "Chair Legs"));
    root->addChildNode(chair);
    auto table = platform::scene::Node::make(std::make_shared<platform::scene::Geometry>(), "Table with a long name");
    root->addChildNode(table);
    root->addChildNode(platform::scene::Node::make(std::make_shared<platform::scene::Geometry>(), "Cube"));
    auto lamp = platform::scene::Node::make("Lamp");
    lamp->setLight(std::make_shared<platform::scene::Light>());
    root->addChildNode(lamp);
    auto scene = std::make_shared<surfkit::PBRProjectScene>(std::filesystem::path("/tmp/living room.gltf"), preview,
                                                            "living room", nullptr);
    // The graph is assembled by hand with no loader at work, so the loaded mark is set by hand as
    // well.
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
        // Set before the pane is built, so that its widgets start out with the dark colours.
        if (dark) QApplication::setPalette(surfkit::ui::testing::darkPalette());
        surfkit::ui::ViewControllerPtr owner(new LeftViewController);
        auto* left = static_cast<LeftViewController*>(owner.get());
        QWidget* pane = left->view();
        // The cast gives null when the pane holds another kind of controller, which is how a
        // missing registration shows up.
        auto* outline = dynamic_cast<ProjectViewController*>(left->nodeViewController());
        QVERIFY(outline);
        QVERIFY(left->tabView()->widget(0)->isEnabled());

        auto document = std::make_shared<Document>();
        left->setRepresentedObject(document);
        // A scene without a file path goes under the first group, one with a path under the
        // second. The paths {0, 0, ...} and {1, 0, ...} below rest on this.
        auto material = std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(),
                                                                   "Weathered Oak", nullptr);
        auto scene = userScene();
        outline->insertProjectScenes({material, scene});
        // {0, 0, 0} is where the first variant row goes: first group, first scene, first child.
        // The selection names material 0, and the rows add their own variant numbers, 0 and 1.
        outline->makeVariantNodes({surfkit::MaterialVariant("Dark Stain"), surfkit::MaterialVariant("Bleached")},
                                  surfkit::ConfigurationSelection(std::nullopt, 0, std::nullopt), {0, 0, 0});
        TreeController* tree = outline->treeControllerObject();
        // The states are spread over the rows so that one picture shows them: Chair kept, Table
        // both ignored and hidden, Lamp with the hideNode flag.
        tree->nodeAt({1, 0, 0})->setKept(true);
        tree->nodeAt({1, 0, 1})->setIgnored(true);
        tree->nodeAt({1, 0, 1})->setHidden(true);
        tree->nodeAt({1, 0, 3})->flags.insert(OutlineNodeFlag::hideNode);
        // A node whose material has variants: its pop-up shows the variant in use.
        OutlineNode* cube = tree->nodeAt({1, 0, 2});
        QCOMPARE(cube->title, QStringLiteral("Cube"));
        auto sceneNode = cube->objectAs<surfkit::SceneNode>();
        sceneNode->setVariants({surfkit::MaterialVariant("Surface_1"), surfkit::MaterialVariant("Surface_2")});
        sceneNode->setSelection(surfkit::ConfigurationSelection(0, 0, 0));
        // The variants were set on the row's object, not through the tree; the reload is what
        // makes the view look at the row again and give it a pop-up.
        tree->reload(cube);

        pane->resize(300, 560);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane));
        QCoreApplication::processEvents();
        // A row under a collapsed parent has no rectangle, so the tree is opened before rows are
        // measured or clicked.
        outline->outline()->expandAll();
        tree->setSelectionIndexPaths({{1, 0, 0}});
        QTest::qWait(50);
        QVERIFY(outline->stateControl()->isEnabled(0));

        // The node's name and the variant's name are both shown whole, side by side.
        QComboBox* popup = nullptr;
        // The pop-up is made while events run, so the lookup is repeated until it gives a widget.
        QTRY_VERIFY(popup = outline->variantPopup(cube));
        QCOMPARE(popup->currentText(), QStringLiteral("Surface_1"));
        OutlineView* view = outline->outline();
        const QRect row = view->visualRect(tree->model()->indexOf(cube));
        QRect name = OutlineItemDelegate::titleRect(*cube, row, view);
        // titleRect gives the room the title may take; the width is cut down to that of the text
        // itself. The checks can then compare the drawn name with the pop-up's left edge and with
        // the room it has.
        name.setWidth(view->fontMetrics().horizontalAdvance(cube->title));
        QVERIFY2(row.contains(popup->geometry()), "the pop-up stays in its row");
        QVERIFY2(name.right() < popup->geometry().left(), "the pop-up sits beside the node's name");
        QVERIFY2(OutlineItemDelegate::titleRect(*cube, row, view).contains(name), "the name is not cut");
        QStyleOptionComboBox box;
        box.initFrom(popup);
        box.rect = popup->rect();
        // The style is asked for the text field inside the box, since the frame and the arrow take
        // part of the widget's width.
        const QRect field =
            popup->style()->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, popup);
        QVERIFY2(field.width() >= popup->fontMetrics().horizontalAdvance(QStringLiteral("Surface_1")),
                 "the pop-up is wide enough for the variant's name");
        // A click on the name selects the row; it opens no pop-up.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, name.center());
        QCOMPARE(tree->selectedNodes(), std::vector<OutlineNode*>{cube});
        QVERIFY(!QApplication::activePopupWidget());
        // A click on the pop-up opens its list.
        QTest::mouseClick(popup, Qt::LeftButton);
        QTRY_VERIFY(QApplication::activePopupWidget());
        // Escape closes the list without choosing, so the text compared below must still be
        // "Surface_1".
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(popup->currentText(), QStringLiteral("Surface_1"));
        // The name joins palette and scale, for example "project-outline-dark-x2".
        const QString file = surfkit::ui::testing::saveScreenshot(
            pane, QStringLiteral("project-outline-%1%2").arg(dark ? "dark" : "light", suffix()));
        QVERIFY(QFile::exists(file));
        QApplication::setPalette(original);
    }
};

SURFKIT_UI_TEST_MAIN(ProjectOutlineScreenshotTests)
#include "ProjectOutlineScreenshotTests.moc"
