// The variant editor over a document whose Wood has the variants Oak and Ash and whose Stone has Granite, opened for
// a node row whose selection is Wood while the document's current material is Stone: new names, adding a copy,
// removing, renaming through the name field (trimmed, refused in red and put back, the own name kept), Escape and
// Cancel writing nothing, and Done writing Wood's list as one undoable step.
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/TreeViewController/EditVariantViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using surfkit::ConfigurationSelection;
using surfkit::MaterialVariant;

namespace {

using Names = std::vector<std::string>;

// The single roughness entry is what tells variants apart when their material is compared: "0.25"
// for Oak, "0.5" for Ash, "0.75" for Granite.
MaterialVariant variant(const char* name, const char* roughness) {
    return MaterialVariant(name, std::nullopt, {{"roughness.contents", roughness}});
}

// Keeps the list's order, so a comparison with a Names literal checks the order as well as the
// names.
Names namesOf(const std::vector<MaterialVariant>& variants) {
    Names names;
    for (const MaterialVariant& each : variants)
        names.push_back(each.name);
    return names;
}

// The arguments are the scene, material and variant index. Material 0 is Wood because Fixture
// lists it first; with no variant index, no row starts out selected.
const ConfigurationSelection wood(std::nullopt, 0, std::nullopt);
const ConfigurationSelection stone(std::nullopt, 1, std::nullopt);

// One editor, opened on one row and already showing, with its own document. Tests read the
// editor's working list through editor->variants() and the stored one through documentNames(), and
// the difference between the two shows what has been written.
struct Fixture {
    std::shared_ptr<Document> document = std::make_shared<Document>();
    platform::scene::NodePtr node =
        platform::scene::Node::make(std::make_shared<platform::scene::Geometry>(), std::string("Board"));
    std::shared_ptr<surfkit::SceneNode> sceneNode;
    surfkit::ui::ViewControllerPtr owner{new EditVariantViewController};
    // Borrowed from owner, which keeps the controller alive. It must stay declared after owner,
    // since members are initialized in the order of their declaration.
    EditVariantViewController* editor = static_cast<EditVariantViewController*>(owner.get());

    // Without a document the editor still lists the row's variants, which the scene node brings
    // along. An absent rowSelection stands for a row with no selection of its own.
    explicit Fixture(bool withDocument = true, std::optional<ConfigurationSelection> rowSelection = wood) {
        // The cancel test expects canUndo() to be false after its edits, so this setup must not
        // leave an undo step behind.
        document->modifyConfiguration([](surfkit::Configuration& configuration) {
            // The order fixes the indices that the constants above use: Wood is 0, Stone is 1.
            configuration.materials = {"Wood", "Stone"};
            configuration.materialConfig.clear();
            surfkit::MaterialConfig woodConfig("Wood");
            woodConfig.setVariants({variant("Oak", "0.25"), variant("Ash", "0.5")});
            surfkit::MaterialConfig stoneConfig("Stone");
            stoneConfig.setVariants({variant("Granite", "0.75")});
            configuration.materialConfig.insert_or_assign("Wood", woodConfig);
            configuration.materialConfig.insert_or_assign("Stone", stoneConfig);
            // The document shows Stone; the row the editor opens from is Wood's.
            configuration.selection = stone;
        });
        // Reads the variants from the configuration, so it has to come after the block above. A
        // row without a selection gets Stone's list, but the node itself is still told that there
        // is none.
        sceneNode = std::make_shared<surfkit::SceneNode>(
            node, document->configuration().variants(rowSelection.value_or(stone)), rowSelection);
        // Size and visibility come first because selectRow() clicks at the rectangle of a row,
        // which takes a view that is laid out.
        editor->view()->resize(260, 220);
        editor->view()->show();
        if (withDocument) editor->setRepresentedObject(document);
        editor->setSceneNode(sceneNode);
        // Comes last, when both the document, if there is one, and the scene node are in place.
        editor->reloadVariants();
        // Runs what the steps above may have queued, so that a test starts with nothing pending.
        platform::foundation::MainQueue::drain();
    }
    QListView* table() const { return editor->tableView(); }
    void selectRow(int row) const {
        // An item view takes its mouse events on the viewport, and visualRect() is in viewport
        // coordinates, so the click goes there and not to the table itself.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          table()->visualRect(table()->model()->index(row, 0)).center());
    }
    std::vector<int> selectedRows() const {
        std::vector<int> rows;
        for (const QModelIndex& index : table()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        return rows;
    }
    // Opens the row's name field (a click, then F2) and types the text over its name.
    QLineEdit* type(int row, const QString& text) const {
        selectRow(row);
        // Keys, unlike clicks, go to the table itself, as it is the widget that handles the edit
        // key.
        QTest::keyClick(table(), Qt::Key_F2);
        auto* field = table()->findChild<QLineEdit*>(QStringLiteral("variantNameField"));
        // The null goes back to the test to be checked there: QVERIFY returns without a value, so
        // it can't be used in a function that returns a pointer.
        if (!field) return nullptr;
        // With the whole name selected, the first key replaces it; otherwise "Birch" could end up
        // joined to "Oak".
        field->selectAll();
        // The text arrives key by key, so the field passes through "S", "St" and so on before
        // "Stone". Its colour counts only after the last key.
        QTest::keyClicks(field, text);
        return field;
    }
    // Return commits the field once the event loop turns; the view then closes it.
    void commit(QLineEdit* field) const {
        // The view may delete the field when it closes it. QPointer then turns null, where a plain
        // pointer would dangle in the check below.
        QPointer<QLineEdit> open(field);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!open || !open->isVisible());
    }
    Names documentNames(const ConfigurationSelection& selection) const {
        return namesOf(document->configuration().variants(selection));
    }
};

// Looks at the palette's text colour, so a refusal shown in some other way, such as a style sheet,
// would not be noticed.
bool isRed(const QLineEdit* field) {
    return field->palette().color(QPalette::Text) == QColor(Qt::red);
}

} // namespace

class EditVariantViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpProcess(); }

    void theNodesVariantsShowWithItsCurrentOneSelected() {
        // Variant index 1 is Ash, hence row 1 is expected to be selected.
        Fixture fixture(true, ConfigurationSelection(std::nullopt, 0, 1));
        QCOMPARE(fixture.table()->model()->rowCount(), 2);
        QCOMPARE(fixture.table()->model()->index(0, 0).data().toString(), QStringLiteral("Oak"));
        QCOMPARE(fixture.selectedRows(), std::vector<int>{1});
        QVERIFY(fixture.editor->minusButton()->isEnabled());
        // The default row selection has no variant index, so nothing is selected and there is
        // nothing to remove. The first fixture is still alive, and the next line also checks that
        // a second editor leaves its selection alone.
        Fixture none;
        QVERIFY(fixture.selectedRows() == std::vector<int>{1} && none.selectedRows().empty());
        QVERIFY(!none.editor->minusButton()->isEnabled());
    }

    void addingNamesTheNewVariantFreelyAndCopiesTheSelectedOne() {
        {
            // With Wood current and in use, the first new name is Wood_1; with Wood_1 listed the next is Wood_2.
            Fixture fixture;
            // Fixture leaves Stone current, while the names expected below start with Wood.
            fixture.document->modifyConfiguration([](surfkit::Configuration& c) { c.selection = wood; });
            QTest::mouseClick(fixture.editor->plusButton(), Qt::LeftButton);
            // Oak and Ash hold rows 0 and 1, so the new variant lands in row 2.
            QCOMPARE(fixture.selectedRows(), std::vector<int>{2});
            // The first add left Wood_1 selected. Clearing it makes the second add start from no
            // selection, the case that gives an empty variant.
            fixture.table()->selectionModel()->clearSelection();
            QTest::mouseClick(fixture.editor->plusButton(), Qt::LeftButton);
            // Wood_2 shows that names which are only in the editor's list count as taken, as
            // Wood_1 has not reached the document.
            QCOMPARE(namesOf(fixture.editor->variants()), (Names{"Oak", "Ash", "Wood_1", "Wood_2"}));
            // Nothing selected: an empty variant.
            QVERIFY(fixture.editor->variants().back().material.empty());
            QCOMPARE(fixture.selectedRows(), std::vector<int>{3});
        }
        {
            // With no document there is no material to name the variant after, so the plain
            // "Variant" is expected below.
            Fixture fixture(false);
            fixture.selectRow(1);
            QTest::mouseClick(fixture.editor->plusButton(), Qt::LeftButton);
            const MaterialVariant& added = fixture.editor->variants().back();
            QCOMPARE(added.name, std::string("Variant"));
            // A copy of Ash's values under the new name, selected as the new last row.
            QCOMPARE(added.material, variant("Ash", "0.5").material);
            QCOMPARE(fixture.selectedRows(), std::vector<int>{2});
        }
    }

    void removingSelectsTheRowThatTakesItsPlace() {
        struct Case {
            const char* what;
            // rowsAdded is counted on top of Oak and Ash; selected is the row to remove, numbered
            // after the adding.
            int rowsAdded, selected;
            std::vector<int> after;
            bool minusEnabled;
        };
        // With one row added the rows are 0 to 2. Removing 2 leaves 0 and 1, so the selection
        // falls back to 1; removing 0 moves Ash up into row 0, which stays selected.
        const std::vector<Case> cases = {
            {"the last of three: the new last", 1, 2, {1}, true},
            {"the first of three: the next, now first", 1, 0, {0}, true},
        };
        for (const Case& each : cases) {
            Fixture fixture;
            for (int i = 0; i < each.rowsAdded; ++i)
                fixture.editor->addButtonAction();
            // Needed after the adds, since each of them selects its own new row.
            fixture.selectRow(each.selected);
            QTest::mouseClick(fixture.editor->minusButton(), Qt::LeftButton);
            QVERIFY2(fixture.editor->variants().size() == 2, each.what);
            QVERIFY2(fixture.selectedRows() == each.after, each.what);
            QVERIFY2(fixture.editor->minusButton()->isEnabled() == each.minusEnabled, each.what);
        }
        // Empties the list: once Oak is gone Ash is row 0, so the same row is removed twice. No
        // row is left to take the selection, and the minus button has to go off.
        Fixture fixture;
        fixture.selectRow(0);
        fixture.editor->removeButtonAction();
        fixture.selectRow(0);
        QTest::mouseClick(fixture.editor->minusButton(), Qt::LeftButton);
        QVERIFY(fixture.editor->variants().empty());
        QVERIFY(fixture.selectedRows().empty());
        QVERIFY(!fixture.editor->minusButton()->isEnabled());
    }

    void aTypedNameIsTrimmedOrRefusedInRedAndPutBack() {
        struct Case {
            const char* what;
            QString typed;
            // The colour expected while the field is still open; stored is the name expected in
            // the list after Return.
            bool red;
            std::string stored;
        };
        // Every case types over Oak in row 0. A refused name therefore ends as "Oak" again, and
        // "Stone" shows that names of materials are taken for variants too.
        const std::vector<Case> cases = {
            {"blanks around a free name", QStringLiteral("  Birch \t"), false, "Birch"},
            {"only blanks", QStringLiteral("   "), true, "Oak"},
            {"a material's name", QStringLiteral("Stone"), true, "Oak"},
            {"another variant's name", QStringLiteral("Ash"), true, "Oak"},
            {"its own name, in use", QStringLiteral("Oak"), false, "Oak"},
        };
        for (const Case& each : cases) {
            Fixture fixture;
            QLineEdit* field = fixture.type(0, each.typed);
            QVERIFY2(field, each.what);
            // Has to be checked before commit(), after which the field may no longer exist.
            QVERIFY2(isRed(field) == each.red, each.what);
            fixture.commit(field);
            QVERIFY2(fixture.editor->variants()[0].name == each.stored, each.what);
            // The list is checked before the queue runs, the text in the table only after it, once
            // queued updates are through.
            platform::foundation::MainQueue::drain();
            QVERIFY2(fixture.table()->model()->index(0, 0).data().toString().toStdString() == each.stored, each.what);
            // Nothing reaches the document before Done.
            QVERIFY2(fixture.documentNames(wood) == (Names{"Oak", "Ash"}), each.what);
        }
        // Without a document there is nothing to check a new name against: only the old one stays.
        Fixture fixture(false);
        // "Birch" is accepted in the first case above, so the red here comes from the missing
        // document alone.
        QLineEdit* field = fixture.type(1, QStringLiteral("Birch"));
        QVERIFY(field && isRed(field));
        fixture.commit(field);
        QCOMPARE(fixture.editor->variants()[1].name, std::string("Ash"));
    }

    void cancelWritesNothingAndDoneWritesTheRowsMaterialOnceWithUndo() {
        for (bool escape : {false, true}) {
            Fixture fixture;
            // Adding a row and removing Oak leaves a list that differs from the stored one in both
            // ways, so a stray write would show in the names.
            fixture.editor->addButtonAction();
            fixture.selectRow(0);
            fixture.editor->removeButtonAction();
            if (escape)
                QTest::keyClick(fixture.table(), Qt::Key_Escape);
            else
                QTest::mouseClick(fixture.editor->cancelButton(), Qt::LeftButton);
            QVERIFY(!fixture.editor->view()->isVisible());
            QCOMPARE(fixture.documentNames(wood), (Names{"Oak", "Ash"}));
            QVERIFY(!fixture.document->undoManager()->canUndo());
        }

        Fixture fixture;
        // Selecting Ash first makes the added row a copy of it. That copy is row 2, renamed to Elm
        // next.
        fixture.selectRow(1);
        fixture.editor->addButtonAction();
        QLineEdit* field = fixture.type(2, QStringLiteral("Elm"));
        QVERIFY(field);
        // The field is closed before Done is pressed, so that Elm is already in the list that gets
        // written.
        fixture.commit(field);
        QTest::mouseClick(fixture.editor->doneButton(), Qt::LeftButton);
        QVERIFY(!fixture.editor->view()->isVisible());
        // The row's own material, not the document's current one.
        QCOMPARE(fixture.documentNames(wood), (Names{"Oak", "Ash", "Elm"}));
        QCOMPARE(fixture.documentNames(stone), Names{"Granite"});
        // Index 2 is Elm: the rename changed only the name, and Ash's roughness of "0.5" came
        // through to the document.
        QCOMPARE(fixture.document->configuration().variants(wood)[2].material, variant("Ash", "0.5").material);
        platform::foundation::MainQueue::drain();
        platform::foundation::UndoManager* undo = fixture.document->undoManager();
        QCOMPARE(undo->undoActionName(), std::string("Set Variants"));
        // One undo takes back the add and the rename together. That canUndo() is false afterwards
        // proves that Done made a single step.
        undo->undo();
        QCOMPARE(fixture.documentNames(wood), (Names{"Oak", "Ash"}));
        QVERIFY(!undo->canUndo());
    }

    void withoutItsOwnSelectionTheRowEditsTheCurrentMaterial() {
        // With no selection of its own the row falls back to the document's current material,
        // Stone, so the list starts with Granite alone.
        Fixture fixture(true, std::nullopt);
        fixture.editor->addButtonAction();
        fixture.editor->doneAction();
        QCOMPARE(fixture.documentNames(stone), (Names{"Granite", "Stone_1"}));
        QCOMPARE(fixture.documentNames(wood), (Names{"Oak", "Ash"}));
    }
};

// The test class is declared in a .cpp, so its moc output has to be included below for the
// Q_OBJECT parts to be defined.
SURFKIT_UI_TEST_MAIN(EditVariantViewControllerTests)
#include "EditVariantViewControllerTests.moc"
