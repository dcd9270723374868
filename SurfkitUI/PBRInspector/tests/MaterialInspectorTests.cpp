// The material inspector with its panes, in a window that belongs to a document whose selected project scene holds
// the live materials Steel and Brick (material sync on): the panes' shared view of the selection, the name pane,
// the material table (a variant's name only on the current material's row), the rows that follow the lighting
// model, change hints, the image files beside the document, the lighting pane and the settings pane with undo.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"
#include "SurfkitUI/PBRInspector/MenuItemViewController.h"

using namespace surfkit;
using namespace surfkit::ui;
using platform::foundation::MainQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
namespace scn = platform::scene;

namespace {

// A property row that counts what the inspector asks of it.
class CountingRow : public MaterialPropertyViewController {
public:
    // The count goes up before the base runs. The base must still be called, because its refresh
    // is what leads to the later call of reloadControls that the other counter records.
    void refresh() override {
        ++refreshes;
        MaterialPropertyViewController::refresh();
    }
    // Does not call the base, so in these tests a row's controls are never filled; what is checked
    // is how often the inspector asks for it.
    void reloadControls() override { ++reloads; }
    int refreshes = 0;
    int reloads = 0;
};

// Gives the inspector its document through the window that holds its view. The pointer may be
// null, which stands for a window without a document.
class DocumentWindow : public QWidget, public WindowDocumentProvider {
public:
    std::shared_ptr<platform::foundation::Document> windowDocument() const override { return document; }
    std::shared_ptr<PBRDocument> document;
};

// The geometry is one triangle, three vertices of three floats each, because the tests look at
// nothing but the materials of the node.
scn::NodePtr meshWith(const std::vector<scn::MaterialPtr>& materials) {
    auto geometry = scn::Geometry::make(
        {scn::GeometrySource::fromFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, scn::GeometrySourceSemantic::vertex)},
        {scn::GeometryElement::triangles({0, 1, 2})});
    geometry->setMaterials(materials);
    return scn::Node::make(geometry, std::string("mesh"));
}

// An empty optional gives a material without a name, which the panes show as "Material".
scn::MaterialPtr makeMaterial(std::optional<std::string> name, scn::LightingModel model) {
    auto material = scn::Material::make();
    material->setName(std::move(name));
    material->setLightingModelName(model);
    return material;
}

// A complete inspector in a visible window. The members are built before the constructor's body
// runs, so the body can already use the document, the two materials and the window. Steel is
// physically based and Brick is Blinn, which lets tests reach both models without changing a
// material.
struct Fixture {
    explicit Fixture(bool withDocument = true) {
        Configuration configuration;
        configuration.materials = {"Steel", "Brick"};
        // Drops whatever records a new configuration holds, so that the two inserted next are the
        // only ones and a lookup of another name finds none.
        configuration.materialConfig.clear();
        configuration.materialConfig.insert_or_assign("Steel", MaterialConfig("Steel"));
        configuration.materialConfig.insert_or_assign("Brick", MaterialConfig("Brick"));
        configuration.syncMaterials = true;
        document->setConfiguration(configuration);
        // A test edits and undoes within one turn of the event loop, so an undo group must not
        // depend on the end of the turn.
        document->undoManager()->setGroupsByEvent(false);
        tree = std::make_shared<MaterialTree>(meshWith({steel, brick}));
        projectScene = std::make_shared<PBRProjectScene>(std::nullopt, nullptr, "Test", tree);
        // The scene is selected before the inspector exists, so the panes find the live materials
        // on their first look.
        document->setSelectedProjectScene(projectScene);
        if (withDocument) window.document = document;
        inspector.reset(new MaterialViewController);
        // Replaces the animation with one that applies the changes and reports completion before
        // it returns. Tests can then check the stack's views straight after a call, without
        // waiting.
        self()->setAnimate([](std::function<void()> changes, ScrollingStackViewController::Completion completion) {
            if (changes) changes();
            if (completion) completion(true);
        });
        // Adding the view to the layout makes it a child of the window, which is how the panes
        // reach the document. The window must then be shown, since several tests ask isVisible,
        // which is false in a hidden window.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(self()->view());
        window.resize(360, 900);
        window.show();
    }
    // The inspector's view is a child of the window, so the controller is released first, while
    // the window, the document and the materials still exist.
    ~Fixture() { inspector.reset(); }

    // The cast needs no check, because the constructor puts a MaterialViewController into this
    // pointer and nothing replaces it.
    MaterialViewController* self() const { return static_cast<MaterialViewController*>(inspector.get()); }
    void show(std::vector<scn::MaterialPtr> materials) { self()->setRepresentedObject(RepresentedObject(materials)); }
    // Clears the old selection first, as Select adds to what is already selected. The table hands
    // a selection to the other panes on the next turn of the main queue, so the queue is drained
    // before returning; without that the panes would still show the earlier selection.
    void selectRows(std::initializer_list<int> rows) {
        QListView* table = self()->nodeMaterialsController()->tableView();
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0), QItemSelectionModel::Select);
        MainQueue::drain();
    }
    // Reads the text from the document, not from a control, so a test sees what was really saved.
    // The answer is empty both when the material has no record and when the record has no value
    // for the key.
    std::optional<std::string> stored(const std::string& key, const std::string& material = "Steel") const {
        const MaterialConfigDictionary current = document->configuration().currentMaterialConfig();
        auto record = current.find(material);
        if (record == current.end()) return std::nullopt;
        return record->second.selectedConfiguration().valueForKey(key);
    }
    // Writes past the inspector and leaves nothing to undo, so a later check of the undo manager
    // speaks of the inspector's own edits. The material must have a record: at() throws for an
    // unknown name.
    void store(const std::string& value, const std::string& key, const std::string& material = "Steel") {
        document->modifyConfiguration(
            [&](Configuration& configuration) { configuration.materialConfig.at(material).setValue(value, key); });
    }
    platform::foundation::UndoManager* undo() const { return document->undoManager(); }
    std::vector<QWidget*> arranged() const { return self()->arrangedSubviews(); }

    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    scn::MaterialPtr steel = makeMaterial("Steel", scn::LightingModel::physicallyBased);
    scn::MaterialPtr brick = makeMaterial("Brick", scn::LightingModel::blinn);
    std::shared_ptr<MaterialTree> tree;
    std::shared_ptr<PBRProjectScene> projectScene;
    DocumentWindow window;
    ViewControllerPtr inspector;
};

// Reads the labels from the rows on screen. The overload below reads them from the expected
// properties, so the two lists can be compared directly.
std::vector<std::string> labelsOf(MaterialViewController* inspector) {
    std::vector<std::string> labels;
    for (MaterialPropertyViewController* row : inspector->propertyRows())
        labels.push_back(row->label()->text().toStdString());
    return labels;
}

std::vector<std::string> labelsOf(const std::vector<MaterialProperty>& rows) {
    std::vector<std::string> labels;
    for (const MaterialProperty& row : rows)
        labels.push_back(row.label);
    return labels;
}

void writeImage(const std::filesystem::path& url, const char* format) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QVERIFY(image.save(QString::fromStdString(url.string()), format));
}

} // namespace

class MaterialInspectorTests : public QObject {
    Q_OBJECT
private slots:
    // Must run before the first Fixture. Each property row the inspector loads from the storyboard
    // is then a CountingRow, and the cast in the test of the hints relies on that.
    void initTestCase() {
        Storyboard::registerScene(QString::fromLatin1(inspectorStoryboard),
                                  QString::fromLatin1(MaterialPropertyViewController::storyboardScene),
                                  [] { return std::make_unique<CountingRow>(); });
    }

    void theStackGivesWayToTheLabelWithoutMaterials() {
        Fixture fixture;
        MaterialViewController* inspector = fixture.self();
        QVERIFY(inspector->naLabel()->isVisible());
        QVERIFY(!inspector->stackView()->isVisible());
        fixture.show({fixture.steel});
        QVERIFY(!inspector->naLabel()->isVisible());
        QVERIFY(inspector->stackView()->isVisible());
        // An empty represented object must bring back the state before any material was shown, not
        // leave the last material's rows standing.
        inspector->setRepresentedObject({});
        QVERIFY(inspector->naLabel()->isVisible());
        QVERIFY(!inspector->stackView()->isVisible());
    }

    void panesWorkOnTheCachedSelectionElseTheFirstMaterial() {
        Fixture fixture;
        MaterialViewController* inspector = fixture.self();
        SettingsController* pane = inspector->settingsController();
        // Nothing is represented yet, so there is not even a first material to fall back on.
        QVERIFY(!pane->selectedMaterials());
        fixture.show({fixture.steel, fixture.brick});
        // Nothing is selected in the table, so the pane falls back to the first of the two
        // materials. The cache stays empty: the fallback is worked out on request and not
        // remembered as a selection.
        QCOMPARE(*pane->selectedMaterials(), (std::vector<scn::MaterialPtr>{fixture.steel}));
        QVERIFY(!pane->selectedMaterialsCache());
        QVERIFY(pane->selectedMaterialConfiguration()->second.has_value());

        fixture.selectRows({0, 1});
        QCOMPARE(*pane->selectedMaterials(), (std::vector<scn::MaterialPtr>{fixture.steel, fixture.brick}));
        // A configuration belongs to exactly one material, so with two selected there is none to
        // give, although both have a record.
        QVERIFY(!pane->selectedMaterialConfiguration());
        fixture.selectRows({1});
        QCOMPARE(pane->selectedMaterialConfiguration()->first, fixture.brick);
        QCOMPARE(pane->selectedMaterialConfiguration()->second->name, std::string("Brick"));

        // A material that has no record of its own: no configuration; the new object empties every cache.
        const auto loose = makeMaterial("Loose", scn::LightingModel::blinn);
        // Brick was selected until now. If its cache survived the new object, the pane would go on
        // editing a material that is no longer shown.
        fixture.show({loose});
        QVERIFY(!pane->selectedMaterialsCache());
        QCOMPARE(pane->selectedMaterialConfiguration()->first, loose);
        // The outer optional is filled, since one material is selected, while the inner one is
        // empty, since that material has no record. Callers have to check both.
        QVERIFY(!pane->selectedMaterialConfiguration()->second);
        // Outside an inspector a pane has no selection.
        SettingsController orphan;
        QVERIFY(!orphan.selectedMaterials());
        QVERIFY(!orphan.undoManager());
    }

    void theNameFieldFollowsTheSelectionAndTheScene() {
        // One row per situation. The field holds "kept" before the materials are shown, so an
        // expected text of "kept" means that refreshing left the text alone, and an empty one that
        // it was cleared.
        struct Case {
            const char* name;
            int materials; // 0: none shown, -1: one unnamed
            bool projectScene;
            std::optional<std::string> variant;
            QString text;
            QString placeholder;
            bool enabled;
        };
        // The last two rows differ in the variant alone: in a project scene the material's own
        // name is locked, but the name of its variant can be edited.
        const Case cases[] = {
            {"no materials", 0, false, std::nullopt, QString(), QString(), true},
            {"one", 1, false, std::nullopt, QStringLiteral("Steel"), QString(), true},
            {"two", 2, false, std::nullopt, QStringLiteral("kept"), QStringLiteral("Multiple Values"), true},
            {"unnamed", -1, false, std::nullopt, QStringLiteral("Material"), QString(), true},
            {"in a project scene", 1, true, std::nullopt, QStringLiteral("Steel"), QString(), false},
            {"a variant in a project scene", 1, true, std::string("Rusty"), QStringLiteral("Rusty"), QString(), true},
        };
        for (const Case& test : cases) {
            Fixture fixture;
            fixture.document->modifyConfiguration([&](Configuration& configuration) {
                if (test.projectScene) {
                    configuration.scenes = std::vector<SceneConfig>{SceneConfig("/m/car.obj")};
                    configuration.selection.sceneIndex = 0;
                    // The scene has records of its own. They are copied before the variant is
                    // added, because the lookup of Steel below would throw on a scene without
                    // them.
                    configuration.scenes->front().materialConfig = configuration.materialConfig;
                    configuration.scenes->front().materials = configuration.materials;
                }
                configuration.selection.materialIndex = 0;
                if (test.variant) {
                    // The variant must go into the record in effect: the scene's when a scene is
                    // selected, otherwise the document's.
                    MaterialConfig& steel = test.projectScene ? configuration.scenes->front().materialConfig.at("Steel")
                                                              : configuration.materialConfig.at("Steel");
                    steel.addVariant(*test.variant);
                    configuration.setVariantIndex(0);
                }
            });
            QLineEdit* field = fixture.self()->defaultController()->textField();
            field->setText(QStringLiteral("kept"));
            if (test.materials == 1) fixture.show({fixture.steel});
            if (test.materials == 2) fixture.show({fixture.steel, fixture.brick});
            if (test.materials == -1) fixture.show({makeMaterial(std::nullopt, scn::LightingModel::blinn)});
            if (test.materials == 2) {
                // Showing two materials first puts the first one's name in the field. The text is
                // therefore set again once both are selected, so that the refresh below is what
                // must leave it alone.
                fixture.selectRows({0, 1});
                field->setText(QStringLiteral("kept"));
            }
            fixture.self()->defaultController()->refresh();
            QVERIFY2(field->text() == test.text, test.name);
            QVERIFY2(field->placeholderText() == test.placeholder, test.name);
            QVERIFY2(field->isEnabled() == test.enabled, test.name);
        }
    }

    void aNameIsCheckedWhileTypingAndRenamedWithUndo() {
        Fixture fixture;
        fixture.show({fixture.steel});
        QLineEdit* field = fixture.self()->defaultController()->textField();
        // The colour is the only sign of a refused name while typing, so the test compares the
        // palette's text colour with the pane's own constant.
        const auto isRed = [field] {
            return field->palette().color(QPalette::Text) == DefaultController::invalidTextColor();
        };
        // Brick is taken, and an empty name never passes.
        for (const auto& [typed, red] : std::vector<std::pair<QString, bool>>{
                 {QStringLiteral("Brick"), true}, {QString(), true}, {QStringLiteral("Iron"), false}}) {
            // Emptying the field is a step of its own, because typing an empty string sends no key
            // at all. For the empty case, this keystroke is what sets off the check.
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, typed);
            QVERIFY2(isRed() == red, qPrintable(typed));
        }
        // Sent by hand in place of Return or a loss of focus. The valid name "Iron" comes last in
        // the list above, so that is what the field holds here.
        emit field->editingFinished();
        QCOMPARE(fixture.steel->name(), std::optional<std::string>("Iron"));
        // The rename must reach both sides: the live material's name and the key of its record in
        // the document.
        QVERIFY(fixture.document->configuration().materialConfig.count("Iron"));
        QCOMPARE(field->text(), QStringLiteral("Iron"));
        fixture.undo()->undo();
        QCOMPARE(fixture.steel->name(), std::optional<std::string>("Steel"));

        // An invalid name goes back to the old one, in the normal colour, and the document is not touched.
        field->setText(QStringLiteral("Brick"));
        // Text set from code does not emit textEdited as typing does, so the check is called
        // directly.
        fixture.self()->defaultController()->controlTextDidChange();
        QVERIFY(isRed());
        emit field->editingFinished();
        QCOMPARE(field->text(), QStringLiteral("Steel"));
        QVERIFY(!isRed());

        // Two materials: the name shown may be typed, but nothing changes.
        fixture.show({fixture.steel, fixture.brick});
        field->setText(QStringLiteral("Other"));
        fixture.self()->defaultController()->controlTextDidChange();
        QVERIFY(isRed());
        emit field->editingFinished();
        // A refused name for one material is replaced by the old one, as above; with two materials
        // the typed text stays and neither material is renamed.
        QCOMPARE(field->text(), QStringLiteral("Other"));
        QCOMPARE(fixture.steel->name(), std::optional<std::string>("Steel"));
    }

    void withAVariantTheMaterialsOwnNameIsRefused() {
        Fixture fixture;
        fixture.document->modifyConfiguration([](Configuration& configuration) {
            configuration.selection.materialIndex = 0;
            configuration.materialConfig.at("Steel").addVariant("Rusty");
            configuration.setVariantIndex(0);
        });
        fixture.show({fixture.steel});
        DefaultController* pane = fixture.self()->defaultController();
        QCOMPARE(pane->textField()->text(), QStringLiteral("Rusty"));
        // With a variant selected the field names the variant. The name of the material itself is
        // refused for it, while the variant's present name passes.
        QVERIFY(!pane->canRename(QStringLiteral("Steel")));
        QVERIFY(pane->canRename(QStringLiteral("Rusty")));
        pane->rename(QStringLiteral("Rusty"));
        // A rename to the same name must not leave an undo step that would change nothing.
        QVERIFY(!fixture.undo()->canUndo());
        pane->rename(QStringLiteral("Old"));
        QCOMPARE(fixture.document->configuration().currentVariantName(), std::optional<std::string>("Old"));
        // The rename reached the variant alone; the live material keeps its own name.
        QCOMPARE(fixture.steel->name(), std::optional<std::string>("Steel"));

        // A variant that bears the material's own name is never renamed from here.
        Fixture same;
        same.document->modifyConfiguration([](Configuration& configuration) {
            configuration.selection.materialIndex = 0;
            configuration.materialConfig.at("Steel").addVariant("Steel");
            configuration.setVariantIndex(0);
        });
        same.show({same.steel});
        // The check comes before any change, so the variant keeps its name and no undo step
        // appears, even though "Other" is free.
        same.self()->defaultController()->rename(QStringLiteral("Other"));
        QCOMPARE(same.document->configuration().currentVariantName(), std::optional<std::string>("Steel"));
        QVERIFY(!same.undo()->canUndo());
    }

    void onlyTheCurrentMaterialsRowShowsTheVariant() {
        Fixture fixture;
        fixture.document->modifyConfiguration([](Configuration& configuration) {
            configuration.selection.materialIndex = 0;
            configuration.materialConfig.at("Steel").addVariant("Rusty");
            configuration.setVariantIndex(0);
        });
        // The three rows cover the three cases: a material with a current variant, one with a name
        // of its own and one without a name.
        const auto unnamed = makeMaterial(std::nullopt, scn::LightingModel::blinn);
        fixture.show({fixture.steel, fixture.brick, unnamed});
        QAbstractItemModel* model = fixture.self()->nodeMaterialsController()->tableView()->model();
        const auto row = [model](int index, int role) { return model->data(model->index(index, 0), role).toString(); };
        QCOMPARE(row(0, Qt::DisplayRole), QStringLiteral("Rusty"));
        // Since the row shows the variant's name in place of the material's, the tooltip is where
        // the material's own name can still be read. The other rows need no tooltip.
        QCOMPARE(row(0, Qt::ToolTipRole), QStringLiteral("Variant of: \"Steel\""));
        QCOMPARE(row(1, Qt::DisplayRole), QStringLiteral("Brick"));
        QCOMPARE(row(1, Qt::ToolTipRole), QString());
        QCOMPARE(row(2, Qt::DisplayRole), QStringLiteral("Material"));
        QCOMPARE(row(2, Qt::ToolTipRole), QString());
    }

    void theTableAnnouncesUserSelectionsOnly() {
        Fixture fixture;
        fixture.show({fixture.steel, fixture.brick});
        NodeMaterialsViewController* table = fixture.self()->nodeMaterialsController();
        int posted = 0;
        // The observer listens to this table alone. The pointer is cast to the base class because,
        // with several bases, a pointer to the whole object may hold another address than the one
        // the notification is posted with.
        auto token = NotificationCenter::defaultCenter().addObserver(
            NodeMaterialsSelection::selectionChangedNotification, static_cast<const NodeMaterialsSelection*>(table),
            [&](const Notification&) { ++posted; });
        // A real click on the middle of the second row. visualRect answers in the viewport's
        // coordinates, so the viewport is the widget to click.
        QTest::mouseClick(table->tableView()->viewport(), Qt::LeftButton, {},
                          table->tableView()->visualRect(table->tableView()->model()->index(1, 0)).center());
        QCOMPARE(posted, 1);
        // The table's own cache is up to date as soon as the notification has gone out, even
        // before the queue is drained.
        QCOMPARE(*table->selectedMaterialsCache(), (std::vector<scn::MaterialPtr>{fixture.brick}));
        // The selection reaches the other panes on the next turn.
        MainQueue::drain();
        QCOMPARE(*fixture.self()->settingsController()->selectedMaterials(),
                 (std::vector<scn::MaterialPtr>{fixture.brick}));
        table->refresh();
        // Refreshing may fill the table again and restore its selection. Neither must count as a
        // choice of the user, or each refresh would start another.
        fixture.self()->refresh();
        QCOMPARE(posted, 1);
        QCOMPARE(*table->selectedMaterials(), (std::vector<scn::MaterialPtr>{fixture.brick}));
        table->tableView()->clearSelection();
        // Clearing the selection through the view does count as a change, unlike the refreshes
        // above.
        QCOMPARE(posted, 2);
        QVERIFY(!table->selectedMaterialsCache());
        // The table itself has no fallback to the first material: with no row selected it answers
        // nothing, where the settings pane would answer Steel.
        QVERIFY(!table->selectedMaterials());
    }

    void rowsAreReusedRemovedAndMadeAsTheLightingModelChanges() {
        Fixture fixture;
        fixture.show({fixture.steel});
        MaterialViewController* inspector = fixture.self();
        // The argument is the index in the lighting pop-up, where 0 is Constant and 4 is
        // Physically Based.
        const std::vector<MaterialProperty> pbr = PropertiesViewController::rowsOfItem(4);
        const std::vector<MaterialProperty> constant = PropertiesViewController::rowsOfItem(0);
        QCOMPARE(labelsOf(inspector), labelsOf(pbr));
        QCOMPARE(inspector->currentLightingMode(), std::optional(MaterialLightingMode::pbr));
        // Keeps the row objects themselves, not just their labels, so that the checks below can
        // tell a reused row from a new one with the same label.
        const std::vector<MaterialPropertyViewController*> before = inspector->propertyRows();
        QComboBox* popup = inspector->propertiesViewController()->lightingPopUpButton();

        popup->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // signal is sent by hand.
        emit popup->activated(0);
        QCOMPARE(fixture.stored("lighting"), std::optional<std::string>("Constant"));
        // One choice has to change the stored text and the live material together, under a single
        // named undo step.
        QCOMPARE(liveMaterial::materialLightingMode(*fixture.steel), std::optional(MaterialLightingMode::constant));
        QCOMPARE(fixture.undo()->undoActionName(), std::string("Set Shading Mode"));
        const std::vector<MaterialPropertyViewController*> fewer = inspector->propertyRows();
        QCOMPARE(labelsOf(inspector), labelsOf(constant));
        // The rows that stay are the first ones of the old list, as the same objects. The
        // comparison runs over the shorter list, so the longer one has enough elements.
        QVERIFY(std::equal(fewer.begin(), fewer.end(), before.begin()));
        // Three views stand before the rows and the settings pane after them, so the stack holds 3
        // + the number of rows + 1.
        QCOMPARE(fixture.arranged().size(), std::size_t(4 + constant.size()));

        // Undo brings the model and the pop-up back, and the rows with them; the missing rows come before the
        // settings pane.
        fixture.undo()->undo();
        QCOMPARE(fixture.stored("lighting"), std::optional<std::string>("Physically Based"));
        QCOMPARE(popup->currentText(), QStringLiteral("Physically Based"));
        QCOMPARE(labelsOf(inspector), labelsOf(pbr));
        const std::vector<MaterialPropertyViewController*> after = inspector->propertyRows();
        // The rows that outlived the change to Constant are still the same objects after the undo;
        // the missing ones are added behind them.
        QVERIFY(std::equal(fewer.begin(), fewer.end(), after.begin()));
        const std::vector<QWidget*> arranged = fixture.arranged();
        // Compares the stack's views with the list of rows one by one, so a row made anew but put
        // in the wrong place would be found. The rows start at index 3.
        for (std::size_t index = 0; index < after.size(); ++index)
            QCOMPARE(arranged[3 + index], after[index]->view());
        QCOMPARE(arranged.back(), inspector->settingsController()->view());

        // The model the material has already: nothing stored, nothing to undo.
        fixture.undo()->removeAllActions();
        inspector->lightingAction(QStringLiteral("Physically Based"));
        QVERIFY(!fixture.undo()->canUndo());
        // Two materials: ignored.
        fixture.show({fixture.steel, fixture.brick});
        fixture.selectRows({0, 1});
        // Goes past the pop-up and calls the method itself, which shows that the method refuses
        // two materials and does not rely on the control.
        inspector->applyLightingMode(QStringLiteral("Lambert"));
        QVERIFY(!fixture.undo()->canUndo());
    }

    void aHintRefreshesOnlyTheRowsOfItsMap() {
        Fixture fixture;
        fixture.show({fixture.steel});
        fixture.selectRows({0});
        MaterialViewController* inspector = fixture.self();
        MainQueue::drain();
        // Reads both counters of each row as one number and sets them back to zero. A refresh
        // counts 100 and a reload 1, so 101 is one of each, 1 is a reload without a refresh, and 0
        // is a row left alone.
        const auto counts = [inspector] {
            std::vector<std::pair<std::string, int>> rows;
            for (MaterialPropertyViewController* row : inspector->propertyRows()) {
                // The cast holds because initTestCase registered CountingRow for the scene from
                // which the rows are loaded.
                auto* counting = static_cast<CountingRow*>(row);
                rows.push_back({row->materialProperty()->key, counting->refreshes * 100 + counting->reloads});
                counting->refreshes = counting->reloads = 0;
            }
            return rows;
        };
        // Called for its side effect: it throws away the counts from showing and selecting the
        // material.
        counts();
        inspector->update(std::vector<scn::MaterialPtr>{fixture.steel},
                          FilterSet::HintDictionary{{FilterSet::FilterKey, std::string("Roughness")}});
        MainQueue::drain();
        // The row's refresh reloads its controls on the next turn of the main queue.
        for (const auto& [key, count] : counts())
            QCOMPARE(count, key == "roughness" ? 101 : 0);
        // No hint, and a hint of no map: the whole inspector, every row's controls reloaded.
        for (const std::optional<FilterSet::HintDictionary>& hint :
             {std::optional<FilterSet::HintDictionary>(),
              std::optional(FilterSet::HintDictionary{{FilterSet::FilterKey, std::string("Nothing")}})}) {
            // Here 1 is expected and not 101: a refresh of the whole inspector reloads the
            // controls of each row without going through the row's own refresh.
            inspector->update(std::vector<scn::MaterialPtr>{fixture.steel}, hint);
            MainQueue::drain();
            for (const auto& [key, count] : counts())
                QCOMPARE(count, 1);
        }
        // Other materials: the represented object again, which refreshes every row.
        inspector->update(std::vector<scn::MaterialPtr>{fixture.brick}, std::nullopt);
        // The object now holds Brick in place of Steel, so this is not the path of a hint; still
        // the controls of each row are reloaded exactly once.
        MainQueue::drain();
        for (const auto& [key, count] : counts())
            QCOMPARE(count, 1);
    }

    // A map change of a node of two materials names both, not the table's selection, and sets the same materials
    // again: the panes keep working on the material the table shows selected, so an edit lands on it. Other
    // materials start from no selection, in the table as in the panes.
    void theSameMaterialsAgainKeepTheTablesSelection() {
        Fixture fixture;
        MaterialViewController* inspector = fixture.self();
        const std::vector<scn::MaterialPtr> both{fixture.steel, fixture.brick};
        fixture.show(both);
        // Selects the second material on purpose. A lost selection would fall back to the first
        // one, Steel, and the checks below would see the difference.
        fixture.selectRows({1});
        MainQueue::drain();
        inspector->update(both, FilterSet::HintDictionary{{FilterSet::FilterKey, std::string("Roughness")}});
        MainQueue::drain();
        SettingsController* pane = inspector->settingsController();
        // Settings pane, property row and table are asked in turn, because each could lose the
        // selection by itself.
        QCOMPARE(*pane->selectedMaterials(), (std::vector<scn::MaterialPtr>{fixture.brick}));
        QCOMPARE(*inspector->propertyRows().front()->selectedMaterials(),
                 (std::vector<scn::MaterialPtr>{fixture.brick}));
        QCOMPARE(*inspector->nodeMaterialsController()->selectedMaterials(),
                 (std::vector<scn::MaterialPtr>{fixture.brick}));
        // The click lands on the box's indicator, 6 pixels from the left edge, as the rest of the
        // check box's width may not react.
        QTest::mouseClick(pane->doubleSidedButton(), Qt::LeftButton, {},
                          QPoint(6, pane->doubleSidedButton()->height() / 2));
        QCOMPARE(fixture.stored("isDoubleSided", "Brick"), std::optional<std::string>("1"));
        // Shows the harm a lost selection would do: the edit would be stored for Steel while the
        // table still marked Brick.
        QCOMPARE(fixture.stored("isDoubleSided", "Steel"), std::nullopt);

        const auto other = makeMaterial("Other", scn::LightingModel::blinn);
        // Steel is in the old list and in the new one, but the lists differ, so the selection is
        // dropped and the first material, Other, takes over.
        fixture.show({other, fixture.steel});
        QVERIFY(!inspector->nodeMaterialsController()->selectedMaterials());
        QVERIFY(!pane->selectedMaterialsCache());
        QCOMPARE(*pane->selectedMaterials(), (std::vector<scn::MaterialPtr>{other}));
    }

    void collapsingTheLightingSectionHidesEveryRow() {
        Fixture fixture;
        fixture.show({fixture.steel});
        MaterialViewController* inspector = fixture.self();
        CollapsibleView* section = inspector->propertiesViewController()->collapsibleView();
        // The rows are views of the stack and not content of this section, so the inspector itself
        // must hide them when the section reports that it has closed.
        section->toggleExpand();
        QTRY_VERIFY(!section->expanded());
        for (MaterialPropertyViewController* row : inspector->propertyRows())
            QVERIFY(row->view()->isHidden());
        CollapsibleView other;
        // A report from a section that is not the lighting section must be ignored. If it were
        // taken, this one would show the rows again while the lighting section is closed.
        inspector->collapsibleViewDidExpand(&other, true);
        QVERIFY(inspector->propertyRows().front()->view()->isHidden());
        section->toggleExpand();
        QTRY_VERIFY(section->expanded());
        for (MaterialPropertyViewController* row : inspector->propertyRows())
            QVERIFY(!row->view()->isHidden());
    }

    void theFolderIsScannedOnceUntilItChanges() {
        QTemporaryDir folder;
        const std::filesystem::path root = folder.path().toStdString();
        writeImage(root / "A.jpg", "JPG");
        // The extension in capitals tests that case does not matter, and the .tif file that an
        // extension outside the accepted ones is left out of the list.
        writeImage(root / "b.PNG", "PNG");
        writeImage(root / "c.tif", "PNG");
        Fixture fixture;
        MaterialViewController* inspector = fixture.self();
        // The document has no file URL yet, so there is no folder to look in and the list is
        // empty.
        QVERIFY(inspector->imageFiles().empty());
        // Registered before the folder is scanned (which setting the file URL does), then listed once.
        inspector->addConfigurationImageFile(root / "b.PNG");
        // The same file is added twice and is found once more by the scan, yet must appear a
        // single time in the list.
        inspector->addConfigurationImageFile(root / "b.PNG");
        // The change of the URL is handled on the main queue, so the queue is drained before the
        // lists are read.
        fixture.document->setFileURL(root / "Doc.pbr");
        MainQueue::drain();
        const auto names = [](const MaterialViewController::ImageFiles& files) {
            std::vector<std::string> list;
            for (const auto& file : files)
                list.push_back(file->url().filename().string());
            return list;
        };
        inspector->folderImageFiles(std::nullopt);
        // The registered file comes before the one found in the folder, although "A.jpg" would
        // sort before "b.PNG".
        QCOMPARE(names(inspector->imageFiles()), (std::vector<std::string>{"b.PNG", "A.jpg"}));
        const auto scanned = inspector->folderImageFiles(std::nullopt);

        // Another name in the same folder keeps the scan; another folder drops it.
        fixture.document->setFileURL(root / "Renamed.pbr");
        MainQueue::drain();
        // Compares the pointers, not the names. The same object can come only from the kept scan,
        // since a new scan would make a new one.
        QCOMPARE(inspector->folderImageFiles(std::nullopt).front(), scanned.front());
        QTemporaryDir elsewhere;
        const std::filesystem::path other = elsewhere.path().toStdString();
        writeImage(other / "B.png", "PNG");
        writeImage(other / "a.jpeg", "JPG");
        fixture.document->setFileURL(other / "Doc.pbr");
        MainQueue::drain();
        // Nothing of the old folder is left. "B.png" stands before "a.jpeg" because capitals have
        // the lower code values: B is 0x42 and a is 0x61.
        QCOMPARE(names(inspector->folderImageFiles(std::nullopt)), (std::vector<std::string>{"B.png", "a.jpeg"}));
        // What is remembered is the URL of the document, file name included, not just its folder.
        QCOMPARE(inspector->cachedURL(), std::optional(other / "Doc.pbr"));
    }

    void imageFilesOrderByScalarValuesOfComposedNames() {
        // The files need not exist, as the order depends on their names alone. The sort works in
        // place, so the names are read back from the same list.
        const auto order = [](std::vector<std::string> names) {
            MaterialViewController::ImageFiles files;
            for (const std::string& name : names)
                files.push_back(ImageFile::make(std::filesystem::path("/nowhere") / name, std::nullopt));
            MaterialViewController::sortImageFilesByName(files);
            std::vector<std::string> sorted;
            for (const auto& file : files)
                sorted.push_back(file->url().filename().string());
            return sorted;
        };
        // Digits are compared as characters, not as numbers: "10.png" precedes "9.png" because 1
        // is 0x31 and 9 is 0x39.
        QCOMPARE(order({"b.jpg", "A.png", "a.png", "10.png", "9.png"}),
                 (std::vector<std::string>{"10.png", "9.png", "A.png", "a.png", "b.jpg"}));
        // U+1F600 lies above U+FF21, though its first UTF-16 unit (0xD83D) lies below; a decomposed "é" sorts
        // where the composed one does.
        QCOMPARE(order({"\U0001F600.png", "\uFF21.png", "e\u0301.png", "\u00E9a.png", "f.png"}),
                 (std::vector<std::string>{"f.png", "e\u0301.png", "\u00E9a.png", "\uFF21.png", "\U0001F600.png"}));
    }

    void theLightingPaneShowsTheStoredElseTheLiveModel() {
        Fixture fixture;
        PropertiesViewController* pane = fixture.self()->propertiesViewController();
        QComboBox* popup = pane->lightingPopUpButton();
        QStringList titles;
        for (int index = 0; index < popup->count(); ++index)
            titles << popup->itemText(index);
        QCOMPARE(titles, (QStringList{"Constant", "Lambert", "Blinn", "Phong", "Physically Based"}));
        // Blinn and Phong, the items 2 and 3, share their rows, so changing between them leaves
        // the labels as they are.
        QCOMPARE(labelsOf(PropertiesViewController::rowsOfItem(3)), labelsOf(PropertiesViewController::rowsOfItem(2)));

        // Nothing stored: the live model.
        fixture.show({fixture.brick});
        QCOMPARE(popup->currentText(), QStringLiteral("Blinn"));
        // Stored Phong on a live Blinn material: shown, and put back into the material without undo.
        fixture.store("Phong", "lighting", "Brick");
        // The document was changed behind the inspector's back, so the material is shown again to
        // make the pane read the stored text.
        fixture.show({fixture.brick});
        QCOMPARE(popup->currentText(), QStringLiteral("Phong"));
        QCOMPARE(pane->currentLightingMode(), MaterialLightingMode::phong);
        QCOMPARE(fixture.brick->lightingModelName(), scn::LightingModel::phong);
        // Bringing the live material in line with the document is no edit of the user, so there
        // must be nothing to undo.
        QVERIFY(!fixture.undo()->canUndo());
        // A stored text that names no model: the live one decides.
        fixture.store("Glossy", "lighting", "Brick");
        fixture.show({fixture.brick});
        // Phong and not Blinn: the step before put the stored Phong into the live material, and
        // that is what counts once the stored text is of no use.
        QCOMPARE(popup->currentText(), QStringLiteral("Phong"));
        fixture.show({fixture.steel});
        QCOMPARE(popup->currentText(), QStringLiteral("Physically Based"));
        // Two materials: the first item, the remembered model unchanged.
        fixture.show({fixture.steel, fixture.brick});
        fixture.selectRows({0, 1});
        pane->refresh();
        QCOMPARE(popup->currentIndex(), 0);
        // The pop-up shows Constant because it must show some item, but the model remembered from
        // Steel stays, so what is displayed for two materials is never taken for their model.
        QCOMPARE(pane->currentLightingMode(), MaterialLightingMode::pbr);
    }

    void eachSettingIsStoredWithItsUndo() {
        // One row per control. The text stored before, the edit, the text stored after it and the
        // check after the undo together follow a value from the control to the document and back.
        // The first field names the control in a failure message.
        struct Case {
            const char* control;
            const char* key;
            std::string before;
            std::function<void(SettingsController*)> edit;
            std::string stored;
            const char* name;
            std::function<bool(SettingsController*)> restored;
        };
        // Takes a pointer to the accessor and not the box itself, because the table is built
        // before any pane exists. The lambda it returns finds the box in the pane it is given.
        const auto click = [](QCheckBox* (SettingsController::*box)()) {
            // On the box's indicator: the rest of its width takes no click.
            return [box](SettingsController* pane) {
                QTest::mouseClick((pane->*box)(), Qt::LeftButton, {}, QPoint(6, (pane->*box)()->height() / 2));
            };
        };
        const auto unticked = [](QCheckBox* (SettingsController::*box)()) {
            return [box](SettingsController* pane) { return (pane->*box)()->checkState() == Qt::Unchecked; };
        };
        // Works by index, while the check after the undo compares the item's data. The signal
        // activated is sent by hand, since setCurrentIndex does not emit it.
        const auto choose = [](QComboBox* (SettingsController::*popup)(), int index) {
            return [popup, index](SettingsController* pane) {
                (pane->*popup)()->setCurrentIndex(index);
                emit(pane->*popup)()->activated(index);
            };
        };
        const auto shows = [](QComboBox* (SettingsController::*popup)(), int tag) {
            return [popup, tag](SettingsController* pane) { return (pane->*popup)()->currentData().toInt() == tag; };
        };
        // Selects the old text first, so that the first key replaces it instead of adding to it.
        const auto type = [](QLineEdit* (SettingsController::*field)(), QString text) {
            return [field, text](SettingsController* pane) {
                (pane->*field)()->selectAll();
                QTest::keyClicks((pane->*field)(), text);
            };
        };
        const auto reads = [](QLineEdit* (SettingsController::*field)(), QString text) {
            return [field, text](SettingsController* pane) { return (pane->*field)()->text() == text; };
        };
        using S = SettingsController;
        // Each starting text differs from the one expected after the edit, so an edit that stored
        // nothing would be noticed. In the last row alpha is the one channel switched off: 14 + 1
        // = 15. A typed "1" is stored as "1.0", and a stored "2.0" is shown as "2".
        const Case cases[] = {
            {"lit per pixel", "isLitPerPixel", "0", click(&S::litPerPixelButton), "1", "Lit per Pixel",
             unticked(&S::litPerPixelButton)},
            {"double sided", "isDoubleSided", "0", click(&S::doubleSidedButton), "1", "Double Sided",
             unticked(&S::doubleSidedButton)},
            {"write depth", "writesToDepthBuffer", "0", click(&S::writeDepthButton), "1", "Write Depth",
             unticked(&S::writeDepthButton)},
            {"read depth", "readsFromDepthBuffer", "0", click(&S::readDepthButton), "1", "Reads Depth",
             unticked(&S::readDepthButton)},
            {"lock ambient", "locksAmbientWithDiffuse", "0", click(&S::lockAmbientButton), "1", "Lock Ambient",
             unticked(&S::lockAmbientButton)},
            {"cull mode", "cullMode", "0", choose(&S::visibilityPopUpButton, 1), "1", "Cull Mode",
             shows(&S::visibilityPopUpButton, 0)},
            {"blend mode", "blendMode", "2", choose(&S::blendModePopUpButton, 6), "6", "Blend Mode",
             shows(&S::blendModePopUpButton, 2)},
            {"transparency mode", "transparencyMode", "0", choose(&S::transparencyModePopUpButton, 3), "3",
             "Transparency Mode", shows(&S::transparencyModePopUpButton, 0)},
            {"transparency", "transparency", "0.25", type(&S::transparencyValueTextField, "1"), "1.0",
             "Transparency Value", reads(&S::transparencyValueTextField, "0.25")},
            {"fresnel", "fresnelExponent", "2.0", type(&S::fresnelTextField, "3"), "3.0", "Fresnel Value",
             reads(&S::fresnelTextField, "2")},
            {"colour mask", "colorBufferWriteMask", "14", click(&S::writeColorAlphaButton), "15", "Write To Color",
             [](S* pane) { return pane->colorMask() == 14; }},
        };
        for (const Case& test : cases) {
            // A new fixture for each row, so the undo manager holds no step but that of the edit
            // under test.
            Fixture fixture;
            // Stored before the material is shown, so the pane starts from this value and the undo
            // has a text to return to.
            fixture.store(test.before, test.key);
            // Blinn, under which the fresnel field takes text.
            fixture.steel->setLightingModelName(scn::LightingModel::blinn);
            fixture.show({fixture.steel});
            SettingsController* pane = fixture.self()->settingsController();
            test.edit(pane);
            QVERIFY2(fixture.stored(test.key) == test.stored, test.control);
            QVERIFY2(fixture.undo()->undoActionName() == std::string("Update ") + test.name, test.control);
            fixture.undo()->undo();
            QVERIFY2(fixture.stored(test.key) == test.before, test.control);
            // The undo must reach the control as well as the document, without the material being
            // shown again.
            QVERIFY2(test.restored(pane), test.control);
            // The undo step bears the name of its control, but the step that would redo it has one
            // general name for all of them.
            QVERIFY2(fixture.undo()->redoActionName() == "Update Material", test.control);
        }
    }

    void textFieldsStoreTheirNumberAndTwoMaterialsNothing() {
        Fixture fixture;
        fixture.show({fixture.steel});
        SettingsController* pane = fixture.self()->settingsController();
        QLineEdit* field = pane->transparencyValueTextField();
        // The value is stored after each key. "0,5" passes through "0" and "0," and ends as "0.5",
        // so a comma is read as the decimal point; text that is no number gives "0.0".
        for (const auto& [typed, stored] : std::vector<std::pair<QString, std::string>>{
                 {QStringLiteral("1"), "1.0"}, {QStringLiteral("abc"), "0.0"}, {QStringLiteral("0,5"), "0.5"}}) {
            field->selectAll();
            QTest::keyClicks(field, typed);
            QCOMPARE(fixture.stored("transparency"), std::optional(stored));
        }
        // Clearing the field stores nothing.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // While a user replaces a number the field is empty for a moment, and the last value, 0.5,
        // must outlive that.
        QCOMPARE(fixture.stored("transparency"), std::optional<std::string>("0.5"));

        // The loop above left undo steps behind. They are removed so that canUndo below can show
        // that two selected materials add none.
        fixture.undo()->removeAllActions();
        fixture.show({fixture.steel, fixture.brick});
        fixture.selectRows({0, 1});
        QTest::mouseClick(pane->doubleSidedButton(), Qt::LeftButton, {},
                          QPoint(6, pane->doubleSidedButton()->height() / 2));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("0.75"));
        QVERIFY(!fixture.stored("isDoubleSided"));
        QVERIFY(!fixture.stored("isDoubleSided", "Brick"));
        // Still the 0.5 from the loop above: the typed 0.75 reached neither the document nor the
        // undo manager.
        QCOMPARE(fixture.stored("transparency"), std::optional<std::string>("0.5"));
        QVERIFY(!fixture.undo()->canUndo());
    }

    void theSettingsShowTheMaskAndTheFresnelFollowsTheModel() {
        Fixture fixture;
        fixture.store("14", "colorBufferWriteMask");
        fixture.show({fixture.steel});
        SettingsController* pane = fixture.self()->settingsController();
        // The mask 14 has each bit but the lowest of its four set. That lowest bit is alpha, hence
        // three ticked boxes and one empty one.
        QCOMPARE(pane->writeColorRedButton()->isChecked(), true);
        QCOMPARE(pane->writeColorGreenButton()->isChecked(), true);
        QCOMPARE(pane->writeColorBlueButton()->isChecked(), true);
        QCOMPARE(pane->writeColorAlphaButton()->isChecked(), false);
        // Steel is physically based, under which the field is disabled; Brick is Blinn, which
        // enables it. The test of the stored settings changes Steel to Blinn for the same reason.
        QVERIFY(!pane->fresnelTextField()->isEnabled());
        fixture.show({fixture.brick});
        QVERIFY(pane->fresnelTextField()->isEnabled());
        // Nothing stored for the blend mode: the live material's.
        fixture.steel->setValue(std::int64_t(4), "blendMode");
        // The live material was changed directly, so it is shown again for the pane to read it.
        // With nothing stored for the blend mode, the 4 can only come from the material.
        fixture.show({fixture.steel});
        QCOMPARE(pane->blendModePopUpButton()->currentData().toInt(), 4);
    }
};

SURFKIT_UI_TEST_MAIN(MaterialInspectorTests)
#include "MaterialInspectorTests.moc"
