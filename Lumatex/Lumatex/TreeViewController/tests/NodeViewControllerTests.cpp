// The outline base through its view: the search (too short, matches children first, no match, clearing restores
// the earlier selection), the removal alert's texts and its suppression default, removal without a delegate,
// renaming in place (trimmed, red while refused, reverted), and clicks refused between the edit notifications.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <fstream>

#include "Lumatex/Lumatex/TreeViewController/NodeViewController.h"
#include "Lumatex/Lumatex/TreeViewController/NodeViewControllerDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/Pasteboard.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using surfkit::ui::testing::beepCount;

// Lets a vector of index paths serve as a column type in the data tables below. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<IndexPath>)

namespace {

// Without an object the std::any stays empty, which stands for a row that has no model object
// behind it.
std::unique_ptr<OutlineNode> row(OutlineNodeType type, const QString& title, std::any object = {}) {
    return std::make_unique<OutlineNode>(type, title, std::move(object));
}

// Two groups: "Material Scenes" with scenes "Wood" and "Abc Stone" (under it the variant "abcd"), "Project Scenes"
// with the scene "room.obj".
struct Fixture {
    surfkit::ui::ViewControllerPtr owner{new NodeViewController};
    NodeViewController* controller = static_cast<NodeViewController*>(owner.get());
    QWidget* window = nullptr;

    Fixture() {
        window = controller->view();
        window->resize(300, 400);
        TreeController* tree = controller->treeControllerObject();
        // The groups go in before their children, because the tree inserts nothing at a path whose
        // parent is missing.
        tree->insert({0}, row(OutlineNodeType::container, materialScenesTitle()));
        tree->insert({1}, row(OutlineNodeType::container, projectScenesTitle()));
        // This scene and "Abc Stone" are made without a file path, while "room.obj" gets one. The
        // removal alert calls Wood a material and room.obj a scene.
        tree->insert({0, 0}, row(OutlineNodeType::scene, "Wood",
                                 std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(),
                                                                            "Wood", nullptr)));
        tree->insert({0, 1}, row(OutlineNodeType::scene, "Abc Stone",
                                 std::make_shared<surfkit::PBRProjectScene>(std::nullopt, surfkit::PBRScene::make(),
                                                                            "Abc Stone", nullptr)));
        // Parent and child both contain "abc", so one query matches two levels of the tree and the
        // search has an order to show.
        tree->insert({0, 1, 0}, row(OutlineNodeType::variant, "abcd",
                                    std::make_shared<surfkit::VariantNode>(surfkit::MaterialVariant("abcd"), nullptr,
                                                                           std::nullopt)));
        tree->insert({1, 0}, row(OutlineNodeType::scene, "room.obj",
                                 std::make_shared<surfkit::PBRProjectScene>(std::filesystem::path("/tmp/room.obj"),
                                                                            nullptr, "room", nullptr)));
        // Rows below a collapsed parent have no rectangle to click, and the search test needs
        // group {0} to start out expanded.
        controller->outline()->expandAll();
        // Inserting selects the new row, so the selection would otherwise be left on room.obj at
        // {1, 0}. The tests count on starting from Wood.
        tree->setSelectionIndexPaths({{0, 0}});
    }
    TreeController* tree() const { return controller->treeControllerObject(); }
    // The point is in the coordinates of the outline's viewport, so clicks have to be sent there
    // and not to the outline itself. The row's parents have to be expanded.
    QPoint centerOf(const IndexPath& path) const {
        return controller->outline()->visualRect(tree()->model()->indexAt(path)).center();
    }
};

struct RecordingDelegate : NodeViewControllerDelegate {
    QStringList refused;
    QStringList log;
    // Answers from the refused list and logs nothing, so the log shows completed renames and
    // removals but not the questions asked on the way.
    bool shouldRenameNode(QTreeView*, const OutlineNode&, const QString& name) override {
        return !refused.contains(name);
    }
    // Reads the title from the node, so the log proves that the new title was already in place
    // when the delegate was told: "renamed Oak", not "renamed abcd".
    void didRenameNode(QTreeView*, OutlineNode& node) override { log << "renamed " + node.title; }
    // Logs the nodes and leaves them in the tree. A row that is still there afterwards shows that
    // the outline left the removal to its delegate.
    void removeNodes(QTreeView*, const std::vector<OutlineNode*>& nodes) override {
        for (OutlineNode* node : nodes)
            log << "remove " + node->title;
    }
};

// An outline whose rows stand for a material of project scene 1.
struct SceneMaterialOutline : NodeViewController {
    // Gives the same answer for whatever row is asked about, so the drag test needs no real scene
    // configuration behind its row.
    std::optional<surfkit::ConfigurationSelection> dragSelection(const OutlineNode&) const override {
        return surfkit::ConfigurationSelection(1, 0, std::nullopt);
    }
};

// Asks the model for the drag data directly, without moving the mouse. A null result means that
// the drag is refused; otherwise the caller owns the data, as with any item model in Qt.
QMimeData* dragOf(NodeViewController* controller, const IndexPath& path) {
    OutlineModel* model = controller->treeControllerObject()->model();
    return model->mimeData({model->indexAt(path)});
}

} // namespace

class NodeViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each of its data rows. The
    // default is shared by the whole process, so without the reset a test that stores true would
    // keep the alert from showing in later ones.
    void init() {
        platform::foundation::UserDefaults::standard().setBool(NodeViewController::removeAlertSuppressionKey, false);
    }

    void searchSelectsMatchesChildrenFirstAndClearingRestores_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::vector<IndexPath>>("selected");
        // "ab" is contained in two titles, so an unchanged selection can come only from the query
        // being too short, not from a lack of matches.
        QTest::newRow("two letters change nothing") << "ab" << std::vector<IndexPath>{{0, 0}};
        QTest::newRow("three letters") << "abc" << std::vector<IndexPath>{{0, 1, 0}, {0, 1}};
        QTest::newRow("upper case") << "ABC" << std::vector<IndexPath>{{0, 1, 0}, {0, 1}};
        QTest::newRow("no match clears") << "xyz" << std::vector<IndexPath>{};
    }
    void searchSelectsMatchesChildrenFirstAndClearingRestores() {
        QFETCH(QString, query);
        QFETCH(std::vector<IndexPath>, selected);
        Fixture f;
        f.controller->search(query);
        // The search delivers its result through the event loop, so the selection is not read
        // until the pending events have run.
        QCoreApplication::processEvents();
        auto paths = f.tree()->selectionIndexPaths();
        // Both lists are sorted, so this comparison checks which rows are selected and not their
        // order. The order is checked below on the search result itself, whose first entry has to
        // be the child {0, 1, 0}.
        std::sort(paths.begin(), paths.end());
        std::sort(selected.begin(), selected.end());
        QCOMPARE(paths, selected);
        // The length test leaves out "ab", which expects a selected row although no search ran for
        // it.
        if (query.size() >= 3 && !selected.empty())
            QCOMPARE(f.controller->searchOperation()->searchResult().front(), (IndexPath{0, 1, 0}));
        // Without a match the group is collapsed, which makes the check for an expanded group at
        // the end meaningful for "xyz".
        if (selected.empty()) QVERIFY(!f.controller->outline()->isExpanded(f.tree()->model()->indexAt({0})));
        // A second search of the series keeps the selection from before the first.
        f.controller->search(QStringLiteral("room"));
        QCoreApplication::processEvents();
        QCOMPARE(f.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{1, 0}}));
        // Clearing needs no turn of the event loop: the selection and the expanded rows are
        // checked straight after the call.
        f.controller->search(QString());
        // The result is Wood at {0, 0}, the selection from before the first query, and not the one
        // the first query made. For "abc" that would have been {0, 1, 0} and {0, 1}.
        QCOMPARE(f.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{0, 0}}));
        QVERIFY(f.controller->outline()->isExpanded(f.tree()->model()->indexAt({0})));
        // The backup has to be empty once it is restored, so that the next series of searches
        // stores its own starting selection.
        QVERIFY(f.controller->backup().empty());
    }

    void removalAlertTextPerRowKind_data() {
        QTest::addColumn<std::vector<IndexPath>>("rows");
        QTest::addColumn<QString>("message");
        QTest::newRow("built-in scene") << std::vector<IndexPath>{{0, 0}}
                                        << "Do you really want to remove the material \u201cWood\u201d?";
        QTest::newRow("user scene") << std::vector<IndexPath>{{1, 0}}
                                    << "Do you really want to remove the scene \u201croom.obj\u201d?";
        QTest::newRow("variant") << std::vector<IndexPath>{{0, 1, 0}}
                                 << "Do you really want to remove \u201cabcd\u201d?";
        // The two rows are of different kinds, and the text then names neither a kind nor a title.
        QTest::newRow("two nodes") << std::vector<IndexPath>{{0, 0}, {1, 0}}
                                   << "Do you really want to remove the selected items?";
    }
    void removalAlertTextPerRowKind() {
        QFETCH(std::vector<IndexPath>, rows);
        QFETCH(QString, message);
        Fixture f;
        std::vector<OutlineNode*> nodes;
        // The tree owns these nodes; the list just borrows them and must not be used after a row
        // is removed.
        for (const IndexPath& path : rows)
            nodes.push_back(f.tree()->nodeAt(path));
        // The text comes from a static function, so the wording is checked here without opening an
        // alert. The next test compares the text of a real one.
        QCOMPARE(NodeViewController::removalMessage(nodes), message);
    }

    void theDefaultIsStoredOnlyWhenConfirmedWithTheBox_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("stored");
        // A ticked box alone stores nothing: cancelling drops the tick together with the removal,
        // so the alert appears again next time.
        QTest::newRow("cancel, ticked") << "Cancel" << true << false << false;
        QTest::newRow("ok, unticked") << "OK" << false << true << false;
        QTest::newRow("ok, ticked") << "OK" << true << true << true;
    }
    void theDefaultIsStoredOnlyWhenConfirmedWithTheBox() {
        QFETCH(QString, button);
        QFETCH(bool, ticked);
        QFETCH(bool, removed);
        QFETCH(bool, stored);
        Fixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        QString shown;
        // The press has to be scheduled before the removal is requested, since the alert does not
        // exist yet. The callback works on the open box: it keeps the text for the later check and
        // sets the tick whose effect the table describes.
        surfkit::ui::testing::pressAlertButtonLater(button, [&](QMessageBox* box) {
            shown = box->text();
            box->checkBox()->setChecked(ticked);
        });
        f.tree()->setSelectionIndexPaths({{1, 0}});
        f.controller->removeSelectedItems();
        // The removal ends when the controller no longer holds an alert. The macro keeps the event
        // loop running until then, so the checks below see the final state for either button.
        QTRY_VERIFY(!f.controller->removalAlert());
        QCOMPARE(shown, QStringLiteral("Do you really want to remove the scene \u201croom.obj\u201d?"));
        // room.obj is the single child of its group, so no other row can move up to {1, 0} and the
        // path names nothing once it is gone.
        QCOMPARE(f.tree()->nodeAt({1, 0}) == nullptr, removed);
        QCOMPARE(
            platform::foundation::UserDefaults::standard().boolValue(NodeViewController::removeAlertSuppressionKey),
            stored);
        // Without a delegate the first child of the first row is selected afterwards.
        if (removed) QCOMPARE(f.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{0, 0}}));
    }

    void suppressedRemovalGoesToTheDelegateAndAnEmptySelectionDoesNothing() {
        Fixture f;
        RecordingDelegate delegate;
        f.controller->setNodeDelegate(&delegate);
        // With the default set, no alert is opened; nothing in this test would press its button.
        platform::foundation::UserDefaults::standard().setBool(NodeViewController::removeAlertSuppressionKey, true);
        // The empty selection comes first, while the log is still empty, so any call to the
        // delegate would show.
        f.tree()->setSelectionIndexPaths({});
        f.controller->removeSelectedItems();
        QVERIFY(delegate.log.isEmpty());
        f.tree()->setSelectionIndexPaths({{0, 0}, {0, 1}});
        f.controller->removeSelectedItems();
        QCOMPARE(delegate.log, (QStringList{"remove Wood", "remove Abc Stone"}));
        // The delegate removes; the outline removes nothing itself.
        QVERIFY(f.tree()->nodeAt({0, 1}));
        // The delegate is declared after the fixture and is therefore destroyed before it.
        // Detaching it keeps the controller from holding a dangling pointer while the fixture is
        // torn down.
        f.controller->setNodeDelegate(nullptr);
    }

    void renamingTrimsTurnsRedWhileRefusedAndReverts_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("accepted, trimmed") << "  Oak  " << false << "Oak" << QStringList{"renamed Oak"};
        // The refused text never reaches the node: the title stays "abcd" and the delegate hears
        // of no rename.
        QTest::newRow("refused") << "Taken" << true << "abcd" << QStringList{};
        QTest::newRow("unchanged is reported") << "abcd" << false << "abcd" << QStringList{"renamed abcd"};
    }
    void renamingTrimsTurnsRedWhileRefusedAndReverts() {
        QFETCH(QString, typed);
        QFETCH(bool, red);
        QFETCH(QString, title);
        QFETCH(QStringList, log);
        Fixture f;
        RecordingDelegate delegate;
        delegate.refused << "Taken";
        f.controller->setNodeDelegate(&delegate);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        const QModelIndex index = f.tree()->model()->indexAt({0, 1, 0});
        f.tree()->setSelectionIndexPaths({{0, 1, 0}});
        // Opens the editor from code, so the test does not depend on which clicks or keys start an
        // edit.
        f.controller->outline()->edit(index);
        auto* editor = f.controller->outline()->findChild<QLineEdit*>(QStringLiteral("titleEditor"));
        QVERIFY(editor);
        // The editor opens with the current title. Selecting it lets the typed text replace "abcd"
        // instead of being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        // Checked before Return is pressed, so the colour has to follow the typing. "Taken" is
        // refused only when its last letter arrives; "Take" is not in the refused list.
        QCOMPARE(editor->palette().color(QPalette::Text) == QColor(Qt::red), red);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.tree()->nodeAt({0, 1, 0})->title, title);
        // The editor can outlive the keystroke that closes it, so the check waits until it is gone
        // from the outline.
        QTRY_VERIFY(!f.controller->outline()->findChild<QLineEdit*>(QStringLiteral("titleEditor")));
        QCOMPARE(delegate.log, log);
        f.controller->setNodeDelegate(nullptr);
    }

    // A subclass that sets rowToAdd before inserting gets the new row's title into editing once the row shows; an
    // insertion while rowToAdd is -1 opens no editor.
    void anAddedRowIsEditedOnceItShows() {
        Fixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        f.tree()->setSelectionIndexPaths({{0, 1}});
        f.controller->insertNode(row(OutlineNodeType::category, QStringLiteral("untitled")));
        // Gives a delayed editor the chance to open, so that the check for none is not passed just
        // because it came too early.
        QCoreApplication::processEvents();
        QVERIFY(!f.controller->outline()->findChild<QLineEdit*>(QStringLiteral("titleEditor")));

        // The selection is set again so that the second insertion starts from the same row as the
        // first.
        f.tree()->setSelectionIndexPaths({{0, 1}});
        // This local hides the helper function of the same name, which is why the node below is
        // made with make_unique directly.
        const int row = f.controller->outline()->rowOf(f.tree()->model()->indexAt({0, 1}));
        // Has to be set before the insertion, which reads it to decide whether the new row's title
        // goes into editing.
        f.controller->setRowToAdd(row);
        f.controller->insertNode(
            std::make_unique<OutlineNode>(OutlineNodeType::category, QStringLiteral("New Folder")));
        QTRY_VERIFY(f.controller->outline()->findChild<QLineEdit*>(QStringLiteral("titleEditor")));
        QCOMPARE(f.controller->outline()->findChild<QLineEdit*>(QStringLiteral("titleEditor"))->text(),
                 QStringLiteral("New Folder"));
        // Back at -1 the request is used up, and a later insertion opens no editor.
        QCOMPARE(f.controller->rowToAdd(), -1);
    }

    void aClickBetweenTheEditNotificationsBeeps() {
        Fixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        auto& center = platform::foundation::NotificationCenter::defaultCenter();
        center.post(NodeViewController::editStartNotification);
        // Takes a baseline instead of resetting the counter; the check below needs just one more
        // beep than before.
        const int beeps = beepCount();
        QTest::mouseClick(f.controller->outline()->viewport(), Qt::LeftButton, {}, f.centerOf({1, 0}));
        QCOMPARE(f.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{0, 0}}));
        QVERIFY(beepCount() > beeps);
        center.post(NodeViewController::editEndNotification);
        // Waits longer than the double-click interval, because two clicks at one spot in quick
        // succession could be taken as a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(f.controller->outline()->viewport(), Qt::LeftButton, {}, f.centerOf({1, 0}));
        QCOMPARE(f.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{1, 0}}));
        // A group row is not selected by a click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(f.controller->outline()->viewport(), Qt::LeftButton, {}, f.centerOf({1}));
        QCOMPARE(f.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{1, 0}}));
    }

    void dragsWriteFileContentsOrAreRefused() {
        QTemporaryDir folder;
        const std::string file = (folder.path() + QStringLiteral("/Rust.pbr")).toStdString();
        // The stream is a temporary and is closed at the end of this statement, so the contents
        // are on disk before anything is dragged.
        std::ofstream(file) << "{}";
        Fixture f;
        TreeController* tree = f.tree();
        auto material = row(OutlineNodeType::material, QStringLiteral("Rust"));
        material->url = file;
        // Index 2 follows the two groups at the top level. The file was set beforehand, since the
        // move leaves the local pointer empty.
        tree->insert({2}, std::move(material));
        tree->insert({3}, row(OutlineNodeType::material, QStringLiteral("No file")));

        // A library material's file, selected or not.
        tree->setSelectionIndexPaths({{0, 0}});
        // The dragged row is {2} while the selection is Wood, so a library material does not have
        // to be selected to be dragged.
        std::unique_ptr<QMimeData> data(dragOf(f.controller, {2}));
        QVERIFY(data && data->hasFormat(QString::fromLatin1(surfkit::Pasteboard::fileContentsType)));
        // A copyable row without file and without document has nothing to write.
        tree->setSelectionIndexPaths({{3}});
        QVERIFY(!dragOf(f.controller, {3}));
        // A user scene row with its file: only as the single selected row.
        QVERIFY(!dragOf(f.controller, {1, 0}));

        // A row standing for a material of a project scene is refused.
        surfkit::ui::ViewControllerPtr owner(new SceneMaterialOutline);
        auto* outline = static_cast<NodeViewController*>(owner.get());
        outline->view();
        // The insert selects the row, and a variant with its object counts as copyable, so neither
        // a missing selection nor the row's type gives a reason for refusal.
        outline->treeControllerObject()->insert(
            {0}, row(OutlineNodeType::variant, QStringLiteral("v"),
                     std::make_shared<surfkit::VariantNode>(surfkit::MaterialVariant("v"), nullptr, std::nullopt)));
        QVERIFY(!dragOf(outline, {0}));
    }

    void rowHeightsPerType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("extra");
        // The type travels as an int, since OutlineNodeType is not declared as a metatype in this
        // file; the test converts it back.
        QTest::newRow("node") << int(OutlineNodeType::geometry) << 0;
        QTest::newRow("category") << int(OutlineNodeType::category) << 4;
        QTest::newRow("subcategory") << int(OutlineNodeType::subCategory) << 4;
        QTest::newRow("scene") << int(OutlineNodeType::scene) << 36;
        QTest::newRow("variant") << int(OutlineNodeType::variant) << 36;
        QTest::newRow("material") << int(OutlineNodeType::material) << 42;
    }
    void rowHeightsPerType() {
        QFETCH(int, type);
        QFETCH(int, extra);
        Fixture f;
        OutlineItemDelegate delegate(f.controller);
        OutlineNode node(OutlineNodeType(type), QStringLiteral("x"));
        // The height is checked relative to the base height, so the table holds for different
        // fonts. With a base of 18, for example, a material row is 18 + 42 = 60 high.
        QCOMPARE(delegate.rowHeight(&node), delegate.baseHeight() + extra);
        OutlineNode separator(OutlineNodeType::separator, {});
        // A separator has a fixed height that does not build on the base height.
        QCOMPARE(delegate.rowHeight(&separator), 8);
    }

    void indicatorsPerFlagSet_data() {
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << false << false << false << "-";
        QTest::newRow("hidden and kept") << true << true << false << "hidden InclusiveGreen";
        // With both flags set, ignoring wins over keeping.
        QTest::newRow("ignored and kept") << false << true << true << "Exclusion";
        QTest::newRow("hidden") << true << false << false << "hidden";
    }
    void indicatorsPerFlagSet() {
        QFETCH(bool, hide);
        QFETCH(bool, keep);
        QFETCH(bool, ignore);
        QFETCH(QString, shown);
        OutlineNode node(OutlineNodeType::geometry, QStringLiteral("Box"));
        // Set directly: the setters would keep only one of keep and ignore.
        if (hide) node.flags.insert(OutlineNodeFlag::hideNode);
        if (keep) node.flags.insert(OutlineNodeFlag::keepNode);
        if (ignore) node.flags.insert(OutlineNodeFlag::ignoreNode);
        // The indicators are worked out from the flags alone, so they can be checked without
        // painting a row.
        const auto indicators = OutlineItemDelegate::indicatorsOf(node);
        QStringList got;
        if (indicators.hidden) got << "hidden";
        // exportState may be null, which means that no export sign is shown, so it has to be
        // tested before the conversion to a string.
        if (indicators.exportState) got << QString::fromLatin1(indicators.exportState);
        QCOMPARE(got.isEmpty() ? QStringLiteral("-") : got.join(QLatin1Char(' ')), shown);
    }
};

SURFKIT_UI_TEST_MAIN(NodeViewControllerTests)
#include "NodeViewControllerTests.moc"
