// The material inspector in the application's real document window, on the build's example: selecting "Box" of the
// default scene the way the outline does shows its panes; choosing "Lambert" in the lighting pop-up changes the
// rows, Edit > Undo from the menu brings back "Physically Based", and typing in the transparency field stores its
// text. Screenshots of the right pane in the light and the dark palette go to the build tree (CTest runs the program
// again with QT_SCALE_FACTOR=2).
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <filesystem>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitCore/PBRConfiguration/MaterialStoring.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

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
        setUpProcess();
        WorkspaceController::registerScene();
        MaterialViewController::registerScene();
        application_ = std::make_unique<Application>();
    }
    void cleanupTestCase() { application_.reset(); }

    void boxOfTheExampleIsInspectedAndEdited() {
        const std::filesystem::path example =
            std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        if (!std::filesystem::exists(example)) QSKIP("the build's example document is missing");
        std::shared_ptr<Document> document = application_->documentController().openDocument(example);
        QVERIFY(document);
        DocumentWindow* window = document->windowControllers().front();
        const QRect area = window->screen()->availableGeometry();
        window->resize(std::min(1180, area.width() - 40), std::min(900, area.height() - 40));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        QVERIFY(workspace);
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

private:
    static std::vector<std::string> labelsOf(const std::vector<surfkit::MaterialProperty>& rows) {
        std::vector<std::string> labels;
        for (const auto& row : rows)
            labels.push_back(row.label);
        return labels;
    }

    std::unique_ptr<Application> application_;
};

SURFKIT_UI_TEST_MAIN(InspectorWindowTests)
#include "InspectorWindowTests.moc"
