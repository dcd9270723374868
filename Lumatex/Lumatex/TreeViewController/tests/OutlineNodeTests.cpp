// The outline's row records and their tree: what each type and model object answers, the export-state flags that
// exclude each other, and the tree controller's index paths, inserts that select and one announcement per change.
#include <QSignalSpy>

#include "Lumatex/Lumatex/TreeViewController/OutlineNode.h"
#include "Lumatex/Lumatex/TreeViewController/TreeController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRLibrary/MaterialLibraryNode.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using Type = OutlineNodeType;

namespace {

// The table stores one of these values instead of the object itself. makeObject builds the object
// when the row is tested, so each data row gets a fresh one.
enum class Object { none, scene, variant, sceneNodeWithMaterial, sceneNodeBare, libraryNode };

std::any makeObject(Object object) {
    switch (object) {
    case Object::none:
        return {};
    case Object::scene:
        return std::make_shared<surfkit::PBRProjectScene>(std::nullopt, nullptr, "Wood", nullptr);
    case Object::variant:
        return std::make_shared<surfkit::VariantNode>(surfkit::MaterialVariant("Dark"), nullptr, std::nullopt);
    case Object::sceneNodeWithMaterial:
    case Object::sceneNodeBare: {
        // Holds a reference to every scene node made here until the process ends. A node therefore
        // outlives the SceneNode made from it, whether or not that SceneNode owns it.
        static std::vector<platform::scene::NodePtr> keep;
        auto geometry = std::make_shared<platform::scene::Geometry>();
        // The material is the one difference between the two scene node cases, so it alone
        // accounts for the geometry row being copyable in one and not in the other.
        if (object == Object::sceneNodeWithMaterial) geometry->setMaterials({platform::scene::Material::make()});
        keep.push_back(platform::scene::Node::make(geometry, "Box"));
        return std::make_shared<surfkit::SceneNode>(keep.back(), std::vector<surfkit::MaterialVariant>{}, std::nullopt);
    }
    case Object::libraryNode:
        return std::make_shared<surfkit::MaterialLibraryNode>("Metals",
                                                              surfkit::MaterialLibraryNode::LibraryNodeType::category);
    }
    // Reached by no enumerator, since each one returns above; it gives the function a value on
    // every path.
    return {};
}

// Takes the children by value and moves them into the new node, adding each at the end to keep
// their order. A braced list cannot hold unique_ptr values, because its elements are copied, so
// callers fill a vector first.
std::unique_ptr<OutlineNode> node(const QString& title, std::vector<std::unique_ptr<OutlineNode>> children = {}) {
    auto made = std::make_unique<OutlineNode>(Type::geometry, title);
    for (auto& child : children)
        made->insertChild(made->childCount(), std::move(child));
    return made;
}

} // namespace

// Makes both enums usable as column types in the data table below.
Q_DECLARE_METATYPE(Type)
Q_DECLARE_METATYPE(Object)

class OutlineNodeTests : public QObject {
    Q_OBJECT
private slots:
    void answersPerTypeAndObject_data() {
        QTest::addColumn<Type>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<Object>("object");
        // Expected: leaf, group, editable, removable, copyable, canAdd, displayTitle, info.
        QTest::addColumn<QString>("expected");
        const QString projectScenes = projectScenesTitle();
        // The expected text has six words, with a dash for each answer that is no, then the
        // display title and the info. Every row here begins with "leaf", because none of them is
        // given a child.
        QTest::newRow("group row") << Type::container << projectScenes << Object::none
                                   << "leaf group - - - - " + projectScenes + " -";
        // The title alone does not make a group: with an object behind it the container is no
        // longer one, and becomes removable and copyable.
        QTest::newRow("container titled as a group, with an object")
            << Type::container << projectScenes << Object::scene << "leaf - - removable copyable - Wood' -";
        QTest::newRow("other container") << Type::container << "Other" << Object::none << "leaf - - - - - Other -";
        QTest::newRow("built-in scene") << Type::scene << "file" << Object::scene
                                        << "leaf - editable removable copyable canAdd Wood -";
        // With an object that is not a scene the row keeps its abilities, but its display title
        // falls back to its own title, "file", where the row above shows "Wood".
        QTest::newRow("scene of another object")
            << Type::scene << "file" << Object::variant << "leaf - editable removable copyable canAdd file -";
        // Without any object a scene row loses all the abilities it has above; its type is not
        // enough.
        QTest::newRow("scene without object") << Type::scene << "file" << Object::none << "leaf - - - - - file -";
        QTest::newRow("variant") << Type::variant << "Dark" << Object::variant
                                 << "leaf - editable removable copyable canAdd Dark -";
        QTest::newRow("node with a material")
            << Type::geometry << "Box" << Object::sceneNodeWithMaterial << "leaf - - - copyable - Box -";
        QTest::newRow("node without material")
            << Type::geometry << "Box" << Object::sceneNodeBare << "leaf - - - - - Box -";
        QTest::newRow("light") << Type::light << "Sun" << Object::none << "leaf - - - - - Sun -";
        // The library node behind a category decides whether items can be added; the next row has
        // none and answers no.
        QTest::newRow("category of a library node")
            << Type::category << "Metals" << Object::libraryNode << "leaf group editable - - canAdd Metals -";
        QTest::newRow("category without library node")
            << Type::category << "Metals" << Object::none << "leaf group editable - - - Metals -";
        QTest::newRow("subcategory") << Type::subCategory << "Steel" << Object::none
                                     << "leaf - editable removable - canAdd Steel -";
        QTest::newRow("material") << Type::material << "Rust" << Object::none << "leaf - - removable copyable - Rust -";
        // The title is empty, so the separating spaces on either side of it stand next to each
        // other. Dropping one would make the comparison fail.
        QTest::newRow("separator") << Type::separator << "" << Object::none << "leaf - - - - -  -";
    }
    void answersPerTypeAndObject() {
        QFETCH(Type, type);
        QFETCH(QString, title);
        QFETCH(Object, object);
        QFETCH(QString, expected);
        OutlineNode row(type, title, makeObject(object));
        auto word = [](bool on, const char* name) { return on ? QString::fromLatin1(name) : QStringLiteral("-"); };
        QString got = QStringList{word(row.isLeaf(), "leaf"),         word(row.isGroup(), "group"),
                                  word(row.isEditable(), "editable"), word(row.isRemovable(), "removable"),
                                  word(row.isCopyable(), "copyable"), word(row.canAddItems(), "canAdd")}
                          .join(QLatin1Char(' '));
        // An absent info becomes a dash, like an answer of no.
        got += QLatin1Char(' ') + row.displayTitle() + QLatin1Char(' ') + row.info().value_or(QStringLiteral("-"));
        // A container with an object titled as a group shows its own title: name it apart from the scene's label.
        expected.replace(QStringLiteral("Wood'"), projectScenesTitle());
        QCOMPARE(got, expected);
    }

    void leavesAreChildlessNodesAndSeparators() {
        OutlineNode category(Type::category, QStringLiteral("Metals"));
        QVERIFY(category.isLeaf());
        // The same node changes its answer once it has a child, so isLeaf follows the children and
        // not a value fixed at construction.
        category.insertChild(0, node(QStringLiteral("a")));
        QVERIFY(!category.isLeaf());
        OutlineNode separator(Type::separator, {});
        separator.insertChild(0, node(QStringLiteral("a")));
        // A separator stays a leaf even with a child in it; here the type decides.
        QVERIFY(separator.isLeaf());
    }

    void keepAndIgnoreExcludeEachOtherAndLeaveHiddenAlone() {
        OutlineNode row(Type::geometry, QStringLiteral("Box"));
        row.setHidden(true);
        row.setIgnored(true);
        // Keeping a row that is ignored clears the ignored flag; the lines below check the
        // opposite direction as well. The hidden flag is set first so that each change can show
        // that it leaves it alone.
        row.setKept(true);
        QVERIFY(row.isKept() && !row.isIgnored() && row.isHidden());
        row.setIgnored(true);
        QVERIFY(!row.isKept() && row.isIgnored() && row.isHidden());
        row.setIgnored(false);
        row.setKept(false);
        QVERIFY(!row.isKept() && !row.isIgnored() && row.isHidden());
        row.setHidden(false);
        // Turning the flags off has to remove them from the set; nothing may stay behind once the
        // last one is cleared.
        QVERIFY(row.flags.empty());
    }

    void hidingARowFadesItsNodeAndAnUntouchedNodeStaysAsItIs() {
        auto box = platform::scene::Node::make(QStringLiteral("Box").toStdString());
        OutlineNode row(
            Type::geometry, QStringLiteral("Box"),
            std::make_shared<surfkit::SceneNode>(box, std::vector<surfkit::MaterialVariant>{}, std::nullopt));
        row.setKept(true);
        row.setIgnored(true);
        // Neither export flag touches the scene node; hiding does.
        QVERIFY(!box->isHidden());
        row.setHidden(true);
        // The row's flag changes at once, but the scene node follows with a fade, so its state is
        // awaited and not read directly.
        QTRY_VERIFY(box->isHidden());
        row.setHidden(false);
        QTRY_VERIFY(!box->isHidden());
        // The node is visible again before this is checked, but visible does not yet mean fully
        // opaque, so the opacity is awaited separately.
        QTRY_COMPARE(box->opacity(), 1.0);
    }

    void findsANodeByIdentityDepthFirst() {
        std::vector<std::unique_ptr<OutlineNode>> roots;
        roots.push_back(node(QStringLiteral("a"), {}));
        std::vector<std::unique_ptr<OutlineNode>> children;
        // Both children have the same title, so a search by title would stop at {1, 0}. The
        // expected {1, 1} can be found only by comparing pointers.
        children.push_back(node(QStringLiteral("same")));
        children.push_back(node(QStringLiteral("same")));
        roots.push_back(node(QStringLiteral("b"), std::move(children)));
        const OutlineNode* second = roots[1]->child(1);
        QCOMPARE(indexPathOfNode(second, roots), std::optional<std::vector<int>>(std::vector<int>{1, 1}));
        OutlineNode stranger(Type::geometry, QStringLiteral("same"));
        // The stranger shares the title but is in none of the trees, so the answer is empty and
        // not the path of a namesake.
        QVERIFY(!indexPathOfNode(&stranger, roots));
    }

    void treeControllerInsertsSelectingAndAnnouncesEachChangeOnce() {
        TreeController tree;
        // One change is announced in two ways, as a Qt signal and as a notification, and the test
        // counts them separately so that neither can be missing or doubled.
        QSignalSpy changes(&tree, &TreeController::selectionChanged);
        int posted = 0;
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            OutlineTreeController::selectionChangedNotification, static_cast<const OutlineTreeController*>(&tree),
            [&](const auto&) { ++posted; });

        tree.insert({0}, node(QStringLiteral("a")));
        tree.insert({1}, node(QStringLiteral("b")));
        tree.insert({1, 0}, node(QStringLiteral("b0")));
        // One announcement for each insert, although an insert changes both the rows and the
        // selection. Each new row takes the selection from the one before, which leaves b0 at {1,
        // 0}.
        QCOMPARE(changes.count(), 3);
        QCOMPARE(posted, 3);
        QCOMPARE(tree.selectionIndexPaths(), (std::vector<IndexPath>{{1, 0}}));
        QCOMPARE(tree.nodeAt({1, 0})->title, QStringLiteral("b0"));
        // A path whose parent is missing inserts nothing and announces nothing.
        QVERIFY(!tree.insert({5, 0}, node(QStringLiteral("x"))));
        QCOMPARE(changes.count(), 3);

        // The path {9, 9} names no row and is dropped without spoiling the others, and setting
        // several paths counts as one change.
        tree.setSelectionIndexPaths({{0}, {9, 9}, {1}});
        QCOMPARE(changes.count(), 4);
        QCOMPARE(tree.selectionIndexPaths(), (std::vector<IndexPath>{{0}, {1}}));
        QCOMPARE(tree.selectedObjects().size(), std::size_t(2));

        // Removing a selected row changes the selection: one announcement.
        tree.remove({{0}, {7}});
        QCOMPARE(changes.count(), 5);
        QCOMPARE(tree.selectionIndexPaths(), (std::vector<IndexPath>{{0}}));
        QCOMPARE(tree.nodeAt({0})->title, QStringLiteral("b"));
        // Three inserts, one selection and one removal make five; the failed insert adds nothing.
        QCOMPARE(posted, 5);
    }

    void removingSeveralPathsRemovesTheRowsTheyNamed() {
        TreeController tree;
        for (int i = 0; i < 4; ++i)
            tree.insert({i}, node(QString::number(i)));
        tree.insert({2, 0}, node(QStringLiteral("2.0")));
        // The paths mean the rows as they stand before the call. Removing them one by one from the
        // front would go wrong: without row 1, the row "3" moves to index 2, so {2, 0} would look
        // under the wrong parent and {3} would name nothing.
        tree.remove({{1}, {2, 0}, {3}});
        QCOMPARE(tree.contents().size(), std::size_t(2));
        QCOMPARE(tree.nodeAt({0})->title, QStringLiteral("0"));
        QCOMPARE(tree.nodeAt({1})->title, QStringLiteral("2"));
        // The row "2" has moved up to index 1 and has lost its child, so the nested path was
        // removed from the right parent.
        QVERIFY(tree.nodeAt({1})->isLeaf());
    }

    void viewSelectionsPassTheRuleAndCodeSelectionsDoNot() {
        TreeController tree;
        tree.insert({0}, node(QStringLiteral("a")));
        tree.insert({1}, node(QStringLiteral("b")));
        // The rule refuses b alone. It is set after the inserts, which have left b selected.
        tree.selectionModel()->setRule(
            [&](const QModelIndex& index) { return tree.model()->nodeOf(index)->title != "b"; });
        tree.selectionModel()->select(tree.model()->indexAt({0}), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(tree.selectionIndexPaths(), (std::vector<IndexPath>{{0}}));
        // ClearAndSelect on a refused row does nothing at all: it neither selects b nor clears a.
        // A plain selection model would have moved the selection.
        tree.selectionModel()->select(tree.model()->indexAt({1}), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(tree.selectionIndexPaths(), (std::vector<IndexPath>{{0}}));
        // The controller's own setter is not held back by the rule, so code can select a row that
        // a click cannot.
        tree.setSelectionIndexPaths({{1}});
        QCOMPARE(tree.selectionIndexPaths(), (std::vector<IndexPath>{{1}}));
    }
};

SURFKIT_UI_TEST_MAIN(OutlineNodeTests)
#include "OutlineNodeTests.moc"
