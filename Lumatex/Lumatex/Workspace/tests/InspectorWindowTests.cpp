// The material inspector in the application's real document window, on the build's example: selecting "Box" of the
// default scene the way the outline does shows its panes; choosing "Lambert" in the lighting pop-up changes the
// rows, Edit > Undo from the menu brings back "Physically Based", and typing in the transparency field stores its
// text; a recent colour is picked from a row's open contents menu; the maps' rows show their pictures. Screenshots
// of the right pane in the light and the dark palette go to the build tree (CTest runs the program again with
// QT_SCALE_FACTOR=2).
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidgetAction>
#include <filesystem>

#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/ColorManager.h"
#include "SurfkitCore/PBRConfiguration/MaterialStoring.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/ImagePopUpBottonCell.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"
#include "SurfkitUI/PBRInspector/MenuImageView.h"
#include "SurfkitUI/PBRInspector/MenuItemRecentColorView.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

using namespace lumatex;
using surfkit::ui::MaterialPropertyViewController;
using surfkit::ui::MaterialViewController;

namespace {

// Copies the texts out of the row widgets, in the order propertyRows gives them. A list taken
// before a change of lighting therefore stays valid when the inspector replaces its rows, and can
// be compared with a later one.
std::vector<std::string> rowLabels(MaterialViewController* inspector) {
    std::vector<std::string> labels;
    for (auto* row : inspector->propertyRows())
        labels.push_back(row->label()->text().toStdString());
    return labels;
}

// Whether the condition holds for that many milliseconds in a row, within five seconds.
bool settledFor(const std::function<bool()>& condition, int milliseconds) {
    // total limits the whole wait and held measures the current unbroken run. Both start together,
    // so a condition that is true from the first check passes after the asked time. With 200 ms
    // asked and a last false result at 1300 ms, the function returns true at about 1500 ms.
    QElapsedTimer total, held;
    total.start();
    held.start();
    while (total.elapsed() < 5000) {
        // One false result throws away the time gathered so far. A layout that fits for a moment
        // between two reloads is therefore not taken for the final one.
        if (!condition()) held.restart();
        if (held.elapsed() >= milliseconds) return true;
        // qWait runs the event loop, which lets pending layouts, timers and repaints happen. A
        // plain sleep would keep the condition from ever changing.
        QTest::qWait(10);
    }
    return false;
}

// Saves the pane, once its scrolled column has taken the height of what it holds, and checks that the picture holds
// more than one colour.
void screenshot(QWidget* pane, const QString& name) {
    // Looks at the scroll areas below the pane, not at the pane itself. One without a widget
    // counts as settled; otherwise its widget must have reached its minimum size hint, or the
    // picture would show squeezed rows.
    const auto settled = [pane] {
        for (QScrollArea* scroll : pane->findChildren<QScrollArea*>())
            if (scroll->widget() && scroll->widget()->height() < scroll->widget()->minimumSizeHint().height())
                return false;
        return true;
    };
    // The checks here return from screenshot alone and mark the running test as failed. The caller
    // goes on after the call, so its lines that restore the palette still run.
    QVERIFY(settledFor(settled, 200));
    const QString file = surfkit::ui::testing::saveScreenshot(pane, name);
    // Reads the saved file back instead of using a grabbed picture, so a failed or unreadable
    // write is caught too.
    const QImage picture(file);
    QVERIFY2(!picture.isNull() && picture.width() > 100 && picture.height() > 100, qPrintable(file));
    const QRgb first = picture.pixel(0, 0);
    bool varied = false;
    // Samples every seventh pixel in both directions and stops at the first one that differs from
    // the top left corner. A 700 x 700 picture takes at most 100 x 100 samples, few enough for
    // large screenshots.
    for (int y = 0; y < picture.height() && !varied; y += 7)
        for (int x = 0; x < picture.width() && !varied; x += 7)
            varied = picture.pixel(x, y) != first;
    QVERIFY2(varied, qPrintable(file + QStringLiteral(" is blank")));
}

// What the reader of a pane would find cut or covered, as texts: a visible widget reaching past the viewport's right
// edge, a text wider than the room its widget gives it (by the font's metrics), and visible siblings that overlap.
QStringList layoutFaults(QWidget* pane, QWidget* viewport) {
    QStringList faults;
    // Names a widget by its class and the nearest object names on the way up, outermost first. The
    // walk stops once the path holds two slashes, that is three names, such as "pane/row/label".
    // Ancestors without an object name are left out, so the path may skip levels.
    const auto name = [](const QWidget* widget) {
        QString path;
        for (const QWidget* at = widget; at; at = at->parentWidget())
            if (!at->objectName().isEmpty()) {
                path = at->objectName() + (path.isEmpty() ? QString() : QStringLiteral("/") + path);
                if (path.count(QLatin1Char('/')) >= 2) break;
            }
        return QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" ") + path;
    };
    const QList<QWidget*> widgets = pane->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // isVisibleTo asks whether the widget would show if the pane did, so the result does not
        // depend on the pane's own state. Windows such as a combo box's pop-up are children too,
        // but their position is not in the pane's coordinates.
        if (!widget->isVisibleTo(pane) || widget->isWindow()) continue;
        // mapTo needs the viewport to be an ancestor of the widget. The caller must therefore pass
        // a pane that lies inside that viewport, as the scroll area's own widget does.
        const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        // QRect::right() is the last column covered, left + width - 1, hence the comparison with
        // width - 1. In a viewport 300 wide, a widget at 200 with width 100 ends at 299 and
        // passes; with width 101 it ends at 300 and is reported. Direct children of the viewport
        // are left out.
        if (shown.right() > viewport->width() - 1 && widget->parentWidget() != viewport)
            faults
                << QStringLiteral("%1 ends at %2 past %3").arg(name(widget)).arg(shown.right()).arg(viewport->width());
        const QFontMetrics metrics(widget->font());
        // text stays empty for widgets that are none of the three kinds below, and for labels that
        // wrap or show a pixmap. The comparison further down then skips them.
        int needed = 0, room = 0;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap() && label->pixmap().isNull()) {
            text = label->text();
            needed = metrics.horizontalAdvance(text);
            // contentsRect already leaves out the frame and the contents margins, but not QLabel's
            // own margin, which takes room on both sides.
            room = label->contentsRect().width() - 2 * label->margin();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
            text = button->text();
            // A button's size hint covers its icon and padding as well as the text, so it is
            // compared with the whole width of the button and not with a text area.
            needed = button->sizeHint().width();
            room = button->width();
        } else if (auto* box = qobject_cast<QComboBox*>(widget); box && !box->currentText().isEmpty()) {
            text = box->currentText();
            // The room for a combo box's text is what the style leaves beside the arrow and the
            // frame. Only the style knows that rectangle, so an option describing the box is
            // filled in and the style is asked.
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = box->isEditable();
            option.currentText = text;
            needed = metrics.horizontalAdvance(text);
            room =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
        }
        if (!text.isEmpty() && needed > room)
            faults << QStringLiteral("%1 \"%2\" needs %3 in %4").arg(name(widget), text).arg(needed).arg(room);
        if (QWidget* parent = widget->parentWidget())
            for (QObject* other : parent->children()) {
                auto* sibling = qobject_cast<QWidget*>(other);
                // Comparing the addresses leaves out the widget itself and lets a pair through
                // from one side only, so an overlap of two siblings is reported once and not
                // twice.
                if (!sibling || sibling <= widget || !sibling->isVisibleTo(pane) || sibling->isWindow()) continue;
                // Both geometries are in the coordinates of the common parent, so they can be
                // compared without mapping.
                if (widget->geometry().intersects(sibling->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(name(widget), name(sibling));
            }
    }
    return faults;
}

// The views of the menu's items of that class, in menu order.
template <class View> std::vector<View*> itemViews(QMenu* menu) {
    std::vector<View*> views;
    // Plain actions and separators fail the first cast, and widget actions holding another class,
    // or no widget, fail the second. What remains keeps the order of the menu's actions.
    for (QAction* action : menu->actions())
        if (auto* item = qobject_cast<QWidgetAction*>(action))
            if (auto* view = qobject_cast<View*>(item->defaultWidget())) views.push_back(view);
    return views;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase before and
// cleanupTestCase after them. The tests share one running application, so they close their
// documents, discarding the edits, before the next one opens the example again.
class InspectorWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        // A borrowed pointer into the fixture, valid only as long as program_ lives.
        application_ = &program_->application();
    }
    void cleanupTestCase() {
        // Cleared before the fixture goes, so the pointer does not outlive the application it
        // refers to.
        application_ = nullptr;
        program_.reset();
    }

    // Runs one document through selection, a change of lighting, its undo and a typed value. After
    // an edit, both the widgets and the stored configuration are checked, since either could
    // change without the other.
    void boxOfTheExampleIsInspectedAndEdited() {
        const std::filesystem::path example =
            std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        if (!std::filesystem::exists(example)) QSKIP("the build's example document is missing");
        auto [document, window, workspace] = program_->open(example, QSize(1180, 900));
        QVERIFY(window && workspace);
        auto* inspector = dynamic_cast<MaterialViewController*>(workspace->materialViewController());
        QVERIFY(inspector);
        QVERIFY(inspector->view()->isVisible());

        // The 3D preview, which builds the default scene, is not part of this window.
        if (document->projectScenes().empty())
            document->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
        QVERIFY(!document->projectScenes().empty());
        const surfkit::PBRProjectScenePtr projectScene = document->projectScenes().front();
        const platform::scene::NodePtr box = projectScene->scene()->nodeWithName("Box");
        QVERIFY(box && box->geometry());
        workspace->selectNode(box, std::nullopt, projectScene);
        // The selection may reach the inspector on a later turn of the event loop, hence the
        // retrying check. The comparisons after it rely on the materials being set.
        QTRY_VERIFY(inspector->materials().has_value());
        QCOMPARE(*inspector->materials(), box->geometry()->materials());
        QVERIFY(!inspector->naLabel()->isVisible());
        QVERIFY(inspector->stackView()->isVisible());
        // The table has one line for each material of the selected node's geometry.
        QCOMPARE(inspector->nodeMaterialsController()->tableView()->model()->rowCount(),
                 int(box->geometry()->materials().size()));
        QComboBox* popup = inspector->propertiesViewController()->lightingPopUpButton();
        QCOMPARE(popup->currentText(), QStringLiteral("Physically Based"));
        // Kept as the reference for the undo below, which must bring back exactly these rows in
        // this order. The check for "Roughness" makes sure that the reference is the physically
        // based list.
        const std::vector<std::string> physical = rowLabels(inspector);
        QVERIFY(std::find(physical.begin(), physical.end(), "Roughness") != physical.end());

        // The second run uses the same build tree, so its pictures get names of their own and do
        // not overwrite those of the first run.
        const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
        QTest::qWait(100);
        screenshot(inspector->view(), QStringLiteral("inspector-light") + suffix);
        // The palette belongs to the whole application, so the earlier one is kept and put back;
        // otherwise the later tests would start in the dark one.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QTest::qWait(100);
        screenshot(inspector->view(), QStringLiteral("inspector-dark") + suffix);
        QApplication::setPalette(light);

        // "Lambert" from the opened pop-up.
        QTest::mouseClick(popup, Qt::LeftButton);
        QTRY_VERIFY(popup->view()->isVisible());
        const QModelIndex lambert = popup->model()->index(popup->findText(QStringLiteral("Lambert")), 0);
        // Works through the open list as a user does. Setting the combo box's own index would
        // change the text without the activated signal, which Qt sends only for a choice made by
        // the user.
        popup->view()->setCurrentIndex(lambert);
        QTest::keyClick(popup->view(), Qt::Key_Return);
        QTRY_COMPARE(popup->currentText(), QStringLiteral("Lambert"));
        // The expected labels come from the same static function that gives the rows of a lighting
        // item, so this checks that the inspector shows the rows for the chosen item and does not
        // fix their names here.
        QTRY_COMPARE(rowLabels(inspector),
                     labelsOf(surfkit::ui::PropertiesViewController::rowsOfItem(popup->findText("Lambert"))));
        const auto material = box->geometry()->materials().front();
        // Asks the document for its configuration anew on each call, so it can be used before and
        // after an undo. The configuration is kept in a named local while the record found in it
        // is read. A material without a name is looked up as the empty string, and a missing
        // record gives nullopt.
        const auto storedLighting = [&] {
            const auto current = document->configuration().currentMaterialConfig();
            const surfkit::MaterialConfig* record = surfkit::findMaterial(current, material->name().value_or(""));
            return record ? record->selectedConfiguration().valueForKey("lighting") : std::nullopt;
        };
        QCOMPARE(storedLighting(), std::optional<std::string>("Lambert"));

        // Edit > Undo, from the menu.
        QMenu* edit = testing::openMenu(window, QStringLiteral("Edit"));
        QVERIFY(edit);
        // The action is found by its identifier, because its text changes with the edit to be
        // undone. That text is then checked to show that the lighting change is the latest step.
        QAction* undo = application_->mainMenu().item(QStringLiteral("undo:"));
        QCOMPARE(undo->text(), QStringLiteral("Undo Set Shading Mode"));
        // actionGeometry is in the menu's own coordinates, so the centre can be passed straight to
        // a click on the menu. The real click also closes the menu, as it would for a user.
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(undo).center());
        QTRY_COMPARE(popup->currentText(), QStringLiteral("Physically Based"));
        QCOMPARE(storedLighting(), std::optional<std::string>("Physically Based"));
        QCOMPARE(rowLabels(inspector), physical);

        // Typing in the transparency field stores its text.
        QLineEdit* transparency = inspector->settingsController()->transparencyValueTextField();
        transparency->setFocus();
        // With the old text selected, the typed characters replace it instead of being added to
        // it.
        transparency->selectAll();
        QTest::keyClicks(transparency, QStringLiteral("0.5"));
        // No Return is pressed and nothing is waited for, so the field has to store its text while
        // the keys are being typed. The value is compared as text, "0.5", not as a number.
        const auto current = document->configuration().currentMaterialConfig();
        const surfkit::MaterialConfig* record = surfkit::findMaterial(current, material->name().value_or(""));
        QVERIFY(record);
        QCOMPARE(record->selectedConfiguration().valueForKey("transparency"), std::optional<std::string>("0.5"));

        QVERIFY(testing::closeAllDiscarding(application_->documentController()));
    }

    // A package copy of the example, "Box" selected: the roughness intensity's plus button stores the stepped
    // number and Edit > Undo puts the earlier text back; a PNG dropped on the diffuse pop-up joins the package.
    void propertyRowsEditTheBoxOfAPackage() {
        const std::filesystem::path example =
            std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        if (!std::filesystem::exists(example)) QSKIP("the build's example document is missing");
        // Declared before the document, so it is destroyed after it. The folder is still there
        // while the document that was saved into it is being released.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const std::filesystem::path folder = root.path().toStdString();
        std::shared_ptr<Document> document = application_->documentController().openDocument(example);
        QVERIFY(document);
        auto* pbr = dynamic_cast<surfkit::PBRDocument*>(document.get());
        QVERIFY(pbr);
        // Saving under a new name turns the open document into the package, which is what the
        // later drop needs. The build's example itself stays untouched for the other tests.
        document->save(folder / "Box.pbrp", surfkit::PBRDocument::PBRPackageDocumentType,
                       platform::foundation::Document::SaveOperation::saveAs);
        // Retried, as the save may finish after the call returns. Only then is the package's
        // wrapper looked for.
        QTRY_COMPARE(document->fileURL(), std::optional(folder / "Box.pbrp"));
        QVERIFY(pbr->docWrapper());

        DocumentWindow* window = document->windowControllers().front();
        const QRect area = window->screen()->availableGeometry();
        // Leaves 40 pixels free in each direction on small screens. An available area of 1024 x
        // 768 gives a window of 984 x 728, and one of 1920 x 1040 gives the full 1180 x 900.
        window->resize(std::min(1180, area.width() - 40), std::min(900, area.height() - 40));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        // Menus and keyboard focus depend on the window being active, so nothing is clicked before
        // that.
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        auto* inspector = dynamic_cast<MaterialViewController*>(workspace->materialViewController());
        if (document->projectScenes().empty())
            document->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
        const surfkit::PBRProjectScenePtr projectScene = document->projectScenes().front();
        const platform::scene::NodePtr box = projectScene->scene()->nodeWithName("Box");
        QVERIFY(box && box->geometry());
        workspace->selectNode(box, std::nullopt, projectScene);
        QTRY_VERIFY(inspector->materials().has_value());
        const auto material = box->geometry()->materials().front();
        // Reads one value of the box's first material by its key path, such as
        // "roughness.intensity". It gives nullopt both when the material has no record and when
        // the lookup finds no value.
        const auto stored = [&](const std::string& keyPath) {
            const auto current = pbr->configuration().currentMaterialConfig();
            const surfkit::MaterialConfig* record = surfkit::findMaterial(current, material->name().value_or(""));
            return record ? record->selectedConfiguration().valueForKey(keyPath) : std::nullopt;
        };
        // Searches by the property's key and returns the first match, or null, which the callers
        // check.
        const auto rowOf = [&](const std::string& key) -> surfkit::ui::MaterialPropertyViewController* {
            for (auto* row : inspector->propertyRows())
                if (row->materialProperty()->key == key) return row;
            return nullptr;
        };

        auto* roughness = rowOf("roughness");
        QVERIFY(roughness);
        // The cell has no label until the row's contents are loaded, so this wait keeps the click
        // from coming too early.
        QTRY_VERIFY(roughness->popupButton()->cell()->label().has_value());
        QTest::mouseClick(roughness->disclosureButton(), Qt::LeftButton);
        QTRY_VERIFY(roughness->disclosureButton()->isChecked());
        // A row has two intensity fields, and which one is visible depends on what the row shows.
        // The choice is made after the row is open; before that neither might be visible.
        surfkit::ui::PlusMinusTextField* field = roughness->intensityTextField()->isVisible()
                                                     ? roughness->intensityTextField()
                                                     : roughness->intensityImageTextField();
        QTRY_VERIFY(field->isVisible());
        const std::optional<std::string> before = stored("roughness.intensity");
        // The step starts from the number shown, not from the stored one, which may be missing
        // when the value was never set.
        const float start = surfkit::ui::PropertyViewController::floatValueOfText(field->text());
        const QRectF plus = surfkit::ui::PlusMinusTextFieldCell::plusImageRect(QRectF(field->rect()));
        QTest::mouseClick(field, Qt::LeftButton, {}, plus.center().toPoint());
        // Built with the inspector's own step and number formatting, so the check holds whatever
        // the example's value is, and the stored text must match to the last character.
        const std::string stepped =
            platform::foundation::textFromFloat(start + surfkit::ui::PropertyViewController::stepFor(start));
        QTRY_COMPARE(stored("roughness.intensity"), std::optional(stepped));

        const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
        QTest::qWait(100);
        screenshot(inspector->view(), QStringLiteral("property-rows-light") + suffix);
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QTest::qWait(100);
        screenshot(inspector->view(), QStringLiteral("property-rows-dark") + suffix);
        QApplication::setPalette(light);

        QMenu* edit = testing::openMenu(window, QStringLiteral("Edit"));
        QVERIFY(edit);
        QAction* undo = application_->mainMenu().item(QStringLiteral("undo:"));
        QCOMPARE(undo->text(), QStringLiteral("Undo Update Roughness"));
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(undo).center());
        // Undo writes the earlier text back rather than removing the value. If nothing was stored
        // before the click, the text expected afterwards is therefore "1.0".
        QTRY_COMPARE(stored("roughness.intensity"), before.value_or("1.0"));

        // A PNG dropped on the diffuse pop-up.
        const std::filesystem::path png = folder / "dropped.png";
        QImage picture(4, 4, QImage::Format_RGB888);
        picture.fill(Qt::red);
        QVERIFY(picture.save(QString::fromStdString(png.string()), "PNG"));
        auto* diffuse = rowOf("diffuse");
        QVERIFY(diffuse);
        // The example makes its diffuse map from the photo, and a map-driven property takes no drop: the map filter
        // goes off first.
        if (std::optional<surfkit::FilterSetting> setting = diffuse->filterSetting(); setting && setting->useFilter) {
            // First makes sure that the drop is refused while the filter is on. Without this, the
            // accepted drop below would not show that the filter makes the difference.
            QVERIFY(!diffuse->dragPopUpButtonAcceptsDrop(diffuse->popupButton()));
            setting->useFilter = false;
            pbr->modifyConfiguration([&](surfkit::Configuration& configuration) {
                configuration.setFilterSetting(*setting, surfkit::FilterName::diffuse, material);
            });
            // The configuration was changed directly and not through the row, so the row is told
            // to read it again. The next check relies on this to find the pop-up enabled.
            diffuse->reloadControls();
        }
        QVERIFY(diffuse->popupButton()->isEnabled());
        // Both events only point to this data and do not own it, so it has to stay alive until
        // they have been sent.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(png.string()))});
        const QPoint at = diffuse->popupButton()->rect().center();
        // No real drag takes place; the two events are sent by hand in the order Qt uses. The
        // enter event must be accepted before a drop can follow, and the drop carries the same
        // data and position.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(diffuse->popupButton(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(diffuse->popupButton(), &drop);
        // The stored contents are the full path of the dropped file, while the package's own
        // member is checked separately below.
        QTRY_COMPARE(stored("diffuse.contents"), std::optional(png.string()));
        const auto* members = pbr->docWrapper()->fileWrappers();
        QVERIFY(members);
        bool member = false;
        // Only the beginning of the name is compared, so a member whose name goes on differently
        // after "dropped" counts too.
        for (const auto& [name, wrapper] : *members)
            member = member || name.starts_with("dropped");
        QVERIFY(member);

        QVERIFY(testing::closeAllDiscarding(application_->documentController()));
    }

    // In a colour row's open contents menu the swatches and the recent colours show at their size; a click on a
    // recent colour, released a while after the pointer came onto it, stores that colour, and Edit > Undo takes it
    // back.
    void aRecentColourIsPickedFromTheOpenContentsMenu() {
        if (!std::filesystem::exists(examplePath())) QSKIP("the build's example document is missing");
        Shown shown = openExample();
        QVERIFY(shown.window);
        MaterialPropertyViewController* row = shown.row("Illumination");
        QVERIFY(row);
        QTRY_VERIFY(row->popupButton()->cell()->label().has_value());
        QVERIFY(row->popupButton()->isEnabled());
        std::vector<surfkit::ColorItem> recent;
        // Gives 24 different colours: red rises from 0 to 0.92 while blue falls from 1 to 0.08.
        // The one picked below, at index 5, is (0.2, 0.6, 0.8), so storing a neighbour by mistake
        // would show.
        for (int i = 0; i < 24; ++i)
            recent.emplace_back(platform::foundation::Color::sRGB(0.04 * i, 0.6, 1 - 0.04 * i));
        surfkit::ColorManager::shared().setRecentColors(recent);
        // Undo stores the text of the colour shown before, which may be the material's own.
        const std::string before =
            shown.stored("illumination.contents").value_or(row->popupButton()->cell()->label()->toStdString());
        // Makes sure that the row starts with a colour and not an image, as the undo at the end is
        // compared with this text.
        QVERIFY(before.starts_with('#'));
        // A click sent to a button outside the visible part would open the menu in a place no user
        // could reach.
        shown.inspector->scrollView()->ensureWidgetVisible(row->popupButton());
        QTest::qWait(50);

        constexpr int picked = 5;
        bool inspected = false;
        // Queued before the click, because the click does not return while the menu is open. The
        // function runs inside the menu's own loop. A failed check in it leaves only this
        // function, which is why inspected is tested after the click.
        QTimer::singleShot(0, [&] {
            QVERIFY(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == row->contentsMenu(); }));
            QMenu* menu = row->contentsMenu();
            // A failed check leaves the menu, whose loop the click below waits in, closed.
            const std::shared_ptr<void> closeAtExit(nullptr, [menu](void*) {
                // A shared_ptr made with a deleter calls it even when it holds null, so this runs
                // on any way out of the function, including the return hidden in a failed check.
                if (menu->isVisible()) menu->close();
            });
            const std::vector<surfkit::ui::MenuItemRecentColorView*> palettes =
                itemViews<surfkit::ui::MenuItemRecentColorView>(menu);
            const std::vector<surfkit::ui::MenuImageView*> swatches = itemViews<surfkit::ui::MenuImageView>(menu);
            QCOMPARE(palettes.size(), std::size_t(1));
            // The shown colour in place of "Current Color", Black, White and the 14 metals.
            QCOMPARE(swatches.size(), std::size_t(17));
            surfkit::ui::MenuItemRecentColorView* palette = palettes.front();
            QTRY_VERIFY(palette->isVisible());
            QVERIFY(palette->width() >= 264);
            QCOMPARE(palette->height(), 44);
            for (surfkit::ui::MenuImageView* swatch : swatches) {
                QVERIFY(swatch->isVisible());
                QCOMPARE(swatch->imageView()->size(), MaterialPropertyViewController::swatchSize());
                QVERIFY2(swatch->height() >= swatch->imageView()->height(), qPrintable(*swatch->label()));
            }
            const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
            surfkit::ui::testing::saveScreenshot(menu, QStringLiteral("contents-menu-light") + suffix);
            const QPalette light = QApplication::palette();
            QApplication::setPalette(surfkit::ui::testing::darkPalette());
            QTest::qWait(50);
            surfkit::ui::testing::saveScreenshot(menu, QStringLiteral("contents-menu-dark") + suffix);
            QApplication::setPalette(light);

            // The pointer comes onto the swatch, and the click on it ends a quarter of a second later.
            QWindow* window = menu->windowHandle();
            const QPoint at = palette->mapTo(menu, palette->trackingRects().at(picked).center().toPoint());
            QTest::mouseMove(window, at);
            // The palette must have noticed the pointer before the button goes down.
            QTRY_COMPARE(palette->whichTrackID(), picked);
            QTest::qWait(250);
            QTest::mouseClick(window, Qt::LeftButton, {}, at, 250);
            // Reached only when the checks above have passed, so a false value later means that
            // the menu was not fully examined.
            inspected = true;
        });
        // Blocks until the menu has closed; the function queued above does its work meanwhile.
        QTest::mouseClick(row->popupButton(), Qt::LeftButton);
        QTRY_VERIFY(inspected);
        QTRY_VERIFY(!row->contentsMenu()->isVisible());
        // The key holds the colour without the leading "#", which the stored text has.
        const std::string colour = "#" + recent.at(picked).key;
        QTRY_COMPARE(shown.stored("illumination.contents"), std::optional(colour));

        QMenu* edit = testing::openMenu(shown.window, QStringLiteral("Edit"));
        QVERIFY(edit);
        QAction* undo = application_->mainMenu().item(QStringLiteral("undo:"));
        QCOMPARE(undo->text(), QStringLiteral("Undo Update Illumination"));
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(undo).center());
        QTRY_COMPARE(shown.stored("illumination.contents"), std::optional(before));

        QVERIFY(testing::closeAllDiscarding(application_->documentController()));
    }

    // The example's normal and displacement maps (16-bit and float bitmaps) show their pictures in their rows.
    void theMapsRowsShowTheirPictures() {
        if (!std::filesystem::exists(examplePath())) QSKIP("the build's example document is missing");
        Shown shown = openExample();
        QVERIFY(shown.window);
        const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
        for (const char* label : {"Normal", "Displacement"}) {
            MaterialPropertyViewController* row = shown.row(label);
            QVERIFY2(row, label);
            // A label not yet loaded counts as an empty text, which differs from "Image", so the
            // check goes on retrying instead of reading an empty optional.
            QTRY_COMPARE(row->popupButton()->cell()->label().value_or(QString()), QStringLiteral("Image"));
            QVERIFY2(!row->popupButton()->cell()->colorImage().isNull(), label);
            QTest::mouseClick(row->disclosureButton(), Qt::LeftButton);
            QTRY_VERIFY(row->pathImageView()->isVisible());
            QVERIFY(!row->pathImageView()->image().isNull());
            shown.inspector->scrollView()->ensureWidgetVisible(row->pathImageView());
            const QPalette light = QApplication::palette();
            for (const bool dark : {false, true}) {
                QApplication::setPalette(dark ? surfkit::ui::testing::darkPalette() : light);
                QTest::qWait(50);
                // For the normal map in the dark palette at scale 2 the name becomes
                // "example-normal-row-dark-x2"; at scale 1 the last part is empty.
                screenshot(row->view(), QStringLiteral("example-%1-row-%2%3")
                                            .arg(QString::fromLatin1(label).toLower(),
                                                 dark ? QStringLiteral("dark") : QStringLiteral("light"), suffix));
            }
            QApplication::setPalette(light);
        }
        QVERIFY(testing::closeAllDiscarding(application_->documentController()));
    }

    // At the window's first size on a 1600 x 1000 screen, with the desktop's larger fonts too, every row of the
    // inspector, opened, fits the pane: no text cut, nothing past its edge, nothing on top of another.
    void theRowsFitThePaneWithLargerFonts() {
        if (!std::filesystem::exists(examplePath())) QSKIP("the build's example document is missing");
        const QFont original = QApplication::font();
        // Puts the font back on any way out, including a failed check in the middle of a round, so
        // later code does not run with the enlarged one.
        const std::shared_ptr<void> restoreFont(nullptr, [original](void*) { QApplication::setFont(original); });
        int total = 0;
        for (const double points : {10.0, 12.0, 13.0}) {
            QFont font = original;
            font.setPointSizeF(points);
            // Set before the document is opened, so the window and its rows are built with this
            // font from the start.
            QApplication::setFont(font);
            Shown shown = openExample();
            QVERIFY(shown.window);
            shown.window->resize(989, 750);
            // Rows that are already open are left alone, since a click would close them.
            for (MaterialPropertyViewController* row : shown.inspector->propertyRows())
                if (!row->disclosureButton()->isChecked()) QTest::mouseClick(row->disclosureButton(), Qt::LeftButton);
            QScrollArea* scroll = shown.inspector->scrollView();
            // The opened rows reload on later turns; the column has settled once every row has its height.
            const auto settled = [&] {
                for (MaterialPropertyViewController* row : shown.inspector->propertyRows())
                    if (row->view()->height() < row->view()->minimumSizeHint().height()) return false;
                return scroll->widget()->height() >= scroll->widget()->minimumSizeHint().height();
            };
            // Measuring during a reload would report faults that disappear a moment later, so the
            // heights must hold for 300 ms in a row.
            QVERIFY(settledFor(settled, 300));
            const QStringList faults = layoutFaults(scroll->widget(), scroll->viewport());
            // Logged one by one, because the final comparison shows only their number.
            for (const QString& fault : faults)
                qWarning("%s", qPrintable(fault));
            // The largest size gets its picture in any case, the smaller ones only when something
            // does not fit. The loop takes 13.0 from the same literal, so the exact comparison is
            // reliable.
            if (points == 13.0 || !faults.isEmpty()) {
                const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
                screenshot(shown.inspector->view(), QStringLiteral("inspector-%1pt").arg(points) + suffix);
            }
            total += faults.size();
            QVERIFY(testing::closeAllDiscarding(application_->documentController()));
        }
        // Compared after the loop, so a fault at 10 points does not keep the larger sizes from
        // being measured.
        QCOMPARE(total, 0);
    }

private:
    // The example in its window at the program's first size, with "Box" selected.
    struct Shown {
        std::shared_ptr<Document> document;
        DocumentWindow* window = nullptr;
        MaterialViewController* inspector = nullptr;
        platform::scene::MaterialPtr material;

        // Finds a row by the label the user sees, such as "Normal", and returns the first match or
        // null.
        MaterialPropertyViewController* row(const std::string& label) const {
            for (MaterialPropertyViewController* each : inspector->propertyRows())
                if (each->materialProperty()->label == label) return each;
            return nullptr;
        }
        std::optional<std::string> stored(const std::string& keyPath) const {
            auto* pbr = dynamic_cast<surfkit::PBRDocument*>(document.get());
            const auto current = pbr->configuration().currentMaterialConfig();
            const surfkit::MaterialConfig* record = surfkit::findMaterial(current, material->name().value_or(""));
            return record ? record->selectedConfiguration().valueForKey(keyPath) : std::nullopt;
        }
    };
    static std::filesystem::path examplePath() {
        return std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
    }
    // Null in the window when a step failed.
    Shown openExample() {
        Shown shown;
        shown.document = application_->documentController().openDocument(examplePath());
        if (!shown.document) return shown;
        DocumentWindow* window = shown.document->windowControllers().front();
        if (!QTest::qWaitForWindowExposed(window)) return shown;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return shown;
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        shown.inspector = dynamic_cast<MaterialViewController*>(workspace->materialViewController());
        // The scene that holds "Box" must exist before it can be searched, and front() below needs
        // a list that is not empty.
        if (shown.document->projectScenes().empty())
            shown.document->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
        const surfkit::PBRProjectScenePtr projectScene = shown.document->projectScenes().front();
        const platform::scene::NodePtr box = projectScene->scene()->nodeWithName("Box");
        if (!box || !box->geometry()) return shown;
        workspace->selectNode(box, std::nullopt, projectScene);
        // Waits until the inspector has taken the selection, so a caller that gets a window can
        // use the rows at once.
        if (!QTest::qWaitFor([&] { return shown.inspector->materials().has_value(); })) return shown;
        shown.material = box->geometry()->materials().front();
        // Set as the last step, which makes a window that is not null the sign that everything
        // before it worked.
        shown.window = window;
        return shown;
    }

    // Gives property descriptions the same form as rowLabels gives the shown rows, so the two
    // lists can be compared directly, order included.
    static std::vector<std::string> labelsOf(const std::vector<surfkit::MaterialProperty>& rows) {
        std::vector<std::string> labels;
        for (const auto& row : rows)
            labels.push_back(row.label);
        return labels;
    }

    // Owns the program for the whole run; application_ points into it.
    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the file
// generated by moc has to be included after it.
SURFKIT_UI_TEST_MAIN(InspectorWindowTests)
#include "InspectorWindowTests.moc"
