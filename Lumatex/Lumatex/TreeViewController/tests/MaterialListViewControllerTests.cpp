// The scene material browser over a small scene: Oak shared by Chair, an unnamed node and Table, Brass on Bulb. The
// rows and titles it shows, what a click announces (and what it does not), the single-row filter, refusal while a
// map is edited, and the workspace's requests, which select on the main queue and announce nothing.
#include <QLabel>
#include <QListView>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListViewController.h"
#include "Lumatex/Lumatex/TreeViewController/NodeViewController.h"
#include "Lumatex/Lumatex/TreeViewController/TwoColumnBrowser.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"
#include "SurfkitUI/Controls/SystemFont.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::foundation::NotificationCenter;
using platform::scene::MaterialPtr;
using platform::scene::Node;
using platform::scene::NodePtr;

namespace {

// The name does double duty in these tests: the first column lists it and currentMaterialSelection
// answers with it, while selectedMaterials hands back the very pointer made here.
MaterialPtr material(const char* name) {
    auto made = platform::scene::Material::make();
    made->setName(name);
    return made;
}

// Builds a node that belongs to no scene until a test adds it to a root, which is how the "Empty"
// and "Stray" nodes stay outside. A nullopt name leaves the node unnamed, and the browser then
// lists it as "<untitled_node>".
NodePtr geometryNode(std::optional<std::string> name, std::vector<MaterialPtr> materials) {
    auto geometry = std::make_shared<platform::scene::Geometry>();
    geometry->setMaterials(std::move(materials));
    return Node::make(geometry, std::move(name));
}

// Counts the browser's two announcements.
struct Announcements {
    int materials = 0, nodes = 0;
    // The callback captures this, so the object has to stay at the address where it was built; the
    // tests keep it as a plain local and never copy or move it.
    platform::foundation::ObserverToken materialObserver = NotificationCenter::defaultCenter().addObserver(
        surfkit::PBRScene::NotificationNames::materialSelectionChanged, nullptr,
        [this](const platform::foundation::Notification&) { ++materials; });
    platform::foundation::ObserverToken nodeObserver = NotificationCenter::defaultCenter().addObserver(
        surfkit::PBRScene::NotificationNames::nodeSelectionChanged, nullptr,
        [this](const platform::foundation::Notification&) { ++nodes; });
    // Reads and resets both counters in one call, so a caller sees just the posts since its last
    // call. After a step that gave {1, 0}, a click that posts nothing gives {0, 0} and not {1, 0}
    // again.
    std::pair<int, int> take() {
        const std::pair<int, int> counted{materials, nodes};
        materials = nodes = 0;
        return counted;
    }
};

struct Fixture {
    // Members are initialised in the order they are declared, so the materials have to stand above
    // the nodes that are built from them.
    MaterialPtr oak = material("Oak"), brass = material("Brass");
    NodePtr chair = geometryNode("Chair", {oak}), unnamed = geometryNode(std::nullopt, {oak});
    NodePtr table = geometryNode("Table", {oak}), bulb = geometryNode("Bulb", {brass});
    std::shared_ptr<Document> document = std::make_shared<Document>();
    surfkit::PBRProjectScenePtr scene;
    surfkit::ui::ViewControllerPtr owner{new MaterialListViewController};
    // A typed, non-owning view of the controller that owner holds; it has to be declared after
    // owner, from which it is initialised.
    MaterialListViewController* list = static_cast<MaterialListViewController*>(owner.get());
    TwoColumnBrowser* browser = nullptr;

    Fixture() {
        auto preview = surfkit::PBRScene::make();
        NodePtr root = surfkit::currentRootNode(*preview);
        // The order of adding fixes the rows of the second column. Under Oak these are Chair 0,
        // the unnamed node 1 and Table 2; under Brass, Bulb is row 0.
        for (const NodePtr& node : {chair, unnamed, table, bulb})
            root->addChildNode(node);
        scene = std::make_shared<surfkit::PBRProjectScene>(std::filesystem::path("/tmp/room.gltf"), preview, "room",
                                                           nullptr);
        scene->setLoaded(true);
        // The tree is built from the root after the four nodes are attached to it. A test that
        // adds another node builds a new tree and reloads the browser.
        scene->setMaterialTree(std::make_shared<surfkit::MaterialTree>(root));
        document->setSelectedProjectScene(scene);
        // The clicks aim at the rectangles of rows, so the view needs a size and a layout before a
        // test can hit anything.
        list->view()->resize(360, 240);
        list->view()->show();
        browser = list->browser();
        list->setRepresentedObject(document);
        list->reloadBrowserAsync();
        // The reload goes through the main queue. Draining it here means that both columns are
        // filled or emptied before the constructor returns and the first test line runs.
        platform::foundation::MainQueue::drain();
    }
    // Sends a mouse click to the centre of the row's rectangle, so the selection changes by the
    // path a user's click takes. The row has to exist in the column, since the position comes from
    // its rectangle.
    void click(int column, int row, Qt::KeyboardModifiers modifiers = {}) {
        QListView* view = browser->listView(column);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(view->model()->index(row, 0)).center());
    }
    std::pair<std::vector<int>, std::vector<int>> rows() const {
        return {browser->selectedRows(0), browser->selectedRows(1)};
    }
};

using Rows = std::vector<int>;

} // namespace

class MaterialListViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpProcess(); }

    void theColumnsListTheTreesNamesAndTheNodesOfTheSelectedOne() {
        Fixture fixture;
        TwoColumnBrowser* browser = fixture.browser;
        QCOMPARE(browser->title(0), QStringLiteral("Scene Materials"));
        QCOMPARE(browser->title(1), QStringLiteral("Used by Nodes"));
        // Brass comes first although the nodes using Oak were added before Bulb, so the rows do
        // not follow the order of the scene. The other tests rely on Brass being row 0 and Oak row
        // 1.
        QCOMPARE(browser->texts(0), (QStringList{"Brass", "Oak"}));
        QVERIFY(browser->texts(1).isEmpty());
        fixture.click(0, 1);
        QCOMPARE(browser->texts(1), (QStringList{"Chair", "<untitled_node>", "Table"}));
        fixture.click(0, 0);
        QCOMPARE(browser->texts(1), QStringList{"Bulb"});
        // The small control font's size plus 4 points.
        const double points = surfkit::ui::smallSystemFont().pointSizeF() + 4;
        // Points become pixels at 72 points to the inch. With an 11 point font, for example, the
        // row is 15 points high, which at 96 dots per inch is 15 * 96 / 72 = 20 pixels.
        QCOMPARE(browser->rowHeight(), qRound(points * browser->logicalDpiY() / 72.0));
        QCOMPARE(browser->listView(0)->visualRect(browser->listView(0)->model()->index(0, 0)).height(),
                 browser->rowHeight());

        // A material the tree has dropped since the reload stands for nothing: its row lists no nodes.
        auto dropped = fixture.scene->materialTree()->childNodes();
        // The map is a local copy, so erasing from it changes nothing in the tree until
        // setChildNodes puts it back. The browser is not reloaded, which is why Oak still has a
        // row to click.
        dropped.erase("Oak");
        fixture.scene->materialTree()->setChildNodes(dropped);
        fixture.click(0, 1);
        QVERIFY(browser->texts(1).isEmpty());
        QVERIFY(!fixture.list->selectedNodesInBrowser());

        // Without a selected project scene the browser is empty.
        fixture.document->setSelectedProjectScene(nullptr);
        fixture.list->loadColumnZero();
        QVERIFY(browser->texts(0).isEmpty());
    }

    void clicksAnnounceOnlyChangedNamesAndSelectOneRow() {
        Fixture fixture;
        Announcements announced;
        struct Step {
            const char* what;
            int column, row;
            Qt::KeyboardModifiers modifiers;
            std::pair<int, int> posts;
            Rows materialRows, nodeRows;
        };
        // The steps share one fixture and build on each other: the expected rows of a step include
        // what earlier steps left selected. Reordering them changes the expected posts, since a
        // click on a row that is already selected posts nothing.
        const std::vector<Step> steps = {
            {"a material", 0, 1, {}, {1, 0}, {1}, {}},
            {"the selected material again", 0, 1, {}, {0, 0}, {1}, {}},
            {"a node", 1, 0, {}, {0, 1}, {1}, {0}},
            {"the same node again", 1, 0, {}, {0, 0}, {1}, {0}},
            {"a shift-click over three rows: the first", 1, 2, Qt::ShiftModifier, {0, 0}, {1}, {0}},
            {"another node", 1, 2, {}, {0, 1}, {1}, {2}},
            {"another material, which empties the nodes", 0, 0, {}, {1, 0}, {0}, {}},
        };
        for (const Step& step : steps) {
            fixture.click(step.column, step.row, step.modifiers);
            QVERIFY2(announced.take() == step.posts, step.what);
            QVERIFY2(fixture.rows() == std::make_pair(step.materialRows, step.nodeRows), step.what);
        }
        QCOMPARE(*fixture.list->currentMaterialSelection(), std::vector<std::string>{"Brass"});
        // The last step emptied the node column but posted no node change, so the current node
        // selection still names Table, the node announced last.
        QCOMPARE(*fixture.list->currentNodeSelection(), std::vector<std::string>{"Table"});
    }

    void whileAMapIsEditedEveryClickBeepsAndBothColumnsKeepTheirRows() {
        Fixture fixture;
        fixture.click(0, 1);
        fixture.click(1, 0);
        Announcements announced;
        auto& beeps = surfkit::ui::testing::beepCount();
        // beepCount gives a reference to the shared counter, so this assignment resets it for the
        // whole process and drops beeps from the clicks above.
        beeps = 0;
        NotificationCenter::defaultCenter().post(NodeViewController::editStartNotification);
        // The first column's click must not take the second column's row, nor the second the first's.
        for (auto [column, row] : {std::pair{0, 0}, std::pair{1, 2}, std::pair{1, 0}, std::pair{0, 1}}) {
            // The four clicks cover both kinds of row in both columns: first the unselected ones,
            // Brass and Table, then the ones already selected, Chair and Oak. The latter could
            // pass unnoticed by the rows alone, so the beeps are counted too.
            fixture.click(column, row);
            QCOMPARE(fixture.rows(), std::make_pair(Rows{1}, Rows{0}));
        }
        // A lower bound, since the test does not fix how many beeps a single refused click makes.
        QVERIFY(beeps >= 4);
        QCOMPARE(announced.take(), std::make_pair(0, 0));

        NotificationCenter::defaultCenter().post(NodeViewController::editEndNotification);
        beeps = 0;
        fixture.click(1, 2);
        QCOMPARE(fixture.rows(), std::make_pair(Rows{1}, Rows{2}));
        QCOMPARE(beeps, 0);
        // The material is the one announced before the edit.
        QCOMPARE(announced.take(), std::make_pair(0, 1));
    }

    void theWorkspacesRequestsSelectOnTheMainQueueAndAnnounceNothing() {
        Fixture fixture;
        Announcements announced;
        const NodePtr empty = geometryNode("Empty", {});
        // A node of the scene with three materials, the first Bulb's Brass: only that material's row, and no node,
        // though the node is listed under Brass.
        const NodePtr lamp = geometryNode("Lamp", {fixture.brass, material("Pewter"), material("Steel")});
        // Lamp joins the scene first, then the tree is rebuilt and the browser reloaded. Pewter
        // and Steel are listed after Oak, so Brass and Oak keep rows 0 and 1 in the cases below.
        surfkit::currentRootNode(*fixture.scene->scene())->addChildNode(lamp);
        fixture.scene->setMaterialTree(
            std::make_shared<surfkit::MaterialTree>(surfkit::currentRootNode(*fixture.scene->scene())));
        fixture.list->reloadBrowserAsync();
        platform::foundation::MainQueue::drain();
        struct Case {
            const char* what;
            NodePtr node;
            Rows materialRows, nodeRows;
        };
        // The cases run in sequence on one browser. The node without materials follows one that
        // left a row selected in both columns, so its empty rows show that the old selection is
        // cleared.
        const std::vector<Case> cases = {
            {"one material: it and the node", fixture.table, {1}, {2}},
            {"no materials: nothing", empty, {}, {}},
            {"the unnamed node", fixture.unnamed, {1}, {1}},
            {"three materials: the first only", lamp, {0}, {}},
            {"a node of another scene", geometryNode("Stray", {fixture.oak}), {1}, {}},
        };
        for (const Case& each : cases) {
            fixture.list->selectMaterialsOfNode(each.node);
            platform::foundation::MainQueue::drain();
            QVERIFY2(fixture.rows() == std::make_pair(each.materialRows, each.nodeRows), each.what);
        }
        // The second material is in no row of the browser; it is passed over and does not keep
        // Brass from being selected.
        fixture.list->selectMaterials({fixture.bulb->geometry()->materials().front(), material("Unknown")});
        // Before the queue is drained the rows are still those of the last case, Oak at row 1.
        // This shows that the request does not select within the call.
        QCOMPARE(fixture.rows().first, Rows{1});
        platform::foundation::MainQueue::drain();
        QCOMPARE(fixture.rows().first, Rows{0});
        QCOMPARE(announced.take(), std::make_pair(0, 0));
        // Nothing was announced, so nothing is selected for the workspace.
        QVERIFY(!fixture.list->selectedMaterials());
        // The requests left Brass selected, so this click on Oak is a change and is announced.
        // From then on selectedMaterials has an answer.
        fixture.click(0, 1);
        QCOMPARE(*fixture.list->selectedMaterials(), std::vector<MaterialPtr>{fixture.oak});
    }
};

SURFKIT_UI_TEST_MAIN(MaterialListViewControllerTests)
#include "MaterialListViewControllerTests.moc"
