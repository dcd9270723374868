// The property rows of the material inspector on a document whose selected project scene holds the live material
// Steel (physically based) and Brick: the texts the rows store (also under a German locale, which CTest runs this
// program under once more), undo of each store, the plus and minus steps, the texture settings and the transform,
// the sync between rows, the contents menu per accepted kinds with its choices, and what a row shows.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <filesystem>
#include <fstream>

#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"
#include "SurfkitCore/PBRLibrary/MetallicColor.h"
#include "SurfkitCore/PBRLibrary/ValueRange.h"
#include "SurfkitUI/Controls/AnimationPolicy.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"
#include "SurfkitUI/PBRInspector/MenuItemViewController.h"

using namespace surfkit;
using namespace surfkit::ui;
using platform::foundation::MainQueue;
namespace scn = platform::scene;
using Row = MaterialPropertyViewController;
using T = MaterialPropertyType;

namespace {

// Stands in for the document window. Fixture sets `document` before it puts the inspector's view
// into this widget, so code that asks the window for its document gets the test's own.
class DocumentWindow : public QWidget, public WindowDocumentProvider {
public:
    std::shared_ptr<platform::foundation::Document> windowDocument() const override { return document; }
    std::shared_ptr<PBRDocument> document;
};

// The name is the link to the configuration: Fixture keys its records by "Steel" and "Brick", and
// `stored` looks them up by the same text, so a material under another name would have no record.
scn::MaterialPtr makeMaterial(const std::string& name, scn::LightingModel model) {
    auto material = scn::Material::make();
    material->setName(name);
    material->setLightingModelName(model);
    return material;
}

// Live contents that count as a map rather than a number or a colour. Two by two pixels of four
// one-byte components need 2 * 2 * 4 = 16 bytes, which is the length of the vector; a change of
// the size has to change both.
platform::imaging::BitmapPtr smallBitmap() {
    return platform::imaging::Bitmap::make(2, 2, 4, platform::imaging::ComponentType::UInt8,
                                           platform::imaging::ColorModel::sRGB, std::vector<std::uint8_t>(16, 128));
}

// A small PNG of one colour at the path; false when it could not be written.
bool writePng(const std::filesystem::path& url, const QColor& colour) {
    // Written as a real picture because the tests that call this need a file that can be decoded.
    // Tests that only look at paths write a one-letter file instead.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(QString::fromStdString(url.string()), "PNG");
}

// One document, scene, window and inspector per instance, so two fixtures in one test are two
// independent documents. The materials, the window and the other members exist before the
// constructor body runs, and the body goes from the document outwards: configuration, scene,
// window, inspector, and only then the material to show.
struct Fixture {
    explicit Fixture(std::shared_ptr<PBRDocument> with = std::make_shared<PBRDocument>()) : document(std::move(with)) {
        AnimationPolicy::setAnimationsEnabled(false);
        Configuration configuration;
        configuration.materials = {"Steel", "Brick"};
        // Only the two records inserted below remain, each under its material's name. `store` and
        // the tests reach "Steel" with `at`, which throws if the record is missing.
        configuration.materialConfig.clear();
        configuration.materialConfig.insert_or_assign("Steel", MaterialConfig("Steel"));
        configuration.materialConfig.insert_or_assign("Brick", MaterialConfig("Brick"));
        // Material sync decides what an image choice stores: the whole path while it is on, the
        // file name while it is off. menuChoicesStoreTheirValues switches it to see both.
        configuration.syncMaterials = true;
        document->setConfiguration(configuration);
        // With grouping by event, edits made in a row within one test could fall into a single
        // undo step. The tests count steps: after 0.8 and then 0.25 are typed, one undo must take
        // back 0.25 alone.
        document->undoManager()->setGroupsByEvent(false);
        // A single triangle, three vertices of three floats each, which is there to carry the two
        // materials into the tree of the project scene.
        auto geometry = scn::Geometry::make(
            {scn::GeometrySource::fromFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, scn::GeometrySourceSemantic::vertex)},
            {scn::GeometryElement::triangles({0, 1, 2})});
        geometry->setMaterials({steel, brick});
        tree = std::make_shared<MaterialTree>(scn::Node::make(geometry, std::string("mesh")));
        projectScene = std::make_shared<PBRProjectScene>(std::nullopt, nullptr, "Test", tree);
        // The scene is selected before the inspector is created, so the rows find the live
        // materials from the start.
        document->setSelectedProjectScene(projectScene);
        window.document = document;
        inspector.reset(new MaterialViewController);
        // Runs the changes and then the completion at once, so a layout change is finished when
        // the call returns. Either function may be empty, and calling an empty std::function
        // throws, hence the two checks.
        self()->setAnimate([](std::function<void()> changes, ScrollingStackViewController::Completion completion) {
            if (changes) changes();
            if (completion) completion(true);
        });
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(self()->view());
        window.resize(420, 900);
        window.show();
        // Shows Steel alone. The queue is drained before the rows are visited, so that work queued
        // by the new object is done and the loop below finds the rows.
        self()->setRepresentedObject(RepresentedObject(std::vector<scn::MaterialPtr>{steel}));
        MainQueue::drain();
        for (Row* each : self()->propertyRows())
            each->setAnimate([](std::function<void()> changes, std::function<void(bool)> completion) {
                // The same immediate run as for the inspector, set on each row that exists now. A
                // row added later through `addRow` does not get it.
                if (changes) changes();
                if (completion) completion(true);
            });
    }
    // The inspector goes first, while the window that holds its view and the document and scene it
    // shows still exist.
    ~Fixture() { inspector.reset(); }

    // An unchecked cast, valid because the constructor puts a MaterialViewController into
    // `inspector` and nothing else is assigned to it.
    MaterialViewController* self() const { return static_cast<MaterialViewController*>(inspector.get()); }
    // Finds a row by its property key, such as "roughness", and gives null when the inspector has
    // no such row. The rows are asked for anew on each call, so this also works after the
    // represented object has changed.
    Row* row(const std::string& key) const {
        for (Row* each : self()->propertyRows())
            if (each->materialProperty()->key == key) return each;
        return nullptr;
    }
    // Reads the text in the document's configuration, not the live material and not what a control
    // shows. It gives nullopt both for a material without a record and for a key path without a
    // value. The dictionary is held in a local so that the iterator stays valid until the value is
    // read.
    std::optional<std::string> stored(const std::string& keyPath, const std::string& material = "Steel") const {
        const MaterialConfigDictionary current = document->configuration().currentMaterialConfig();
        auto record = current.find(material);
        if (record == current.end()) return std::nullopt;
        return record->second.selectedConfiguration().valueForKey(keyPath);
    }
    // Writes to Steel's record directly and not through a row, so the row's own undo and control
    // updates play no part. Tests call `reload` afterwards to see the value in the controls.
    void store(const std::string& value, const std::string& keyPath) {
        document->modifyConfiguration(
            [&](Configuration& configuration) { configuration.materialConfig.at("Steel").setValue(value, keyPath); });
    }
    // Each row reads its values again, and the drain then finishes whatever the rows put on the
    // main queue, so that a test can compare the controls right away.
    void reload() {
        for (Row* each : self()->propertyRows())
            each->reloadControls();
        MainQueue::drain();
    }
    platform::foundation::UndoManager* undo() const { return document->undoManager(); }

    std::shared_ptr<PBRDocument> document;
    scn::MaterialPtr steel = makeMaterial("Steel", scn::LightingModel::physicallyBased);
    scn::MaterialPtr brick = makeMaterial("Brick", scn::LightingModel::blinn);
    std::shared_ptr<MaterialTree> tree;
    std::shared_ptr<PBRProjectScene> projectScene;
    // Declared before `inspector`: members are destroyed in reverse order, so the window outlives
    // the controller whose view it holds.
    DocumentWindow window;
    ViewControllerPtr inspector;
};

// Types the text as the user does: the field's text changes and its edit is announced.
void type(QLineEdit* field, const QString& text) {
    // QLineEdit sends textEdited for the user's typing and not for setText, so the signal is sent
    // by hand. A plain setText therefore fills a field without announcing an edit, and some tests
    // use it for just that.
    field->setText(text);
    emit field->textEdited(text);
}

// Turns "0.5" into "0,5" when the default locale writes a decimal comma, and leaves it alone when
// it writes a point. It is for texts in fields; the expected stored texts are written with "." in
// every locale.
QString local(const char* text) {
    return QString::fromLatin1(text).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// The menu as "title:tag" texts, separators as "-".
QStringList menuOf(Row* row) {
    // Lists the top level only: an item with a submenu gives one text and its entries are left
    // out. An action without a title appears as ":" and its tag, for example ":-1".
    QStringList items;
    for (QAction* action : row->contentsMenu()->actions()) {
        if (action->isSeparator()) {
            items << QStringLiteral("-");
            continue;
        }
        items << QStringLiteral("%1:%2").arg(action->text()).arg(Row::itemData(action).tag);
    }
    return items;
}

// The first top-level action with this title, or null. Submenu entries are not searched. Look an
// action up again after the menu has been rebuilt, and do not keep the old pointer.
QAction* itemTitled(Row* row, const QString& title) {
    for (QAction* action : row->contentsMenu()->actions())
        if (action->text() == title) return action;
    return nullptr;
}

// A row of its own for a property with the given kinds, in the fixture's inspector.
Row* addRow(Fixture& fixture, const MaterialProperty& property) {
    // Becomes a child of the inspector before it gets its property, and the view is asked for
    // before the menu is built. The result of view() is dropped; the call is made for its effect.
    auto* row = new Row;
    fixture.self()->addChildViewController(row);
    row->setRepresentedObject(RepresentedObject(property));
    row->view();
    row->rebuildContentsMenu();
    return row;
}

} // namespace

// Each test builds its own fixture, so stored values and undo steps do not carry over. What is
// shared by the whole program has to be put back by the test that changes it: the colour dialog,
// the material cache and the application palette.
class MaterialPropertyRowTests : public QObject {
    Q_OBJECT
private slots:
    void storedTextsAreLocaleIndependent() {
        Fixture fixture;
        Row* roughness = fixture.row("roughness");
        QVERIFY(roughness);
        // Under a German locale the field holds "0,5", while the stored text must still be "0.5",
        // so a document reads the same on every machine.
        type(roughness->floatValueTextField(), local("0.5"));
        QCOMPARE(fixture.stored("roughness.contents"), std::optional<std::string>("0.5"));
        QCOMPARE(roughness->floatValueSlider()->doubleValue(), 0.5);
        type(roughness->floatValueTextField(), QStringLiteral("1"));
        // The store writes the number in its own format and does not copy the typed text: "1"
        // becomes "1.0".
        QCOMPARE(fixture.stored("roughness.contents"), std::optional<std::string>("1.0"));
        // A number that ends in the decimal separator stores nothing yet; the next digit stores it.
        type(roughness->floatValueTextField(), QStringLiteral("0") + QLocale().decimalPoint());
        // Still the value of the edit before: the unfinished "0." was not taken as 0.
        QCOMPARE(fixture.stored("roughness.contents"), std::optional<std::string>("1.0"));
        type(roughness->floatValueTextField(), local("0.2"));
        QCOMPARE(fixture.stored("roughness.contents"), std::optional<std::string>("0.2"));
        // A colour from the colour dialog: "#" and six upper-case hexadecimal digits.
        Row* diffuse = fixture.row("diffuse");
        diffuse->pickColor("diffuse", std::nullopt);
        // Hands over a colour as the dialog would, for the property named in pickColor. The green
        // part 0x0c checks the padding: it must give "0C" and not "C", or the text would have five
        // digits.
        diffuse->changeColor(QColor(0xab, 0x0c, 0xff));
        QCOMPARE(fixture.stored("diffuse.contents"), std::optional<std::string>("#AB0CFF"));
        // The dialog is shared between rows and outlives this fixture, so it is closed here and
        // not left open for the next test.
        Row::sharedColorDialog()->hide();
        // The transform: five "%f" numbers with "." as decimal point.
        for (QLineEdit* field :
             {diffuse->offsetXTextField(), diffuse->offsetYTextField(), diffuse->rotationTextField()})
            field->setText(QStringLiteral("0"));
        // The first four values are only set, which stores nothing yet. The edit of the rotation
        // then stores all five fields together, in the order offset x, offset y, scale x, scale y,
        // rotation, so each field needs a number before that edit.
        diffuse->scaleXTextField()->setText(QStringLiteral("1"));
        diffuse->scaleYTextField()->setText(local("1.5"));
        type(diffuse->rotationTextField(), QStringLiteral("45"));
        QCOMPARE(fixture.stored("diffuse.contentsTransform"),
                 std::optional<std::string>("0.000000 0.000000 1.000000 1.500000 45.000000"));
    }

    void theSameColourTwiceRecordsNoUndo() {
        Fixture fixture;
        Row* diffuse = fixture.row("diffuse");
        diffuse->setContents("#102030", "diffuse");
        QVERIFY(fixture.undo()->canUndo());
        // Clears the step of the first store, so that the check below can only find a step made by
        // the second one.
        fixture.undo()->removeAllActions();
        diffuse->setContents("#102030", "diffuse");
        QVERIFY(!fixture.undo()->canUndo());
        // Undo of a contents store brings back the text before it.
        diffuse->setContents("#FFFFFF", "diffuse");
        // The name comes from the property's title, here "Diffuse", and is what the user reads in
        // the Undo menu item.
        QCOMPARE(QString::fromStdString(fixture.undo()->undoActionName()), QStringLiteral("Update Diffuse"));
        fixture.undo()->undo();
        QCOMPARE(fixture.stored("diffuse.contents"), std::optional<std::string>("#102030"));
    }

    void undoRestoresTextFieldSliderAndSyncButton() {
        Fixture fixture;
        Row* roughness = fixture.row("roughness");
        // The first edit stores the number and also brings up the sync button, which offers the
        // value to other rows. The second edit finds the button already shown.
        type(roughness->intensityTextField(), local("0.8"));
        QCOMPARE(fixture.stored("roughness.intensity"), std::optional<std::string>("0.8"));
        QVERIFY(!roughness->intensitySyncButton()->isHidden());
        type(roughness->intensityTextField(), local("0.25"));
        QCOMPARE(roughness->intensitySlider()->doubleValue(), 0.25);
        // Takes back 0.25 alone. The field, the slider and the store must all return to 0.8, and
        // the button stays because it was already visible before the second edit.
        fixture.undo()->undo();
        QCOMPARE(fixture.stored("roughness.intensity"), std::optional<std::string>("0.8"));
        QCOMPARE(roughness->intensityTextField()->text(), local("0.8"));
        QCOMPARE(roughness->intensitySlider()->doubleValue(), 0.8);
        QVERIFY(!roughness->intensitySyncButton()->isHidden());
        // The first edit found the button hidden: its undo hides it again.
        fixture.undo()->undo();
        // Undo of the first edit ends with the text "1.0" in the store and does not remove the
        // value.
        QCOMPARE(fixture.stored("roughness.intensity"), std::optional<std::string>("1.0"));
        // Polls for a while because the button may be hidden only after the event loop has run.
        QTRY_VERIFY(roughness->intensitySyncButton()->isHidden());
        // Undo of a setting store selects the earlier item.
        fixture.steel->roughness()->setContents(smallBitmap());
        QComboBox* wrap = roughness->wrapSPopupButton();
        // The items carry the number of their setting as data, so the position is looked up by the
        // number 4 and is not taken to be 4. Changing the index in code does not send the combo
        // box's activated signal, so the row's action is called directly in the next line.
        wrap->setCurrentIndex(wrap->findData(4));
        roughness->filterAction(wrap, roughness->wrapSSyncButton(), MaterialPropertyField::wrapS);
        QCOMPARE(fixture.stored("roughness.wrapS"), std::optional<std::string>("4"));
        fixture.undo()->undo();
        // Back at the item whose data is 1, the selection before the change; the undo has to move
        // the pop-up as well as the stored text.
        QCOMPARE(wrap->currentData().toInt(), 1);
    }

    void twoMaterialsChangeNothing() {
        Fixture fixture;
        fixture.self()->setRepresentedObject(
            RepresentedObject(std::vector<scn::MaterialPtr>{fixture.steel, fixture.brick}));
        MainQueue::drain();
        QListView* table = fixture.self()->nodeMaterialsController()->tableView();
        // Both materials must be selected, not just listed, for the rows to stand for more than
        // one. The drain lets the selection reach the rows before the first edit.
        table->selectAll();
        MainQueue::drain();
        Row* roughness = fixture.row("roughness");
        // Two ways to a store are tried, typing into the field and setting the contents directly.
        // Both must leave Steel, Brick and the undo manager as they were.
        type(roughness->floatValueTextField(), local("0.7"));
        roughness->setContents("#FFFFFF", "roughness");
        QCOMPARE(fixture.stored("roughness.contents"), std::nullopt);
        QCOMPARE(fixture.stored("roughness.contents", "Brick"), std::nullopt);
        QVERIFY(!fixture.undo()->canUndo());
    }

    // The step follows the size of the number: 0.001 for 0.005, 0.01 for 0.05, and 0.1 for 0.5,
    // for 2 and for 0. The sign does not count, so -0.05 also moves by 0.01 and goes up to -0.04.
    void plusAndMinusStepTheStoredNumber_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QString>("stored");
        QTest::newRow("0 up") << "0" << true << "0.1";
        QTest::newRow("0.005 up") << "0.005" << true << "0.006";
        QTest::newRow("0.05 up") << "0.05" << true << "0.06";
        QTest::newRow("-0.05 up") << "-0.05" << true << "-0.04";
        QTest::newRow("2 up") << "2" << true << "2.1";
        QTest::newRow("0.5 down") << "0.5" << false << "0.4";
    }
    void plusAndMinusStepTheStoredNumber() {
        QFETCH(QString, start);
        QFETCH(bool, plus);
        QFETCH(QString, stored);
        Fixture fixture;
        Row* roughness = fixture.row("roughness");
        // Sets the start without storing it, so the step has to begin from the text in the field.
        // The data rows use "." and are turned into the locale's form here, while the expected
        // stored text stays as written.
        roughness->intensityTextField()->setText(local(start.toLatin1().constData()));
        if (plus)
            roughness->plusClicked(roughness->intensityTextField());
        else
            roughness->minusClicked(roughness->intensityTextField());
        QCOMPARE(fixture.stored("roughness.intensity"), std::optional<std::string>(stored.toStdString()));
    }

    void textureSettingsLoadAndStore() {
        Fixture fixture;
        fixture.steel->normal()->setContents(smallBitmap());
        Row* normal = fixture.row("normal");
        // Four numbers load nothing; five fill the fields.
        normal->offsetXTextField()->setText(QStringLiteral("7"));
        // The 7 set above is a marker: had the short text been read in part, the field would now
        // show its first number, 1.
        normal->updateTransformFields(std::string("1 2 3 4"));
        QCOMPARE(normal->offsetXTextField()->text(), QStringLiteral("7"));
        // The same order as in the stored transform: offset x 0.5, offset y 0, scale 2 by 2,
        // rotation 30. Fields show short numbers in the locale's form, "30" and not "30.000000".
        normal->updateTransformFields(std::string("0.5 0 2 2 30"));
        QCOMPARE(normal->offsetXTextField()->text(), local("0.5"));
        QCOMPARE(normal->rotationTextField()->text(), QStringLiteral("30"));
        // The stored settings select what the row shows when it reloads.
        fixture.store("2", "normal.minificationFilter");
        fixture.store("0", "normal.maxAnisotropy");
        fixture.store("3", "normal.mappingChannel");
        fixture.reload();
        QCOMPARE(normal->minPopupButton()->currentData().toInt(), 2);
        QVERIFY(!normal->anisotropyButton()->isChecked());
        QCOMPARE(normal->uvChannelTextField()->text(), QStringLiteral("3"));
        // The stepper steps from the channel shown, and loading it stored nothing.
        QCOMPARE(normal->uvChannelStepper()->value(), 3);
        // Setting the stepper's value while loading must not count as a step by the user, or each
        // reload would write to the document.
        QCOMPARE(fixture.stored("normal.mappingChannel"), std::optional<std::string>("3"));
        // A real key press on the stepper: from 3 to 4, with the stored text and the field
        // following. It could not start from 3 if the stepper had kept its own older value.
        QTest::keyClick(normal->uvChannelStepper(), Qt::Key_Up);
        QCOMPARE(fixture.stored("normal.mappingChannel"), std::optional<std::string>("4"));
        QCOMPARE(normal->uvChannelTextField()->text(), QStringLiteral("4"));
        // Switching the box on stores "1".
        normal->anisotropyButton()->click();
        QCOMPARE(fixture.stored("normal.maxAnisotropy"), std::optional<std::string>("1"));
        // A typed fraction is cut to the integer channel.
        type(normal->uvChannelTextField(), local("1.7"));
        QCOMPARE(fixture.stored("normal.mappingChannel"), std::optional<std::string>("1"));
        // Without a stored value the live anisotropy (not 0) shows the box on.
        fixture.steel->roughness()->setContents(smallBitmap());
        // Roughness had no map until now, so its row is reloaded to show texture settings. Nothing
        // was stored for its anisotropy in this test, and the live value decides.
        fixture.reload();
        QVERIFY(fixture.row("roughness")->anisotropyButton()->isChecked());
    }

    void aFilterSyncReachesTheImageRowsOfTheDocument() {
        Fixture fixture;
        // A second document with the same material names and the same maps, whose rows would be
        // able to take the value. If the sync were sent to every inspector, it would show up here.
        Fixture other;
        for (const auto& material : {fixture.steel, other.steel}) {
            material->roughness()->setContents(smallBitmap());
            material->normal()->setContents(smallBitmap());
            material->displacement()->setContents(smallBitmap());
        }
        // The maps were set on the live materials behind the rows' backs. The reload lets the rows
        // see that they now hold images, which is what makes them take part in the sync.
        fixture.reload();
        other.reload();
        Row* roughness = fixture.row("roughness");
        QComboBox* min = roughness->minPopupButton();
        min->setCurrentIndex(min->findData(1));
        // Stores filter 1 for roughness alone and brings up the sync button, which is the starting
        // point for the sync.
        roughness->filterAction(min, roughness->minFilterSyncButton(), MaterialPropertyField::minificationFilter);
        QVERIFY(!roughness->minFilterSyncButton()->isHidden());
        // Drops the step of that store, so the sync is the only thing left to undo.
        fixture.undo()->removeAllActions();
        // The live filter number before the sync. It has to differ from 1, or the checks after the
        // undo would pass even if the undo did nothing.
        const std::string before = std::to_string(static_cast<int>(fixture.steel->normal()->minificationFilter()));
        QVERIFY(before != "1");
        roughness->minFilterSyncButton()->click();
        QCOMPARE(QString::fromStdString(fixture.undo()->undoActionName()), QStringLiteral("Sync Values"));
        QCOMPARE(fixture.stored("normal.minificationFilter"), std::optional<std::string>("1"));
        QCOMPARE(fixture.stored("displacement.minificationFilter"), std::optional<std::string>("1"));
        QCOMPARE(fixture.row("normal")->minPopupButton()->currentData().toInt(), 1);
        // Colour and number rows ignore it, and so does the other document.
        QCOMPARE(fixture.stored("diffuse.minificationFilter"), std::nullopt);
        QCOMPARE(fixture.stored("metalness.minificationFilter"), std::nullopt);
        QCOMPARE(other.stored("normal.minificationFilter"), std::nullopt);
        QTRY_VERIFY(roughness->minFilterSyncButton()->isHidden());
        // One undo restores every receiving row: the filter each had before.
        fixture.undo()->undo();
        // The undo writes the earlier filter number as text, so the store holds `before` and not
        // an empty value.
        QCOMPARE(fixture.stored("normal.minificationFilter"), std::optional<std::string>(before));
        QCOMPARE(fixture.stored("displacement.minificationFilter"), std::optional<std::string>(before));
        QCOMPARE(fixture.row("normal")->minPopupButton()->currentData().toInt(), std::stoi(before));
        // Normal and displacement were both changed, yet no second step is left: the whole sync is
        // one undo group.
        QVERIFY(!fixture.undo()->canUndo());
    }

    void aMetalOnMetalnessSetsTheDiffuseColour() {
        Fixture fixture;
        Fixture other;
        Row* metalness = fixture.row("metalness");
        const MetallicColor& gold = MetallicColor::metallicColors().at(2);
        // The menu lists each metal by its name, so the item is found through the same text the
        // metal itself holds.
        QAction* item = itemTitled(metalness, QString::fromStdString(gold.string));
        QVERIFY(item);
        item->trigger();
        // The expected text is the metal's hex value with its first character dropped, the rest in
        // upper case and "#" put in front. A value like "#ffcc00" is expected as "#FFCC00".
        const std::string hex = "#" + QString::fromStdString(gold.hexValue.substr(1)).toUpper().toStdString();
        QCOMPARE(fixture.stored("diffuse.contents"), std::optional<std::string>(hex));
        // The choice is made on the metalness row but belongs to the diffuse row: metalness stores
        // nothing, and the undo step carries the diffuse row's name.
        QCOMPARE(fixture.stored("metalness.contents"), std::nullopt);
        QCOMPARE(other.stored("diffuse.contents"), std::nullopt);
        QCOMPARE(QString::fromStdString(fixture.undo()->undoActionName()), QStringLiteral("Update Diffuse"));
    }

    void menusFollowTheAcceptedKinds() {
        Fixture fixture;
        // The metals section as `menuOf` writes it: a separator and then each metal's name with
        // tag -1. It is built from the same list the menu uses, so a new metal needs no change
        // here.
        const QStringList metals = [] {
            QStringList items{QStringLiteral("-")};
            for (const MetallicColor& metal : MetallicColor::metallicColors())
                items << QString::fromStdString(metal.string) + QStringLiteral(":-1");
            return items;
        }();
        // A row that takes images only has Reset and two separators, with no colours, metals or
        // number entries.
        QCOMPARE(menuOf(addRow(fixture, MaterialProperty("Image", "normal", {T::image}))),
                 (QStringList{"Reset:-2", "-", "-"}));
        // The colour kind adds the current colour, an entry without a title (":-1"), black and
        // white, the metals and the dialog entry. The order is compared too, so a moved section
        // fails the test.
        QCOMPARE(menuOf(addRow(fixture, MaterialProperty("Both", "diffuse", {T::color, T::image}))),
                 (QStringList{"Reset:-2", "-", "Current Color:-3", ":-1", "-", "Black:-1", "White:-1"} + metals +
                  QStringList{"-", "Colors…:-1", "-"}));
        // With just these two kinds there is no "Dielectric" entry. The fixture's own metalness
        // row has one, which is why the submenu is looked up there.
        QCOMPARE(menuOf(addRow(fixture, MaterialProperty("Metal", "metalness", {T::metallic, T::floatValue}))),
                 (QStringList{"Reset:-2", "-", "Metallic:-5", "Float value:-4"} + metals + QStringList{"-"}));
        // The dielectric submenu: the values of each group with their ranges.
        Row* metalness = fixture.row("metalness");
        QAction* dielectric = itemTitled(metalness, QStringLiteral("Dielectric"));
        QVERIFY(dielectric && dielectric->menu());
        QCOMPARE(Row::itemData(dielectric).tag, -6);
    }

    void menuChoicesStoreTheirValues() {
        Fixture fixture;
        Row* metalness = fixture.row("metalness");
        struct Case {
            const char* title;
            const char* stored;
        };
        // Each choice stores a fixed number as text. Each of the three differs from the one
        // before, so a choice that stored nothing would be noticed.
        for (const Case& choice : {Case{"Metallic", "1.0"}, Case{"Dielectric", "0.0"}, Case{"Float value", "0.5"}}) {
            itemTitled(metalness, QString::fromLatin1(choice.title))->trigger();
            QCOMPARE(fixture.stored("metalness.contents"), std::optional<std::string>(choice.stored));
        }
        // A range of the dielectric submenu gives its average.
        QAction* range = nullptr;
        for (QAction* entry : itemTitled(metalness, QStringLiteral("Dielectric"))->menu()->actions()) {
            // Copied into a local because the pointer from any_cast points into it. The pointer
            // form gives null for an entry that holds something else, so entries without a
            // ValueRange are passed over instead of throwing. Single values and disabled entries
            // are skipped as well.
            const ContentsMenuItemData data = Row::itemData(entry);
            const auto* held = std::any_cast<ValueRange>(&data.representedObject);
            if (held && held->isRange() && entry->isEnabled()) {
                range = entry;
                break;
            }
        }
        QVERIFY(range);
        range->trigger();
        const ContentsMenuItemData data = Row::itemData(range);
        // Dereferenced without a check: the loop above only picks an entry that holds a
        // ValueRange.
        const ValueRange values = *std::any_cast<ValueRange>(&data.representedObject);
        QCOMPARE(fixture.stored("metalness.contents"),
                 std::optional<std::string>(platform::foundation::textFromFloat(values.averageValue())));
        // Reset removes the stored contents.
        itemTitled(metalness, QStringLiteral("Reset"))->trigger();
        // Reset leaves no value at all, unlike "Dielectric", which stores "0.0".
        QCOMPARE(fixture.stored("metalness.contents"), std::nullopt);
        // Colours.
        Row* diffuse = fixture.row("diffuse");
        itemTitled(diffuse, QStringLiteral("Black"))->trigger();
        QCOMPARE(fixture.stored("diffuse.contents"), std::optional<std::string>("#000000"));
        // Images: the path with material sync on, the file name without.
        const std::filesystem::path folder = std::filesystem::path(QDir::tempPath().toStdString()) / "row-images";
        // Accepts a folder that is already there, such as one left by a run that stopped at a
        // failed check before the cleanup.
        std::filesystem::create_directories(folder);
        const std::filesystem::path png = folder / "bricks.png";
        // Not a picture, but enough here: the test looks at the path and the title and never at
        // the pixels.
        std::ofstream(png) << "x";
        auto file = ImageFile::make(png, std::nullopt);
        for (const bool sync : {true, false}) {
            fixture.document->modifyConfiguration([&](Configuration& c) { c.syncMaterials = sync; });
            // The setting has changed, so the menu is built again, and the image item is appended
            // and looked up again in each round.
            diffuse->rebuildContentsMenu();
            diffuse->appendImageItems({file});
            QAction* image = itemTitled(diffuse, QStringLiteral("bricks.png"));
            QVERIFY(image);
            // Image items have tags from 0 upwards, while the fixed entries have negative ones,
            // such as -2 for Reset.
            QVERIFY(Row::itemData(image).tag >= 0);
            image->trigger();
            // The two rounds expect different texts, the whole path and then "bricks.png", so the
            // second check cannot pass on what the first round stored.
            QCOMPARE(fixture.stored("diffuse.contents"),
                     std::optional<std::string>(sync ? png.string() : "bricks.png"));
        }
        std::filesystem::remove_all(folder);
    }

    void sourceAndTitlesOfTheContents() {
        Fixture fixture;
        Row* metalness = fixture.row("metalness");
        struct Case {
            const char* stored;
            const char* title;
        };
        // For a property that accepts metallic, 0 and below reads as dielectric, 1 and above as
        // metallic, and only what lies between as a float value. The cases take both limits and
        // one number beyond each.
        for (const Case& shown : {Case{"-0.2", "Dielectric"}, Case{"0", "Dielectric"}, Case{"0.5", "Float value"},
                                  Case{"1", "Metallic"}, Case{"1.5", "Metallic"}}) {
            fixture.store(shown.stored, "metalness.contents");
            fixture.reload();
            QCOMPARE(*metalness->popupButton()->cell()->label(), QString::fromLatin1(shown.title));
        }
        // Without metallic among its kinds, 0 is a float value.
        fixture.store("0", "roughness.contents");
        fixture.reload();
        QCOMPARE(*fixture.row("roughness")->popupButton()->cell()->label(), QStringLiteral("Float value"));
        QCOMPARE(fixture.row("roughness")->floatValueTextField()->text(), QStringLiteral("0"));
        // Nothing stored: the live contents.
        fixture.steel->roughness()->setContents(scn::Value(0.25));
        // A nullopt removes the stored text. It has to go, because the "0" stored above would win
        // over the live 0.25.
        fixture.document->modifyConfiguration(
            [](Configuration& c) { c.materialConfig.at("Steel").setValue(std::nullopt, "roughness.contents"); });
        fixture.reload();
        QCOMPARE(fixture.row("roughness")->floatValueTextField()->text(), local("0.25"));
        // A metal's colour is named on "diffuse" only, in either case.
        const MetallicColor& metal = MetallicColor::metallicColors().front();
        const std::string upper = QString::fromStdString(metal.hexValue).toUpper().toStdString();
        // The same text goes into both rows. Diffuse shows the metal's name for it, while emission
        // shows the hex text itself.
        fixture.store(upper, "diffuse.contents");
        fixture.store(upper, "emission.contents");
        fixture.reload();
        QCOMPARE(*fixture.row("diffuse")->popupButton()->cell()->label(), QString::fromStdString(metal.string));
        QCOMPARE(*fixture.row("emission")->popupButton()->cell()->label(), QString::fromStdString(upper));
    }

    void theShownContentsComeFromTheStoredValueTheBackupTheLiveMaterialOrTheDefault() {
        // The backup holds roughness 0.7 from before a map was written; the live material holds the map (or what
        // the case puts there).
        struct Case {
            // Printed if the label is missing, since the five cases share the same lines.
            const char* name;
            const char* stored;
            bool backup;
            // A negative number means that the live material has no contents at all; any other
            // number is put there as it is.
            std::optional<double> live; // none: a map
            bool filterInUse;
            const char* label;
            const char* field;
            bool enabled;
        };
        const scn::Value none;
        for (const Case& shown : {
                 Case{"stored over backup and live", "0.6", true, std::nullopt, false, "Float value", "0.6", true},
                 Case{"backup over the live map", nullptr, true, std::nullopt, false, "Float value", "0.7", true},
                 Case{"live without a backup", nullptr, false, 0.25, false, "Float value", "0.25", true},
                 Case{"default without any contents", nullptr, false, -1.0, false, "Float value", "0.1", true},
                 Case{"map in use: the live map", "0.6", true, std::nullopt, true, "Image", nullptr, false},
             }) {
            Fixture fixture;
            // The order matters: 0.7 has to be live when the cache takes its backup, and the map
            // or the case's own value replaces it afterwards. In the cases without a backup, 0.7
            // is overwritten and must not appear again.
            fixture.steel->roughness()->setContents(scn::Value(0.7));
            if (shown.backup) MaterialCache::shared().configuration(fixture.steel, "row-source-test", nullptr);
            if (!shown.live)
                fixture.steel->roughness()->setContents(smallBitmap());
            else
                fixture.steel->roughness()->setContents(*shown.live < 0 ? none : scn::Value(*shown.live));
            // Comes after the backup and the live value, so the first case has all three sources
            // at once: 0.6 stored, 0.7 in the backup and a map on the material. The row must show
            // 0.6.
            if (shown.stored) fixture.store(shown.stored, "roughness.contents");
            // With the map filter in use the order is turned round: the live map is shown as
            // "Image" although 0.6 is stored, and the pop-up is disabled.
            if (shown.filterInUse) {
                FilterSetting setting;
                setting.useFilter = true;
                fixture.document->modifyConfiguration(
                    [&](Configuration& c) { c.setFilterSetting(setting, FilterName::roughness, fixture.steel); });
            }
            fixture.reload();
            Row* roughness = fixture.row("roughness");
            QVERIFY2(roughness->popupButton()->cell()->label(), shown.name);
            QCOMPARE(*roughness->popupButton()->cell()->label(), QString::fromLatin1(shown.label));
            // The map case has no number to compare, so its field text is left unchecked.
            if (shown.field) QCOMPARE(roughness->floatValueTextField()->text(), local(shown.field));
            QCOMPARE(roughness->popupButton()->isEnabled(), shown.enabled);
            // The cache is shared by the whole program and outlives the fixture, so the material's
            // entry is removed before the next case.
            MaterialCache::shared().remove(fixture.steel);
        }
    }

    void aPreviewRefreshesTheRowForAFileOfThePackageOrTheSelectedImage() {
        const std::filesystem::path folder = std::filesystem::path(QDir::tempPath().toStdString()) / "row-previews";
        std::filesystem::create_directories(folder);
        // The package is never created on disk here; the rows have to decide by the paths alone.
        const std::filesystem::path package = folder / "Box.pbrpackage";
        const std::filesystem::path selected = folder / "selected.png";
        std::ofstream(selected) << "x";
        struct Case {
            std::filesystem::path document;
            std::filesystem::path preview;
            bool refreshes;
        };
        // A file directly inside the package refreshes the row, and one in a folder below it does
        // not. For a plain document a neighbouring file does not count either, and only the image
        // selected in the row does.
        for (const Case& arriving : {
                 Case{package, package / "other.png", true},
                 Case{package, package / "maps" / "other.png", false},
                 Case{folder / "Doc.pbr", folder / "other.png", false},
                 Case{folder / "Doc.pbr", selected, true},
             }) {
            Fixture fixture(std::make_shared<PBRDocument>(arriving.document));
            Row* diffuse = fixture.row("diffuse");
            diffuse->appendImageItems({ImageFile::make(selected, std::nullopt)});
            // Makes the file the row's selected image, which the last case depends on. The next
            // line confirms it for all cases.
            diffuse->selectItem(itemTitled(diffuse, QStringLiteral("selected.png")));
            QCOMPARE(diffuse->selectedImageURL(), std::optional(selected));
            // Stored behind the row's back: only a refresh shows it.
            fixture.store("#112233", "diffuse.contents");
            // The preview is announced for its path with no sender, so the rows have only the
            // "url" entry to go by. The drain then runs a refresh that was put on the main queue.
            platform::foundation::NotificationCenter::defaultCenter().post(ImageFile::ImagePreviewLoaded, nullptr,
                                                                           {{"url", arriving.preview}});
            MainQueue::drain();
            // Compares two truth values, so the cases that must not refresh are checked as
            // strictly as the others: there the label must still differ from "#112233".
            QCOMPARE(*diffuse->popupButton()->cell()->label() == QStringLiteral("#112233"), arriving.refreshes);
        }
        std::filesystem::remove_all(folder);
    }

    void aFileOutsideTheDocumentFolderKeepsItsWholePath() {
        const std::filesystem::path folder = std::filesystem::path(QDir::tempPath().toStdString()) / "row-document";
        // Neither the folder nor the document exists on disk, so the relative path has to come
        // from the path texts.
        Fixture fixture(std::make_shared<PBRDocument>(folder / "Doc.pbr"));
        Row* diffuse = fixture.row("diffuse");
        QCOMPARE(diffuse->documentRelativePath("/elsewhere/maps/a.png"), std::string("/elsewhere/maps/a.png"));
        QCOMPARE(diffuse->documentRelativePath(folder / "maps/a.png"), std::string("maps/a.png"));
        // A folder whose name only begins like the document's is elsewhere too.
        QCOMPARE(diffuse->documentRelativePath(folder.string() + "-old/a.png"), folder.string() + "-old/a.png");
        Fixture unsaved;
        // An unsaved document has no folder to compare with, and the file name alone is used.
        QCOMPARE(unsaved.row("diffuse")->documentRelativePath("/elsewhere/a.png"), std::string("a.png"));
    }

    void groupsShowForTheKindOfContents() {
        Fixture fixture;
        // One row for each kind of contents: normal gets a map, roughness a number, and diffuse
        // keeps what the fixture gave it.
        fixture.steel->normal()->setContents(smallBitmap());
        fixture.store("0.3", "roughness.contents");
        fixture.reload();
        struct Case {
            const char* key;
            bool expanded;
            bool floatShown, intensityShown, imageShown;
        };
        // A number's slider shows even in a closed row. The intensity appears only in an open row
        // without a map, and the image settings only in an open row with one. Each key is tried
        // closed and then open.
        for (const Case& shown :
             {Case{"roughness", false, true, false, false}, Case{"roughness", true, true, true, false},
              Case{"diffuse", false, false, false, false}, Case{"diffuse", true, false, true, false},
              Case{"normal", false, false, false, false}, Case{"normal", true, false, false, true}}) {
            Row* row = fixture.row(shown.key);
            row->setExpanded(shown.expanded);
            QCOMPARE(row->disclosureButton()->isChecked(), shown.expanded);
            // isHidden tells whether this widget itself was hidden, whatever its parents do, so
            // the result does not depend on the window being shown.
            QCOMPARE(!row->group("FloatValueView")->isHidden(), shown.floatShown);
            QCOMPARE(!row->group("IntensityView")->isHidden(), shown.intensityShown);
            QCOMPARE(!row->group("ImageView")->isHidden(), shown.imageShown);
        }
        // The German run gets file names of its own, so its pictures do not replace those of the
        // other run.
        const QString suffix = QLocale().decimalPoint() == QLatin1Char(',') ? QStringLiteral("-de") : QString();
        // The rows in the light and the dark palette, tall enough for every row and the expanded groups.
        fixture.window.resize(420, 1400);
        for (const bool dark : {false, true}) {
            // The palette belongs to the application and not to the fixture's window. The loop
            // ends in the dark one, so the standard palette is set again after it.
            QApplication::setPalette(dark ? testing::darkPalette() : QApplication::style()->standardPalette());
            // Shown rows and their groups lay out over a few passes of the event loop.
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            QVERIFY(fixture.row("normal")->view()->isVisible());
            const QString scale =
                qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2") ? QStringLiteral("@2x") : QString();
            testing::saveScreenshot(fixture.self()->view(),
                                    QStringLiteral("property-row-groups") + suffix +
                                        (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + scale);
        }
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // A package keeps a photo it was given as a member of its own, under the photo's path: the row shows that member
    // as the inspector's image files list it (with its preview), and reads no file on the main thread for it (the
    // document's image cache stays empty).
    void aPathThePackageMapsShowsItsMember() {
        // Declared first and so destroyed last: the folder is still there while the fixture and
        // the document are taken down.
        QTemporaryDir root;
        const std::filesystem::path package = std::filesystem::path(root.path().toStdString()) / "Doc.pbrp";
        std::filesystem::create_directories(package);
        QVERIFY(writePng(package / "wood.png", Qt::darkRed));
        auto document = std::make_shared<PBRDocument>(package);
        // The type and the file wrapper are set before the fixture is built, so the inspector
        // meets the document as a package with its files already read.
        document->setFileType(PBRDocument::PBRPackageDocumentType);
        document->setDocWrapper(platform::foundation::FileWrapper::read(package));
        Fixture fixture(document);
        // A path that is not created here, so the picture can only come from the member "wood.png"
        // inside the package.
        const std::string original = "/photos/gone/wood.png";
        document->modifyConfiguration([&](Configuration& c) { c.addFileMapping(original, "wood.png"); });
        fixture.self()->addConfigurationImageFile(original);
        QCOMPARE(fixture.self()->configurationImageFiles().size(), std::size_t(1));
        const std::shared_ptr<ImageFile> member = fixture.self()->configurationImageFiles().front();
        QCOMPARE(member->url(), package / "wood.png");
        // The comma expression drains the main queue on each try before it looks for the preview,
        // as the preview may be delivered there. The extra parentheses keep the comma from
        // splitting the macro's argument.
        QTRY_VERIFY((MainQueue::drain(), member->previewImage()));

        // The store holds the photo's old path and not the member's name, so the row has to go
        // through the mapping.
        fixture.store(original, "diffuse.contents");
        fixture.reload();
        Row* diffuse = fixture.row("diffuse");
        QCOMPARE(diffuse->pathTextField()->text(), QStringLiteral("wood.png"));
        // The text field cannot tell the two files apart, since both are called "wood.png". The
        // tool tip shows the whole path and proves that the member is meant.
        QCOMPARE(diffuse->pathTextField()->toolTip(), QString::fromStdString(member->url().string()));
        QVERIFY(!diffuse->pathImageView()->image().isNull());
        QVERIFY(!diffuse->popupButton()->cell()->colorImage().isNull());
        QVERIFY(document->cachedImageFiles().empty());
    }

    // A file dropped on the contents pop-up becomes the property's contents, with its undo, and is announced to the
    // inspector's document with the file and the property's key.
    void aDroppedImageIsStoredAndAnnounced() {
        Fixture fixture;
        QTemporaryDir root;
        const std::filesystem::path png = std::filesystem::path(root.path().toStdString()) / "dropped.png";
        QVERIFY(writePng(png, Qt::blue));
        Row* emission = fixture.row("emission");
        // A disabled pop-up takes no drops, so the row has to be enabled for the events below to
        // mean anything.
        QVERIFY(emission && emission->popupButton()->isEnabled());
        const std::optional<std::string> before = fixture.stored("emission.contents");
        // Declared before the token, so the list is still alive when the token goes; the observer
        // writes to it by reference.
        std::vector<platform::foundation::Notification> announced;
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            Row::ImageDroppedNotification, nullptr,
            [&](const platform::foundation::Notification& n) { announced.push_back(n); });

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(png.string()))});
        const QPoint at = emission->popupButton()->rect().center();
        // A drop follows an accepted enter event, as in a real drag. sendEvent delivers at once
        // and does not take the event over, so both events can live on the stack.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(emission->popupButton(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(emission->popupButton(), &drop);

        QCOMPARE(fixture.stored("emission.contents"), std::optional(png.string()));
        QCOMPARE(announced.size(), std::size_t(1));
        // The sender is kept as a bare address. The controller is cast to QObject first, because
        // the address of a base class part can differ from that of the whole object.
        QCOMPARE(announced.front().object, static_cast<const void*>(static_cast<QObject*>(fixture.self())));
        const auto* url = announced.front().value<std::filesystem::path>("url");
        const auto* key = announced.front().value<std::string>("materialPropKey");
        // Both entries must be present with exactly these types before they are read through the
        // pointers.
        QVERIFY(url && key);
        QCOMPARE(*url, png);
        QCOMPARE(*key, std::string("emission"));
        QCOMPARE(QString::fromStdString(fixture.undo()->undoActionName()), QStringLiteral("Update Emission"));
        fixture.undo()->undo();
        // Before the drop there may have been no stored value, while the undo may write black as
        // text. Both are read as "#000000", so either outcome counts as restored.
        QCOMPARE(fixture.stored("emission.contents").value_or("#000000"), before.value_or("#000000"));
    }

    void aDropWhileTheMapFilterIsInUseIsRefused() {
        Fixture fixture;
        Row* roughness = fixture.row("roughness");
        // Accepted while the filter is off. This makes the refusal at the end a result of the
        // filter and not of a row that never takes drops.
        QVERIFY(roughness->dragPopUpButtonAcceptsDrop(roughness->popupButton()));
        FilterSetting setting;
        setting.useFilter = true;
        fixture.document->modifyConfiguration(
            [&](Configuration& c) { c.setFilterSetting(setting, FilterName::roughness, fixture.steel); });
        // Puts a map on the live material to go with the filter, as in the "map in use" case
        // above, and the reload then brings the pop-up into its disabled state.
        fixture.steel->roughness()->setContents(smallBitmap());
        fixture.reload();
        QVERIFY(!roughness->popupButton()->isEnabled());
        QVERIFY(!roughness->dragPopUpButtonAcceptsDrop(roughness->popupButton()));
    }
};

// The test class is declared in a .cpp file, so the code that moc generates for it has to be
// included in this same file, after the class.
SURFKIT_UI_TEST_MAIN(MaterialPropertyRowTests)
#include "MaterialPropertyRowTests.moc"
