// The project outline: the rows of a user scene (named nodes only, nested, by content type), variant rows and their
// selections, a scene added twice, index paths of selections and back, the export-state control with its siblings
// and the document's echo and undo, the Hidden fade, the buttons, deletion only on scene and variant rows, the
// variant pop-up, and what the workspace calls to keep the rows in step (rename, rebuild, variant update, with the
// update operation over the rows).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/TreeViewController/NodeViewControllerDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Camera.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Light.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/AnimationPolicy.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::scene::Node;
using surfkit::ConfigurationSelection;

// Drives the project outline by its own calls and by simulated clicks and keys, then reads the
// outcome from the rows by index path: group (0 for material scenes, 1 for user scenes), scene,
// then the rows below. Fixture gives a fresh outline, SceneFixture a scene graph, and documentWith
// the settings from which rows take their variants. A document is therefore set on the outline
// before scenes are inserted, and taken off again at the end. Tests of menus, keys and pop-ups
// first show the view and wait until it is exposed. The metatype declarations let QTest's data
// columns carry these types.
Q_DECLARE_METATYPE(std::vector<IndexPath>)
Q_DECLARE_METATYPE(std::optional<ConfigurationSelection>)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::optional<surfkit::Index>)

namespace {

using NodePtr = platform::scene::NodePtr;

// A null name gives a node with no name at all, which is a different case from an empty one.
// Children are added in the order given, and the outline lists them in that order.
NodePtr named(const char* name, std::vector<NodePtr> children = {}) {
    NodePtr node = Node::make(name ? std::optional<std::string>(name) : std::nullopt);
    for (const NodePtr& child : children)
        node->addChildNode(child);
    return node;
}

// A loaded user scene: A (with A1), an unnamed node with a named child, the grid and the camera node, then a
// light, a camera and a box with a material.
struct SceneFixture {
    surfkit::PBRProjectScenePtr scene;
    NodePtr a, a1, light, camera, box;
    // The root gets seven children but the outline shows four rows, so node positions and row
    // positions differ: A is row 0, Sun 1, Eye 2 and Box 3. The tests' index paths depend on this
    // order.
    SceneFixture() {
        auto preview = surfkit::PBRScene::make();
        NodePtr root = surfkit::currentRootNode(*preview);
        a1 = named("A1");
        a = named("A", {a1});
        root->addChildNode(a);
        // The child has a name, yet gets no row: a skipped node takes its whole subtree with it.
        // The grid below has a child for the same reason.
        root->addChildNode(named(nullptr, {named("Hidden child")}));
        root->addChildNode(named("LumatexGrid", {named("Grid child")}));
        root->addChildNode(named("LumatexCameraNode"));
        light = named("Sun");
        light->setLight(std::make_shared<platform::scene::Light>());
        root->addChildNode(light);
        camera = named("Eye");
        camera->setCamera(std::make_shared<platform::scene::Camera>());
        root->addChildNode(camera);
        auto geometry = std::make_shared<platform::scene::Geometry>();
        auto material = platform::scene::Material::make();
        // This name ties the box to the settings in documentWith, which keep variants for "Paint"
        // under the same scene path.
        material->setName("Paint");
        geometry->setMaterials({material});
        box = Node::make(geometry, "Box");
        root->addChildNode(box);
        // The path and the label differ on purpose: an inserted row is titled "room.gltf" after
        // the file, while a rebuilt one shows the label "room".
        scene = std::make_shared<surfkit::PBRProjectScene>(std::filesystem::path("/tmp/room.gltf"), preview, "room",
                                                           nullptr);
        scene->setLoaded(true);
    }
};

struct Fixture {
    // The three members initialise in the order they are declared, each from the one before. The
    // owner holds the controller, and the two raw pointers last as long as it does.
    surfkit::ui::ViewControllerPtr owner{new ProjectViewController};
    ProjectViewController* outline = static_cast<ProjectViewController*>(owner.get());
    TreeController* tree = outline->treeControllerObject();
    Fixture() { outline->view()->resize(320, 480); }
    // A path with no row and a row with no children both give an empty list, so an empty answer
    // alone does not prove that the row exists.
    QStringList titles(const IndexPath& path) const {
        QStringList list;
        if (OutlineNode* node = tree->nodeAt(path))
            for (const auto& child : node->children())
                list << child->title;
        return list;
    }
};

// Right-clicks the row through the window (as a user does) and answers the items of the menu that opened (none when
// none did), after noting whether the focus ring framed a row while it was open; the menu is then closed.
QStringList menuAt(ProjectViewController* outline, const IndexPath& path, bool* ring) {
    // The row's rectangle is in viewport coordinates and is mapped to the window before the click.
    // The row's parents must be expanded, or there is no place to click.
    OutlineView* view = outline->outline();
    const QPoint point = view->visualRect(outline->treeControllerObject()->model()->indexAt(path)).center();
    QStringList items;
    *ring = false;
    // A menu may run an event loop of its own inside the click, which then does not return until
    // the menu closes. The timer is started beforehand so that it can read and close the menu from
    // within that loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // No menu yet: the timer goes on and looks again at its next tick.
        if (!menu) return;
        poll.stop();
        *ring = !view->contextualRect().isEmpty();
        // Read before the close, while the menu and its actions are still there.
        for (QAction* action : menu->actions())
            items << action->text();
        menu->close();
    });
    poll.start();
    QWidget* window = view->window();
    // Sent to the window and not to the widget, so that Qt's own dispatch turns the right press
    // into a context menu request, as it does for a real mouse.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(window, point));
    // Leaves time for a few ticks of the timer in case the menu opens after the click has
    // returned. If none opens, the list stays empty, which is the result expected for rows without
    // a menu.
    QTest::qWait(30);
    return items;
}

// Overrides nothing. Having a delegate at all, with its default answers, is enough for the menus
// to offer removal, as the rows with and without one show.
struct OfferingDelegate : NodeViewControllerDelegate {};

std::vector<surfkit::MaterialVariant> variantsNamed(const std::vector<std::string>& names) {
    std::vector<surfkit::MaterialVariant> variants;
    for (const std::string& name : names)
        variants.emplace_back(name);
    return variants;
}

// The reverse of variantsNamed: comparing the lists checks number, order and names at once.
QStringList namesOf(const std::vector<surfkit::MaterialVariant>& variants) {
    QStringList names;
    for (const auto& variant : variants)
        names << QString::fromStdString(variant.name);
    return names;
}

// A document whose own materials are the names given, the one named "Wood" with the variants given, its selection
// on the material at that index; and whose scene "/tmp/room.gltf" holds the material "Paint" (its first) with the
// paint variants given.
std::shared_ptr<Document> documentWith(const std::vector<std::string>& materials,
                                       const std::vector<std::string>& woodVariants,
                                       std::optional<surfkit::Index> selected = std::nullopt,
                                       const std::vector<std::string>& paintVariants = {}) {
    // The configuration is edited as a copy; nothing reaches the document until setConfiguration
    // at the end.
    auto document = std::make_shared<Document>();
    surfkit::Configuration configuration = document->configuration();
    configuration.materials = materials;
    surfkit::MaterialConfig wood;
    wood.setVariants(variantsNamed(woodVariants));
    // Filed under the name even when "Wood" is not among the materials given, so a test can have
    // variants for a material without an index.
    configuration.materialConfig["Wood"] = wood;
    configuration.selection = ConfigurationSelection(std::nullopt, selected, std::nullopt);
    // The same path as SceneFixture's file, and the same material name as its box. The box row
    // finds its variants through these two.
    surfkit::SceneConfig room("/tmp/room.gltf");
    surfkit::MaterialConfig paint;
    paint.setVariants(variantsNamed(paintVariants));
    room.materialConfig["Paint"] = paint;
    // The place in this list is the material's index in the scene, so "Paint" is material 0.
    room.materials = {"Paint"};
    configuration.scenes = std::vector<surfkit::SceneConfig>{room};
    document->setConfiguration(configuration);
    return document;
}

} // namespace

// The slots build what they need themselves and pass nothing on, so they can run in any order or
// alone. QTest runs a slot once for each row of the slot with the same name and "_data".
class ProjectViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    // Both groups are there before any scene or document is. Paths starting with 0 or 1 in the
    // other tests rely on this order.
    void groupsComeFirstAndSelectNothing() {
        Fixture f;
        QCOMPARE(f.tree->contents().size(), std::size_t(2));
        QCOMPARE(f.tree->nodeAt({0})->identifier, QStringLiteral("1000"));
        QCOMPARE(f.tree->nodeAt({1})->identifier, QStringLiteral("1001"));
        QVERIFY(f.tree->nodeAt({0})->isGroup() && f.tree->nodeAt({1})->isGroup());
        QVERIFY(f.tree->selectionIndexPaths().empty());
    }

    void aUserSceneGivesRowsForItsNamedNodesOnly() {
        Fixture f;
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        QCOMPARE(f.titles({1}), QStringList{"room.gltf"});
        QCOMPARE(f.titles({1, 0}), (QStringList{"A", "Sun", "Eye", "Box"}));
        QCOMPARE(f.titles({1, 0, 0}), QStringList{"A1"});
        // A has no light, camera or geometry of its own, so its type is unknown; having a child
        // does not change that.
        const std::vector<OutlineNodeType> types{OutlineNodeType::unknown, OutlineNodeType::light,
                                                 OutlineNodeType::camera, OutlineNodeType::geometry};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.tree->nodeAt({1, 0, i})->type, types[std::size_t(i)]);
        QCOMPARE(f.tree->nodeAt({1, 0})->url, std::optional<std::filesystem::path>("/tmp/room.gltf"));
        // The lookup goes from a node to its row: A1 is the first child of A, which is row 0 of
        // scene 0 in group 1. The box is the root's seventh child but row 3, because the three
        // nodes before it without rows do not count.
        QCOMPARE(f.outline->indexPathOfSceneNodeInScene(s.a1, s.scene), (std::optional<IndexPath>{{1, 0, 0, 0}}));
        QCOMPARE(f.outline->indexPathOfSceneNodeInUserScenes(s.box), (std::optional<IndexPath>{{1, 0, 3}}));

        // Added again: one row, holding the new object.
        auto again = std::make_shared<surfkit::PBRProjectScene>(std::filesystem::path("/tmp/room.gltf"), nullptr,
                                                                "room", nullptr);
        // The second object has the same path but no scene graph. It takes over the existing row,
        // and the four rows below stay although it has no nodes to build them from.
        f.outline->insertProjectScenes({again});
        QCOMPARE(f.titles({1}), QStringList{"room.gltf"});
        QCOMPARE(f.tree->nodeAt({1, 0})->objectAs<surfkit::PBRProjectScene>(), again);
        QCOMPARE(f.titles({1, 0}).size(), 4);
    }

    void variantRowsCarryTheirIndex() {
        Fixture f;
        auto builtIn =
            std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(), "Wood", nullptr);
        f.outline->insertProjectScenes({builtIn});
        // The selection passed in leaves the variant open; each row fills in its own place. The
        // second row thus holds material 4 and variant 1.
        f.outline->makeVariantNodes(
            {surfkit::MaterialVariant("v0"), surfkit::MaterialVariant("v1"), surfkit::MaterialVariant("v2")},
            ConfigurationSelection(std::nullopt, 4, std::nullopt), {0, 0, 0});
        QCOMPARE(f.titles({0, 0}), (QStringList{"v0", "v1", "v2"}));
        for (int i = 0; i < 3; ++i) {
            auto variant = f.tree->nodeAt({0, 0, i})->objectAs<surfkit::VariantNode>();
            QCOMPARE(variant->selection(), std::optional(ConfigurationSelection(std::nullopt, 4, i)));
        }
        // With no selection to build on, the row carries none, rather than one with just a variant
        // number.
        f.outline->makeVariantNodes({surfkit::MaterialVariant("w")}, std::nullopt, {0, 0, 0});
        QVERIFY(!f.tree->nodeAt({0, 0, 0})->objectAs<surfkit::VariantNode>()->selection());
    }

    // A material scene's variant rows name the material by its place among the document's materials (none when it
    // is not listed there), and each its own variant.
    void aMaterialScenesVariantRowsNameItsMaterial_data() {
        QTest::addColumn<std::vector<std::string>>("materials");
        QTest::addColumn<std::optional<surfkit::Index>>("material");
        // "Wood" is the second of two names, which makes its index 1.
        QTest::newRow("listed second") << std::vector<std::string>{"Oak", "Wood"} << std::optional<surfkit::Index>(1);
        // The variants are still found, by name, but there is no index to give: the rows'
        // selections keep an empty material and their own variant number.
        QTest::newRow("not listed") << std::vector<std::string>{"Oak"} << std::optional<surfkit::Index>();
    }
    void aMaterialScenesVariantRowsNameItsMaterial() {
        QFETCH(std::vector<std::string>, materials);
        QFETCH(std::optional<surfkit::Index>, material);
        Fixture f;
        auto document = documentWith(materials, {"Dark", "Light"});
        // Set before the insertion, since that is when the variant rows are made. The test itself
        // makes no call for them.
        f.outline->setRepresentedObject(document);
        f.outline->insertProjectScenes(
            {std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(), "Wood", nullptr)});
        // The rows come from the scene's label, "Wood", under which the document keeps the two
        // variants.
        QCOMPARE(f.titles({0, 0}), (QStringList{"Dark", "Light"}));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(f.tree->nodeAt({0, 0, i})->objectAs<surfkit::VariantNode>()->selection(),
                     std::optional(ConfigurationSelection(std::nullopt, material, i)));
        f.outline->setRepresentedObject({});
    }

    void indexPathsOfSelectionsAndBack_data() {
        QTest::addColumn<ConfigurationSelection>("selection");
        QTest::addColumn<IndexPath>("path");
        // In group 0 the material and the variant follow directly: material 2, variant 1 is {0, 2,
        // 1}.
        QTest::newRow("variant of a material") << ConfigurationSelection(std::nullopt, 2, 1) << IndexPath{0, 2, 1};
        QTest::newRow("user scene") << ConfigurationSelection(3, std::nullopt, std::nullopt) << IndexPath{1, 3};
        // A variant cannot be placed without its material, so the path stops at the group and the
        // 4 is dropped.
        QTest::newRow("variant without material")
            << ConfigurationSelection(std::nullopt, std::nullopt, 4) << IndexPath{0};
        // With a scene index the path moves to group 1 and the scene comes first: scene 1,
        // material 2, variant 0 gives {1, 1, 2, 0}.
        QTest::newRow("material of a user scene") << ConfigurationSelection(1, 2, 0) << IndexPath{1, 1, 2, 0};
    }
    void indexPathsOfSelectionsAndBack() {
        QFETCH(ConfigurationSelection, selection);
        QFETCH(IndexPath, path);
        QCOMPARE(ProjectViewController::indexPathFor(selection), path);
    }

    // Not a full reverse of indexPathFor: that function turns user scene 3 into {1, 3}, but {1, 3}
    // gives no selection here. A caller can't send a user scene's selection through both and get
    // it back.
    void selectionsOfIndexPaths_data() {
        QTest::addColumn<std::optional<IndexPath>>("path");
        QTest::addColumn<std::optional<ConfigurationSelection>>("selection");
        const std::optional<ConfigurationSelection> none;
        QTest::newRow("none") << std::optional<IndexPath>() << none;
        // A group row alone names no material, so there is nothing to select.
        QTest::newRow("group") << std::optional<IndexPath>(IndexPath{0}) << none;
        QTest::newRow("material") << std::optional<IndexPath>(IndexPath{0, 2})
                                  << std::optional(ConfigurationSelection(std::nullopt, 2, std::nullopt));
        QTest::newRow("variant") << std::optional<IndexPath>(IndexPath{0, 2, 1})
                                 << std::optional(ConfigurationSelection(std::nullopt, 2, 1));
        // Variants are the deepest rows of group 0; a longer path is refused and not cut to its
        // first three numbers.
        QTest::newRow("four components") << std::optional<IndexPath>(IndexPath{0, 1, 2, 3}) << none;
        // Rows under "Project Scenes" name no selection.
        QTest::newRow("user scene") << std::optional<IndexPath>(IndexPath{1, 3}) << none;
        QTest::newRow("user scene node") << std::optional<IndexPath>(IndexPath{1, 0, 2}) << none;
    }
    void selectionsOfIndexPaths() {
        QFETCH(std::optional<IndexPath>, path);
        QFETCH(std::optional<ConfigurationSelection>, selection);
        QCOMPARE(ProjectViewController::selectionForIndexPath(path), selection);
    }

    void inclusiveKeepsOneSiblingAndTheEchoIsSkippedOnce() {
        Fixture f;
        auto document = std::make_shared<Document>();
        surfkit::Configuration configuration = document->configuration();
        // One scene record, selected by index 0 below, gives the document a place to keep the node
        // states.
        configuration.scenes = std::vector<surfkit::SceneConfig>{surfkit::SceneConfig{}};
        configuration.selection.sceneIndex = 0;
        document->setConfiguration(configuration);
        f.outline->setRepresentedObject(document);
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        // Replaced on each notification, so it holds the latest change and not a sum: the second
        // click further down again finds four states.
        std::vector<surfkit::PBRNodeState> handed;
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            surfkit::PBRDocument::NodeStateChangedNotification, document.get(), [&](const auto& notification) {
                handed =
                    *notification.template value<std::vector<surfkit::PBRNodeState>>(surfkit::PBRDocument::ChangesKey);
            });
        // The state control acts on the selected row and is disabled without one, so the selection
        // comes before the click.
        f.tree->setSelectionIndexPaths({{1, 0, 0}});
        QVERIFY(f.outline->stateControl()->isEnabled(0));

        QTest::mouseClick(f.outline->stateControl()->segmentButton(0), Qt::LeftButton);
        // Four states in one notification: the clicked node first, then its three sibling rows in
        // row order. A1 below it, and the nodes that have no row, are not among them.
        QCOMPARE(handed.size(), std::size_t(4));
        QCOMPARE(handed[0].node, s.a);
        QVERIFY(handed[0].isOn(surfkit::PBRNodeState::ChangeType::keepNode));
        const std::vector<NodePtr> siblings{s.light, s.camera, s.box};
        for (std::size_t i = 0; i < 3; ++i) {
            // Offset by one because the clicked node comes first: handed[1] is Sun, which is also
            // row 1.
            QCOMPARE(handed[i + 1].node, siblings[i]);
            QVERIFY(handed[i + 1].isOn(surfkit::PBRNodeState::ChangeType::ignoreNode));
            QVERIFY(f.tree->nodeAt({1, 0, int(i) + 1})->isIgnored());
        }
        // The click's own echo was skipped; the next one is not.
        QVERIFY(!f.outline->ignoresNextNodeStateEcho());

        // One undo takes back the whole click, the kept row and its ignored siblings together. The
        // rows change through the document's notification, which would not happen if the outline
        // were still skipping one.
        document->undoManager()->undo();
        QVERIFY(!f.tree->nodeAt({1, 0, 0})->isKept());
        QVERIFY(!f.tree->nodeAt({1, 0, 3})->isIgnored());

        document->undoManager()->redo();
        QVERIFY(f.tree->nodeAt({1, 0, 0})->isKept());
        // A click on a segment that is already on turns it off, and lifts the ignore marks from
        // the siblings too.
        QTest::mouseClick(f.outline->stateControl()->segmentButton(0), Qt::LeftButton);
        QCOMPARE(handed.size(), std::size_t(4));
        QVERIFY(!f.tree->nodeAt({1, 0, 0})->isKept());
        for (int i = 1; i <= 3; ++i)
            QVERIFY(!f.tree->nodeAt({1, 0, i})->isIgnored());

        // Hidden hides the node, and undo shows it again.
        QTest::mouseClick(f.outline->stateControl()->segmentButton(2), Qt::LeftButton);
        QVERIFY(f.tree->nodeAt({1, 0, 0})->isHidden());
        // The node's own opacity takes its final value at once; what is seen on the way there is a
        // separate, animated value, checked in the fade test.
        QCOMPARE(s.a->opacity(), 0.0);
        document->undoManager()->undo();
        QVERIFY(!f.tree->nodeAt({1, 0, 0})->isHidden());
        QCOMPARE(s.a->opacity(), 1.0);
        // The node must not stay hidden, nor be hidden later by the end of the fade that was
        // undone.
        QVERIFY(!s.a->isHidden());
        f.outline->setRepresentedObject({});
    }

    // Hidden fades the node out over a quarter of a second; the document's echo of the click does not start the
    // fade again (nor cut it short).
    void theHiddenClickFadesTheNodeOnce() {
        Fixture f;
        auto document = documentWith({}, {});
        // The states go to the selected scene's record.
        surfkit::Configuration configuration = document->configuration();
        // documentWith leaves the scene open. Index 0 is its "/tmp/room.gltf" record, the one that
        // belongs to the fixture's scene.
        configuration.selection.sceneIndex = 0;
        document->setConfiguration(configuration);
        f.outline->setRepresentedObject(document);
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        f.tree->setSelectionIndexPaths({{1, 0, 0}});
        using platform::scene::ImplicitAnimation;
        auto now = ImplicitAnimation::Clock::now();
        // The animation reads this variable through the reference, so the fade moves on just when
        // the test adds to it.
        ImplicitAnimation::setClock([&] { return now; });
        // A failed check returns from the test early; the destructor puts the real clock back in
        // that case as well, before the captured variable is gone.
        struct RealClock {
            ~RealClock() { ImplicitAnimation::setClock(nullptr); }
        } realClockAfterwards;
        QTest::mouseClick(f.outline->stateControl()->segmentButton(ProjectViewController::hiddenSegment),
                          Qt::LeftButton);
        // The row shows its mark at once, ahead of the picture.
        QVERIFY(f.tree->nodeAt({1, 0, 0})->isHidden());
        // The node is still drawn while it fades: only the end of the fade hides it.
        QVERIFY(!s.a->isHidden());
        QCOMPARE(ImplicitAnimation::presentationOpacity(*s.a), 1.0);
        // 125 of 250 milliseconds is half way, hence an opacity of 0.5.
        now += std::chrono::milliseconds(125);
        QCOMPARE(ImplicitAnimation::presentationOpacity(*s.a), 0.5);
        QVERIFY(!s.a->isHidden());
        // 275 milliseconds in total, past the end: the opacity stays at 0 and does not run below
        // it.
        now += std::chrono::milliseconds(150);
        QCOMPARE(ImplicitAnimation::presentationOpacity(*s.a), 0.0);
        // The step that hides the node comes through the main queue, so the queue is run until it
        // has arrived, for five seconds at most.
        QVERIFY(platform::foundation::MainQueue::runUntil([&] { return s.a->isHidden(); }, std::chrono::seconds(5)));
        f.outline->setRepresentedObject({});
    }

    // Without a document no notification comes back from the click. A skip left waiting here would
    // swallow the first real change from a document set later.
    void aClickWithoutDocumentSetsNoEchoToSkip() {
        Fixture f;
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        f.tree->setSelectionIndexPaths({{1, 0, 1}});
        QTest::mouseClick(f.outline->stateControl()->segmentButton(1), Qt::LeftButton);
        QVERIFY(f.tree->nodeAt({1, 0, 1})->isIgnored());
        QVERIFY(!f.outline->ignoresNextNodeStateEcho());
    }

    // The cases use the fixture's row order: {1, 0, 3} is the box with its "Paint" material, {1,
    // 0, 1} the light without one.
    void buttonsAndStateControlFollowTheSelection_data() {
        QTest::addColumn<std::vector<IndexPath>>("selection");
        // copy, delete, state control
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << std::vector<IndexPath>{} << "- - -";
        // Both rows would have a state control if selected alone; together they leave the control
        // and both buttons off.
        QTest::newRow("two rows") << std::vector<IndexPath>{{1, 0, 0}, {1, 0, 1}} << "- - -";
        QTest::newRow("user scene") << std::vector<IndexPath>{{1, 0}} << "copy delete -";
        // Copy follows the material and delete follows the kind of row, so a node can have the
        // first without the second.
        QTest::newRow("node with a material") << std::vector<IndexPath>{{1, 0, 3}} << "copy - state";
        QTest::newRow("node without material") << std::vector<IndexPath>{{1, 0, 1}} << "- - state";
    }
    void buttonsAndStateControlFollowTheSelection() {
        QFETCH(std::vector<IndexPath>, selection);
        QFETCH(QString, expected);
        Fixture f;
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        f.tree->setSelectionIndexPaths(selection);
        // Joined into one string so that a failure shows the two buttons and the control together,
        // for example "copy - state".
        const QString got = QStringList{f.outline->copyButton()->isEnabled() ? "copy" : "-",
                                        f.outline->deleteButton()->isEnabled() ? "delete" : "-",
                                        f.outline->stateControl()->isEnabled(0) ? "state" : "-"}
                                .join(QLatin1Char(' '));
        QCOMPARE(got, expected);
        // Nothing is copied in this test, and paste stays off whatever is selected.
        QVERIFY(!f.outline->pasteButton()->isEnabled());
    }

    // Copy flies the selected row's icon onto the copy button and lets it go there; nothing flies without a
    // selection.
    void copyFliesTheRowsIconToTheCopyButton() {
        Fixture f;
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        QWidget* window = f.outline->view();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Looked up afresh on each call, because the label exists just during a flight and a kept
        // pointer would outlive it.
        auto flying = [&] { return window->findChild<QLabel*>(QStringLiteral("flyingImage")); };
        f.tree->setSelectionIndexPaths({});
        // Called directly: without a selection the copy button is disabled and a click would not
        // get this far.
        f.outline->flySelectedImage(f.outline->copyButton());
        QVERIFY(!flying());

        f.tree->setSelectionIndexPaths({{1, 0, 3}});
        const QRect row = f.outline->outline()->visualRect(f.tree->model()->indexAt({1, 0, 3}));
        const QRect icon = f.outline->selectedRowIconRect();
        QVERIFY(row.contains(icon));
        QCOMPARE(icon.height(), 16);
        // The icon's rectangle is in viewport coordinates and the flying label's in the window's;
        // without the mapping the two could not be compared.
        const QRect start(f.outline->outline()->viewport()->mapTo(window, icon.topLeft()), icon.size());
        const QRect end(f.outline->copyButton()->mapTo(window, QPoint(0, 0)), f.outline->copyButton()->size());
        // Switched on for the click alone. The flight has started by the time animations go off
        // again, and it carries on, as the wait below shows.
        surfkit::ui::AnimationPolicy::setAnimationsEnabled(true);
        QTest::mouseClick(f.outline->copyButton(), Qt::LeftButton);
        surfkit::ui::AnimationPolicy::setAnimationsEnabled(false);
        QVERIFY(flying());
        // No events have run since the click, so the label must still lie exactly over the icon.
        QCOMPARE(flying()->geometry(), start);
        QTest::qWait(ProjectViewController::flightDuration / 2);
        QVERIFY(flying());
        const QPoint halfway = flying()->geometry().topLeft();
        // Timers are not exact enough to expect a certain position half way, so the check asks
        // just that the label is nearer to the button than at the start.
        QVERIFY((halfway - end.topLeft()).manhattanLength() < (start.topLeft() - end.topLeft()).manhattanLength());
        QTRY_VERIFY_WITH_TIMEOUT(!flying(), 3000);
    }

    void deleteAsksOnlyForSceneAndVariantRows() {
        Fixture f;
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        f.outline->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.outline->view()));
        // A node row with a material has a title but is not deleted, by the button or the Delete key.
        f.tree->setSelectionIndexPaths({{1, 0, 3}});
        // The title is that of the material, "Paint", and not the node's name "Box". A title alone
        // is therefore no sign that a row can be removed.
        QCOMPARE(f.outline->selectedItemTitle(), std::optional<QString>(QStringLiteral("Paint")));
        // The delete button is disabled for this row, so the method is called directly to show
        // that it refuses by itself.
        f.outline->deleteItem();
        QVERIFY(!f.outline->removalAlert());
        QTest::keyClick(f.outline->outline(), Qt::Key_Delete);
        QVERIFY(!f.outline->removalAlert());
        // A scene row asks, through the button and through either key.
        f.tree->setSelectionIndexPaths({{1, 0}});
        // 0 stands for the button and is never sent as a key.
        for (int key : {0, int(Qt::Key_Delete), int(Qt::Key_Backspace)}) {
            // Arranged before the alert opens; the press itself comes later, while events run.
            surfkit::ui::testing::pressAlertButtonLater(QStringLiteral("Cancel"));
            if (key)
                QTest::keyClick(f.outline->outline(), Qt::Key(key));
            else
                f.outline->deleteItem();
            // The call has returned with the alert still up, so opening it does not block.
            QVERIFY2(f.outline->removalAlert(), key ? "the key asks" : "the button asks");
            // The alert has to be gone before the next turn, or its check would find this one.
            QTRY_VERIFY(!f.outline->removalAlert());
            // Cancel leaves the scene's row in place.
            QVERIFY(f.tree->nodeAt({1, 0}));
        }
    }

    void theVariantPopupOffersTheVariantsAndEditKeepsTheShownOne() {
        Fixture f;
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        OutlineNode* row = f.tree->nodeAt({1, 0, 3});
        auto sceneNode = row->objectAs<surfkit::SceneNode>();
        // With no document set there are no variants to take, so the row starts empty and the
        // first pop-up lookup below must fail.
        QVERIFY(sceneNode->variants().empty());
        f.outline->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.outline->view()));
        f.outline->outline()->expandAll();
        QCoreApplication::processEvents();
        QVERIFY(!f.outline->variantPopup(row));

        sceneNode->setVariants(
            {surfkit::MaterialVariant("Red"), surfkit::MaterialVariant("Green"), surfkit::MaterialVariant("Blue")});
        // Variant 1 is "Green". In the pop-up it is entry 2, since "Original Material" comes
        // before the variants.
        sceneNode->setSelection(ConfigurationSelection(0, 2, 1));
        f.tree->reload(row);
        QTRY_VERIFY(f.outline->variantPopup(row));
        QComboBox* popup = f.outline->variantPopup(row);
        QStringList items;
        // The separator counts as an entry with empty text, which makes six in all: one for no
        // variant, three variants, the separator and the edit entry.
        for (int i = 0; i < popup->count(); ++i)
            items << popup->itemText(i);
        QCOMPARE(items, (QStringList{"Original Material", "Red", "Green", "Blue", "", "Edit Variants\u2026"}));
        QCOMPARE(popup->currentText(), QStringLiteral("Green"));

        // Gathers what is posted, in order. "button" follows an action when the notification also
        // carries a widget.
        QStringList posted;
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            ProjectOutlinePane::variantChangedNotification, sceneNode.get(), [&](const auto& notification) {
                posted << QString::fromStdString(
                    *notification.template value<std::string>(ProjectOutlinePane::ActionKey));
                if (notification.template value<QWidget*>(ProjectOutlinePane::ButtonKey)) posted << "button";
            });
        popup->setFocus();
        // Choosing through the keyboard: End picks "Edit Variants…", the last item.
        QTest::keyClick(popup, Qt::Key_End);
        QCOMPARE(posted, (QStringList{"Edit", "button"}));
        // The edit entry is an action and not a choice, so the pop-up goes back to the variant in
        // use.
        QCOMPARE(popup->currentText(), QStringLiteral("Green"));
        // Home picks "Original Material". This posts "Select" with no widget after it, and clears
        // the variant index while the selection itself stays.
        QTest::keyClick(popup, Qt::Key_Home);
        QCOMPARE(posted.last(), QStringLiteral("Select"));
        QVERIFY(!sceneNode->selection()->variantIndex);
    }

    void contextMenusOfferRevealAndRemoveOnSceneAndVariantRowsOnly_data() {
        QTest::addColumn<IndexPath>("row");
        QTest::addColumn<bool>("delegate");
        QTest::addColumn<QStringList>("items");
        // No file path, so nothing to show in the file manager; removal is the sole entry.
        QTest::newRow("material scene") << IndexPath{0, 0} << true << QStringList{"Remove Scene \u201cWood\u201d"};
        QTest::newRow("variant") << IndexPath{0, 0, 0} << true << QStringList{"Remove Variant \u201cv0\u201d"};
        QTest::newRow("user scene") << IndexPath{1, 0} << true
                                    << QStringList{"Show in File Manager", "Remove Scene \u201croom.gltf\u201d"};
        // Showing the file does not need a delegate, removing the scene does.
        QTest::newRow("user scene, no delegate") << IndexPath{1, 0} << false << QStringList{"Show in File Manager"};
        QTest::newRow("node") << IndexPath{1, 0, 0} << true << QStringList{};
        QTest::newRow("group") << IndexPath{1} << true << QStringList{};
    }
    void contextMenusOfferRevealAndRemoveOnSceneAndVariantRowsOnly() {
        QFETCH(IndexPath, row);
        QFETCH(bool, delegate);
        QFETCH(QStringList, items);
        Fixture f;
        OfferingDelegate offering;
        // The delegate is a local declared after the fixture and so goes first; it is taken off
        // the outline at the end of the test.
        if (delegate) f.outline->setNodeDelegate(&offering);
        SceneFixture s;
        auto builtIn =
            std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(), "Wood", nullptr);
        f.outline->insertProjectScenes({builtIn, s.scene});
        f.outline->makeVariantNodes({surfkit::MaterialVariant("v0")}, std::nullopt, {0, 0, 0});
        f.outline->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.outline->view()));
        f.outline->outline()->expandAll();
        // The box is none of the rows under test, so the menu opens on an unselected row, the case
        // in which the ring is drawn.
        f.tree->setSelectionIndexPaths({{1, 0, 3}});
        bool ring = false;
        QCOMPARE(menuAt(f.outline, row, &ring), items);
        // An unselected row's menu frames that row while it is open; the ring goes with the menu.
        if (!items.isEmpty()) QVERIFY(ring);
        QVERIFY(f.outline->outline()->contextualRect().isEmpty());
        f.outline->setNodeDelegate(nullptr);
    }

    void theSelectedRowsMenuHasNoRingAndSeveralRowsGetNone() {
        Fixture f;
        OfferingDelegate offering;
        f.outline->setNodeDelegate(&offering);
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        f.outline->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.outline->view()));
        f.outline->outline()->expandAll();
        f.tree->setSelectionIndexPaths({{1, 0}});
        bool ring = true;
        // The two entries are those for showing the file and removing the scene. The selection
        // already marks the row, so there is no ring.
        QCOMPARE(menuAt(f.outline, {1, 0}, &ring).size(), 2);
        QVERIFY(!ring);
        // The clicked row is one of the two selected, and still no menu opens.
        f.tree->setSelectionIndexPaths({{1, 0}, {1, 0, 0}});
        QCOMPARE(menuAt(f.outline, {1, 0}, &ring), QStringList{});
        f.outline->setNodeDelegate(nullptr);
    }

    // The workspace renames a material: the material scene's label, or the variant row whose name was the old one.
    void renamingAMaterialOrAVariant_data() {
        QTest::addColumn<ConfigurationSelection>("at");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("expected"); // the scene's label, then the variant rows' titles and names
        // With no variant index it is the scene that is renamed; the variant rows keep their
        // names.
        QTest::newRow("the material scene") << ConfigurationSelection(std::nullopt, 0, std::nullopt) << "Wood"
                                            << "Beech Dark=Dark Light=Light";
        // Variant 1 is "Light", the old name given, so the index and the name agree and the row is
        // renamed.
        QTest::newRow("the variant of the old name") << ConfigurationSelection(std::nullopt, 0, 1) << "Light"
                                                     << "Wood Dark=Dark Beech=Beech";
        // Variant 1 is "Light" but the old name given is "Dark". They disagree, so neither row
        // changes, not even the one called "Dark".
        QTest::newRow("a variant of another name") << ConfigurationSelection(std::nullopt, 0, 1) << "Dark"
                                                   << "Wood Dark=Dark Light=Light";
        // There is no scene row at index 3: the call does nothing, and must not fall back on
        // another row.
        QTest::newRow("no such row") << ConfigurationSelection(std::nullopt, 3, 0) << "Dark"
                                     << "Wood Dark=Dark Light=Light";
    }
    void renamingAMaterialOrAVariant() {
        QFETCH(ConfigurationSelection, at);
        QFETCH(QString, from);
        QFETCH(QString, expected);
        Fixture f;
        auto wood =
            std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(), "Wood", nullptr);
        f.outline->insertProjectScenes({wood});
        f.outline->makeVariantNodes(variantsNamed({"Dark", "Light"}),
                                    ConfigurationSelection(std::nullopt, 0, std::nullopt), {0, 0, 0});
        f.outline->renameItem(at, from.toStdString(), "Beech");
        QStringList got{QString::fromStdString(wood->label())};
        // Title and variant name are listed as a pair, because the row's text and the object
        // behind it both have to change.
        for (const auto& row : f.tree->nodeAt({0, 0})->children())
            got << row->title + QLatin1Char('=') +
                       QString::fromStdString(row->objectAs<surfkit::VariantNode>()->variant().name);
        QCOMPARE(got.join(QLatin1Char(' ')), expected);
    }

    // The workspace rebuilds a scene's rows: a user scene's from its scene graph, a material scene's from the
    // document's current material; without the rows below only the scene row is refreshed; a scene not loaded is
    // left as it is, title and all.
    void rebuildingASceneFollowsItsGraphOrItsMaterial() {
        Fixture f;
        // Material 1, "Wood", is the current one, from which the material scene's rows are
        // rebuilt.
        auto document = documentWith({"Oak", "Wood"}, {"Dark"}, 1);
        f.outline->setRepresentedObject(document);
        SceneFixture s;
        auto wood =
            std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(), "Wood", nullptr);
        // A rebuild passes over a scene that is not loaded, as the end of this test shows.
        wood->setLoaded(true);
        f.outline->insertProjectScenes({wood, s.scene});
        QCOMPARE(f.titles({0, 0}), QStringList{"Dark"});
        QCOMPARE(f.titles({1}), QStringList{"room.gltf"});
        const QString oldIdentifier = f.tree->nodeAt({1, 0, 0})->identifier;

        // The graph is changed behind the outline's back; the rows know nothing of it until a
        // rebuild.
        s.a->removeFromParentNode();
        surfkit::currentRootNode(*s.scene->scene())->addChildNode(named("Shelf"));
        // Without the rows below, the title changes from the file name to the label, while the
        // removed A is still listed and the new shelf is not.
        f.outline->rebuildProjectScene(s.scene, false);
        QCOMPARE(f.titles({1}), QStringList{"room"});
        QCOMPARE(f.titles({1, 0}), (QStringList{"A", "Sun", "Eye", "Box"}));
        // Now the rows follow the graph: A is gone and the shelf, added last, comes last.
        f.outline->rebuildProjectScene(s.scene, true);
        QCOMPARE(f.titles({1, 0}), (QStringList{"Sun", "Eye", "Box", "Shelf"}));
        QVERIFY(f.tree->nodeAt({1, 0, 0})->identifier != oldIdentifier);

        surfkit::Configuration configuration = document->configuration();
        configuration.materialConfig["Wood"].setVariants(variantsNamed({"Dark", "Bleached", "Oiled"}));
        // The edited configuration is a copy, so it has to be set before the rebuild can see the
        // new variants.
        document->setConfiguration(configuration);
        f.outline->rebuildProjectScene(wood, true);
        QCOMPARE(f.titles({0, 0}), (QStringList{"Dark", "Bleached", "Oiled"}));
        // "Oiled" is the third variant, index 2, of "Wood", which is material 1 of the document.
        QCOMPARE(f.tree->nodeAt({0, 0, 2})->objectAs<surfkit::VariantNode>()->selection(),
                 std::optional(ConfigurationSelection(std::nullopt, 1, 2)));

        s.scene->setLoaded(false);
        // The label changes while the scene is unloaded. If the rebuild went ahead, this name
        // would appear as the title and the check below would fail.
        s.scene->setLabel("elsewhere");
        f.outline->rebuildProjectScene(s.scene, true);
        QCOMPARE(f.titles({1}), QStringList{"room"});
        QCOMPARE(f.titles({1, 0}).size(), 4);
        f.outline->setRepresentedObject({});
    }

    // After a selection in a user scene the workspace hands the node's variants to the rows of its material (in
    // that scene, of that material index); their pop-ups then show the selected variant. Rows of another material
    // keep theirs.
    void updatingVariantsReachesTheRowsOfTheNodesMaterialOnly() {
        Fixture f;
        auto document = documentWith({}, {}, std::nullopt, {"Gloss", "Matte"});
        f.outline->setRepresentedObject(document);
        SceneFixture s;
        // A second node painted with Paint, and one with another material the scene lists second.
        auto shelfGeometry = std::make_shared<platform::scene::Geometry>();
        // The shelf gets the box's own materials, so two rows share "Paint" and both must follow
        // an update that names just the box.
        shelfGeometry->setMaterials(s.box->geometry()->materials());
        surfkit::currentRootNode(*s.scene->scene())->addChildNode(Node::make(shelfGeometry, "Shelf"));
        auto stool = Node::make(std::make_shared<platform::scene::Geometry>(), "Stool");
        auto lacquer = platform::scene::Material::make();
        lacquer->setName("Lacquer");
        stool->geometry()->setMaterials({lacquer});
        surfkit::currentRootNode(*s.scene->scene())->addChildNode(stool);
        surfkit::Configuration configuration = document->configuration();
        surfkit::MaterialConfig lacquered;
        lacquered.setVariants(variantsNamed({"Red"}));
        configuration.scenes.value().at(0).materialConfig["Lacquer"] = lacquered;
        // The order gives the indices: "Paint" is 0 and "Lacquer" 1. The update picks its rows by
        // these numbers.
        configuration.scenes.value().at(0).materials = {"Paint", "Lacquer"};
        document->setConfiguration(configuration);
        // Inserted after the configuration is complete, because the rows take their variants and
        // material index from it now.
        f.outline->insertProjectScenes({s.scene});
        f.outline->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.outline->view()));
        f.outline->outline()->expandAll();
        // The shelf and the stool were added after the box, so they follow it as rows 4 and 5.
        OutlineNode* box = f.tree->nodeAt({1, 0, 3});
        OutlineNode* shelf = f.tree->nodeAt({1, 0, 4});
        OutlineNode* stoolRow = f.tree->nodeAt({1, 0, 5});
        QCOMPARE(stoolRow->title, QStringLiteral("Stool"));
        QCOMPARE(namesOf(stoolRow->objectAs<surfkit::SceneNode>()->variants()), QStringList{"Red"});

        configuration = document->configuration();
        // "Satin" is new and becomes variant 2. The rows still hold the old two until
        // updateVariants is called.
        configuration.scenes.value().at(0).materialConfig["Paint"].setVariants(
            variantsNamed({"Gloss", "Matte", "Satin"}));
        document->setConfiguration(configuration);
        // Scene 0, material 0, variant 2: the rows take the three variants from the document and
        // this selection from the call.
        f.outline->updateVariants(s.box, ConfigurationSelection(0, 0, 2), s.scene);
        for (OutlineNode* row : {box, shelf}) {
            auto sceneNode = row->objectAs<surfkit::SceneNode>();
            QCOMPARE(namesOf(sceneNode->variants()), (QStringList{"Gloss", "Matte", "Satin"}));
            QCOMPARE(sceneNode->selection(), std::optional(ConfigurationSelection(0, 0, 2)));
            // The pop-up catches up with its row while events run, hence the wait.
            QTRY_VERIFY(f.outline->variantPopup(row) && f.outline->variantPopup(row)->currentText() == "Satin");
        }
        QCOMPARE(namesOf(stoolRow->objectAs<surfkit::SceneNode>()->variants()), QStringList{"Red"});
        // The stool's material index 1 is what kept it out of an update for material 0.
        QCOMPARE(stoolRow->objectAs<surfkit::SceneNode>()->selection()->materialIndex,
                 std::optional<surfkit::Index>(1));
        f.outline->setRepresentedObject({});
    }

    // The variant update over rows of scene nodes: a row takes the new variants and the whole selection when its
    // scene and material indices are the update's (a row without selection when the update has neither), and the
    // rows come back children first.
    void theVariantUpdateMatchesSceneAndMaterial_data() {
        QTest::addColumn<ConfigurationSelection>("update");
        QTest::addColumn<QStringList>("updated");
        // The variant index plays no part in the match: the first row has variant 1 selected, the
        // child none, and both are taken. The child is reached although its parent, with material
        // 3, is not.
        QTest::newRow("scene 0, material 2") << ConfigurationSelection(0, 2, std::nullopt)
                                             << QStringList{"same material, another variant", "child of the same"};
        // Two missing indices match a row without a selection; the variant index 1 does not get in
        // the way.
        QTest::newRow("neither index") << ConfigurationSelection(std::nullopt, std::nullopt, 1)
                                       << QStringList{"no selection"};
        // Material 2 alone is not enough. The operation still reports, with an empty list.
        QTest::newRow("another scene") << ConfigurationSelection(1, 2, std::nullopt) << QStringList{};
    }
    void theVariantUpdateMatchesSceneAndMaterial() {
        QFETCH(ConfigurationSelection, update);
        QFETCH(QStringList, updated);
        TreeController tree;
        // Inserts a row at the path, so a parent has to be put in before its child: {1} comes
        // before {1, 0}.
        auto row = [&](const IndexPath& path, const char* title, std::optional<ConfigurationSelection> selection) {
            auto sceneNode = std::make_shared<surfkit::SceneNode>(named(title), variantsNamed({"Old"}), selection);
            tree.insert(path, std::make_unique<OutlineNode>(OutlineNodeType::geometry, title, sceneNode));
        };
        row({0}, "same material, another variant", ConfigurationSelection(0, 2, 1));
        row({1}, "another material", ConfigurationSelection(0, 3, std::nullopt));
        row({1, 0}, "child of the same", ConfigurationSelection(0, 2, std::nullopt));
        row({2}, "no selection", std::nullopt);
        // Empty until the operation reports, which tells "did not report" from "reported no rows".
        std::optional<std::vector<IndexPath>> handed;
        VariantUpdateOperation operation(
            variantsNamed({"New"}), update, nodeList(tree.model()->root()->children()), tree.model(),
            [&](std::optional<std::vector<IndexPath>> paths) { handed = std::move(paths); });
        operation.execute();
        QVERIFY(handed);
        QStringList got;
        // The paths are turned back into titles through the tree, which also checks that they lead
        // to the right rows.
        for (const IndexPath& path : *handed)
            got << tree.nodeAt(path)->title;
        QCOMPARE(got, updated);
        // A std::function, since a lambda held in auto could not call itself. It visits the rows
        // at all depths and checks the untouched ones too.
        std::function<void(const OutlineNode&)> check = [&](const OutlineNode& parent) {
            for (const auto& child : parent.children()) {
                auto sceneNode = child->objectAs<surfkit::SceneNode>();
                const bool isUpdated = updated.contains(child->title);
                QCOMPARE(namesOf(sceneNode->variants()), QStringList{isUpdated ? "New" : "Old"});
                // The selection is replaced as a whole: the first row goes from variant 1 to none,
                // as in the update.
                if (isUpdated) QCOMPARE(sceneNode->selection(), std::optional(update));
                check(*child);
            }
        };
        check(*tree.model()->root());
    }

    void renameFromTheMenuEditsThatRow() {
        Fixture f;
        SceneFixture s;
        f.outline->insertProjectScenes({s.scene});
        f.outline->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.outline->view()));
        f.outline->outline()->expandAll();
        // Another row than the one to be renamed, to show that the menu acts on the row it was
        // opened on and not on the selection.
        f.tree->setSelectionIndexPaths({{1, 0, 0}});
        // The menu handler takes the view's row numbers, not index paths, so the scene's row is
        // converted first.
        const int row = f.outline->outline()->rowOf(f.tree->model()->indexAt({1, 0}));
        f.outline->handleContextualMenu(NodeViewController::renameTag, {row});
        // The selection has moved to the renamed row.
        QCOMPARE(f.tree->selectionIndexPaths(), (std::vector<IndexPath>{{1, 0}}));
        auto* editor = f.outline->outline()->findChild<QLineEdit*>(QStringLiteral("titleEditor"));
        QVERIFY(editor && editor->isVisible());
        // The editor offers the scene's label, not the title "room.gltf" that the row shows.
        QCOMPARE(editor->text(), QStringLiteral("room"));
    }
};

// The test class has Q_OBJECT inside a .cpp file, so the code moc makes for it is included below,
// after the class is complete.
SURFKIT_UI_TEST_MAIN(ProjectViewControllerTests)
#include "ProjectViewControllerTests.moc"
