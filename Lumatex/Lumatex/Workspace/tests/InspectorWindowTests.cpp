// The material inspector in the application's real document window, on the build's example: selecting "Box" of the
// default scene the way the outline does shows its panes; choosing "Lambert" in the lighting pop-up changes the
// rows, Edit > Undo from the menu brings back "Physically Based", and typing in the transparency field stores its
// text. Screenshots of the right pane in the light and the dark palette go to the build tree (CTest runs the program
// again with QT_SCALE_FACTOR=2).
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>

#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/MaterialStoring.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/ImagePopUpBottonCell.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

using namespace lumatex;
using surfkit::ui::MaterialViewController;

namespace {

std::vector<std::string> rowLabels(MaterialViewController* inspector) {
    std::vector<std::string> labels;
    for (auto* row : inspector->propertyRows())
        labels.push_back(row->label()->text().toStdString());
    return labels;
}

// Saves the pane and checks that the picture holds more than one colour.
void screenshot(QWidget* pane, const QString& name) {
    const QString file = surfkit::ui::testing::saveScreenshot(pane, name);
    const QImage picture(file);
    QVERIFY2(!picture.isNull() && picture.width() > 100 && picture.height() > 100, qPrintable(file));
    const QRgb first = picture.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < picture.height() && !varied; y += 7)
        for (int x = 0; x < picture.width() && !varied; x += 7)
            varied = picture.pixel(x, y) != first;
    QVERIFY2(varied, qPrintable(file + QStringLiteral(" is blank")));
}

} // namespace

class InspectorWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();
    }
    void cleanupTestCase() {
        application_ = nullptr;
        program_.reset();
    }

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
        QTRY_VERIFY(inspector->materials().has_value());
        QCOMPARE(*inspector->materials(), box->geometry()->materials());
        QVERIFY(!inspector->naLabel()->isVisible());
        QVERIFY(inspector->stackView()->isVisible());
        QCOMPARE(inspector->nodeMaterialsController()->tableView()->model()->rowCount(),
                 int(box->geometry()->materials().size()));
        QComboBox* popup = inspector->propertiesViewController()->lightingPopUpButton();
        QCOMPARE(popup->currentText(), QStringLiteral("Physically Based"));
        const std::vector<std::string> physical = rowLabels(inspector);
        QVERIFY(std::find(physical.begin(), physical.end(), "Roughness") != physical.end());

        const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
        QTest::qWait(100);
        screenshot(inspector->view(), QStringLiteral("inspector-light") + suffix);
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QTest::qWait(100);
        screenshot(inspector->view(), QStringLiteral("inspector-dark") + suffix);
        QApplication::setPalette(light);

        // "Lambert" from the opened pop-up.
        QTest::mouseClick(popup, Qt::LeftButton);
        QTRY_VERIFY(popup->view()->isVisible());
        const QModelIndex lambert = popup->model()->index(popup->findText(QStringLiteral("Lambert")), 0);
        popup->view()->setCurrentIndex(lambert);
        QTest::keyClick(popup->view(), Qt::Key_Return);
        QTRY_COMPARE(popup->currentText(), QStringLiteral("Lambert"));
        QTRY_COMPARE(rowLabels(inspector),
                     labelsOf(surfkit::ui::PropertiesViewController::rowsOfItem(popup->findText("Lambert"))));
        const auto material = box->geometry()->materials().front();
        const auto storedLighting = [&] {
            const auto current = document->configuration().currentMaterialConfig();
            const surfkit::MaterialConfig* record = surfkit::findMaterial(current, material->name().value_or(""));
            return record ? record->selectedConfiguration().valueForKey("lighting") : std::nullopt;
        };
        QCOMPARE(storedLighting(), std::optional<std::string>("Lambert"));

        // Edit > Undo, from the menu.
        QMenu* edit = testing::openMenu(window, QStringLiteral("Edit"));
        QVERIFY(edit);
        QAction* undo = application_->mainMenu().item(QStringLiteral("undo:"));
        QCOMPARE(undo->text(), QStringLiteral("Undo Set Shading Mode"));
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(undo).center());
        QTRY_COMPARE(popup->currentText(), QStringLiteral("Physically Based"));
        QCOMPARE(storedLighting(), std::optional<std::string>("Physically Based"));
        QCOMPARE(rowLabels(inspector), physical);

        // Typing in the transparency field stores its text.
        QLineEdit* transparency = inspector->settingsController()->transparencyValueTextField();
        transparency->setFocus();
        transparency->selectAll();
        QTest::keyClicks(transparency, QStringLiteral("0.5"));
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
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const std::filesystem::path folder = root.path().toStdString();
        std::shared_ptr<Document> document = application_->documentController().openDocument(example);
        QVERIFY(document);
        auto* pbr = dynamic_cast<surfkit::PBRDocument*>(document.get());
        QVERIFY(pbr);
        document->save(folder / "Box.pbrp", surfkit::PBRDocument::PBRPackageDocumentType,
                       platform::foundation::Document::SaveOperation::saveAs);
        QTRY_COMPARE(document->fileURL(), std::optional(folder / "Box.pbrp"));
        QVERIFY(pbr->docWrapper());

        DocumentWindow* window = document->windowControllers().front();
        const QRect area = window->screen()->availableGeometry();
        window->resize(std::min(1180, area.width() - 40), std::min(900, area.height() - 40));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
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
        const auto stored = [&](const std::string& keyPath) {
            const auto current = pbr->configuration().currentMaterialConfig();
            const surfkit::MaterialConfig* record = surfkit::findMaterial(current, material->name().value_or(""));
            return record ? record->selectedConfiguration().valueForKey(keyPath) : std::nullopt;
        };
        const auto rowOf = [&](const std::string& key) -> surfkit::ui::MaterialPropertyViewController* {
            for (auto* row : inspector->propertyRows())
                if (row->materialProperty()->key == key) return row;
            return nullptr;
        };

        auto* roughness = rowOf("roughness");
        QVERIFY(roughness);
        QTRY_VERIFY(roughness->popupButton()->cell()->label().has_value());
        QTest::mouseClick(roughness->disclosureButton(), Qt::LeftButton);
        QTRY_VERIFY(roughness->disclosureButton()->isChecked());
        surfkit::ui::PlusMinusTextField* field = roughness->intensityTextField()->isVisible()
                                                     ? roughness->intensityTextField()
                                                     : roughness->intensityImageTextField();
        QTRY_VERIFY(field->isVisible());
        const std::optional<std::string> before = stored("roughness.intensity");
        const float start = surfkit::ui::PropertyViewController::floatValueOfText(field->text());
        const QRectF plus = surfkit::ui::PlusMinusTextFieldCell::plusImageRect(QRectF(field->rect()));
        QTest::mouseClick(field, Qt::LeftButton, {}, plus.center().toPoint());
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
            QVERIFY(!diffuse->dragPopUpButtonAcceptsDrop(diffuse->popupButton()));
            setting->useFilter = false;
            pbr->modifyConfiguration([&](surfkit::Configuration& configuration) {
                configuration.setFilterSetting(*setting, surfkit::FilterName::diffuse, material);
            });
            diffuse->reloadControls();
        }
        QVERIFY(diffuse->popupButton()->isEnabled());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(png.string()))});
        const QPoint at = diffuse->popupButton()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(diffuse->popupButton(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(diffuse->popupButton(), &drop);
        QTRY_COMPARE(stored("diffuse.contents"), std::optional(png.string()));
        const auto* members = pbr->docWrapper()->fileWrappers();
        QVERIFY(members);
        bool member = false;
        for (const auto& [name, wrapper] : *members)
            member = member || name.starts_with("dropped");
        QVERIFY(member);

        QVERIFY(testing::closeAllDiscarding(application_->documentController()));
    }

private:
    static std::vector<std::string> labelsOf(const std::vector<surfkit::MaterialProperty>& rows) {
        std::vector<std::string> labels;
        for (const auto& row : rows)
            labels.push_back(row.label);
        return labels;
    }

    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(InspectorWindowTests)
#include "InspectorWindowTests.moc"
