// The map collection in the program's real document window: the example opened, its default scene's "Box" selected
// through the workspace, the nine maps render under the 3D view; a click on Roughness and "]" raise its contrast
// and render it again; Edit > Undo puts both back; the 3D view's lock disables every map control; typing "1", ".",
// "5" and Return sets the contrast to 1.5 through the value entry, one undo step again. Screenshots of the bottom
// pane (and of it with the value entry open) in the light and the dark palette.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <filesystem>

#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/MapPaneTestSupport.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

namespace {

// Whether every control of every map takes input: the switches, the contrast, the curve, the menus and the rows.
bool anyControlEnabled(const FilterViewController* maps) {
    for (ImageItem* item : maps->imageItems()) {
        for (QWidget* control : std::initializer_list<QWidget*>{item->useButton(), item->useAlternateFilterButton(),
                                                                item->contrastSlider(), item->curveView(),
                                                                item->filterMethodPopUpButton(), item->popUpButton()})
            if (control && control->isEnabled()) return true;
        for (const FilterControlViewController* row : item->controlView()->controllerItems())
            if (row->isEnabled()) return true;
    }
    return false;
}

QAction* sceneMenuItem(QMenu* menu, const QString& title) {
    for (QAction* action : menu ? menu->actions() : QList<QAction*>())
        if (action->text() == title) return action;
    return nullptr;
}

} // namespace

class MapCollectionWindowTests : public QObject {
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

    void nineMapsRenderAndTheContrastKeyIsUndone() {
        const std::filesystem::path example =
            std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        QVERIFY2(std::filesystem::exists(example), "the build makes the example");
        auto [document, window, workspace] = program_->open(example, QSize(1400, 900));
        QVERIFY(window && workspace);
        FilterViewController* maps = testing::selectBox(*document, *workspace);
        QVERIFY(maps);
        const platform::scene::NodePtr box = document->projectScenes().front()->scene()->nodeWithName("Box");
        QCOMPARE(maps->targetMaterial(), box->geometry()->materials().front());
        // The items stand in the built-in order.
        QCOMPARE(maps->collectionView()->items().front(), maps->itemNamed(surfkit::FilterName::diffuse));

        // Roughness clicked, then "]": its contrast goes up one step and the map renders anew.
        ImageItem* roughness = maps->itemNamed(surfkit::FilterName::roughness);
        const surfkit::ImageFilterPtr filter = roughness->imageFilter();
        QVERIFY(filter);
        const float before = filter->contrast();
        const QImage imageBefore = roughness->shownImage();
        // Without a window manager nothing hands the focus back: ask until the window is active.
        for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
            window->raise();
            window->activateWindow();
            QTest::qWait(50);
        }
        QVERIFY(QApplication::activeWindow() == window);
        QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(maps->selectedImageItem(), roughness);
        QVERIFY(maps->collectionView()->hasFocus());
        QTest::keyClick(maps->collectionView(), Qt::Key_BracketRight);
        QCOMPARE(filter->contrast(), float(std::round((before + 0.1) * 100.0) / 100.0));
        QTRY_VERIFY_WITH_TIMEOUT(roughness->shownImage() != imageBefore, 20000);
        const QImage raised = roughness->shownImage();

        // The change is stored in the document and undone through Edit > Undo.
        const QList<QAction*> undo = CommandRouter::shared()->actions(QStringLiteral("undo:"));
        QVERIFY(!undo.isEmpty());
        CommandRouter::shared()->validate(undo.front());
        QVERIFY(undo.front()->isEnabled());
        QCOMPARE(undo.front()->text(), QStringLiteral("Undo Update Roughness"));
        undo.front()->trigger();
        QTRY_COMPARE(filter->contrast(), before);
        QTRY_VERIFY_WITH_TIMEOUT(roughness->shownImage() != raised, 20000);
        QCOMPARE(document->configuration()
                     .filterSetting(surfkit::FilterName::roughness, maps->targetMaterial())
                     ->filterValues.floatValue(),
                 before);

        // Material > Normal unchecks the normal map without selecting it.
        ImageItem* normal = maps->itemNamed(surfkit::FilterName::normal);
        const QList<QAction*> toggle = CommandRouter::shared()->actions(QStringLiteral("toggleNormal:"));
        QVERIFY(!toggle.isEmpty());
        const bool normalUsed = normal->useButton()->isChecked();
        toggle.front()->trigger();
        QTRY_COMPARE(normal->useButton()->isChecked(), !normalUsed);
        QCOMPARE(maps->selectedImageItem(), roughness);
        QTRY_COMPARE(
            document->configuration().filterSetting(surfkit::FilterName::normal, maps->targetMaterial())->useFilter,
            !normalUsed);

        // The 3D view's "Lock for editing" disables every map control; choosing it again gives them back.
        auto* scene = dynamic_cast<SceneViewController*>(workspace->sceneViewController());
        QVERIFY(scene);
        QTRY_VERIFY(sceneMenuItem(scene->sceneMenu(), QStringLiteral("Lock for editing")));
        QVERIFY(anyControlEnabled(maps));
        sceneMenuItem(scene->sceneMenu(), QStringLiteral("Lock for editing"))->trigger();
        QTRY_VERIFY(document->configuration().isLocked());
        QTRY_VERIFY_WITH_TIMEOUT(!anyControlEnabled(maps), 20000);
        QVERIFY(!maps->collectionView()->acceptsFirstResponder());
        surfkit::ui::testing::saveScreenshot(maps->collectionView()->widget(), QStringLiteral("map-collection-locked"));
        sceneMenuItem(scene->sceneMenu(), QStringLiteral("Lock for editing"))->trigger();
        QTRY_VERIFY(!document->configuration().isLocked());
        QTRY_VERIFY_WITH_TIMEOUT(roughness->contrastSlider()->isEnabled(), 20000);
        // Typed digits on the selected Roughness: "1" opens the value entry beside its contrast, "." and "5" go
        // into the entry's field, Return sets the contrast to exactly 1.5 and renders the map again; the change
        // is one undo step.
        QCOMPARE(maps->selectedImageItem(), roughness);
        maps->collectionView()->setFocus();
        QTRY_VERIFY(maps->collectionView()->hasFocus());
        QVERIFY(filter->contrast() != 1.5f);
        const QImage beforeEntry = roughness->shownImage();
        QTest::keyClick(maps->collectionView(), Qt::Key_1, {}, -1);
        QVERIFY(roughness->valueEntry());
        QLineEdit* field = roughness->valueEntry()->valueTextField();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        QTest::keyClick(QApplication::focusWidget(), '.');
        QTest::keyClick(QApplication::focusWidget(), '5');
        QCOMPARE(field->text(), QStringLiteral("1.5"));
        QVERIFY(roughness->valueEntry()->saveButton()->isEnabled());
        QCOMPARE(filter->contrast(), before);
        // The pane with the entry open, light and dark.
        const auto screenshotWithEntry = [&](const QString& name) {
            // The pane and the entry's window, each grabbed, put together where they stand on the screen.
            QApplication::processEvents();
            QWidget* pane = maps->view();
            QWidget* entry = roughness->setValuePopover()->window();
            const QRect paneArea(pane->mapToGlobal(QPoint(0, 0)), pane->size());
            const QRect area = paneArea.united(entry->frameGeometry());
            const QPixmap paneImage = pane->grab();
            QPixmap picture(area.size() * paneImage.devicePixelRatio());
            picture.setDevicePixelRatio(paneImage.devicePixelRatio());
            picture.fill(Qt::black);
            QPainter painter(&picture);
            painter.drawPixmap(paneArea.topLeft() - area.topLeft(), paneImage);
            painter.drawPixmap(entry->frameGeometry().topLeft() - area.topLeft(), entry->grab());
            painter.end();
            QString folder = qEnvironmentVariable("LUMATEX_SCREENSHOTS");
            if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/lumatex-screenshots");
            QDir().mkpath(folder);
            QVERIFY(picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
        };
        screenshotWithEntry(QStringLiteral("map-value-entry-light"));
        {
            const QPalette light = QApplication::palette();
            QApplication::setPalette(surfkit::ui::testing::darkPalette());
            screenshotWithEntry(QStringLiteral("map-value-entry-dark"));
            QApplication::setPalette(light);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(filter->contrast(), 1.5f);
        QTRY_VERIFY(!roughness->setValuePopover());
        QTRY_VERIFY_WITH_TIMEOUT(roughness->shownImage() != beforeEntry, 20000);
        QTRY_COMPARE(document->configuration()
                         .filterSetting(surfkit::FilterName::roughness, maps->targetMaterial())
                         ->filterValues.floatValue(),
                     1.5f);
        CommandRouter::shared()->validate(undo.front());
        QCOMPARE(undo.front()->text(), QStringLiteral("Undo Update Roughness"));
        undo.front()->trigger();
        QTRY_COMPARE(filter->contrast(), before);
        QTRY_VERIFY_WITH_TIMEOUT(roughness->shownImage() == beforeEntry, 20000);

        // The bottom pane's row of items, all nine with filled wells.
        QWidget* pane = maps->collectionView()->widget();
        QVERIFY(pane->isVisible());
        surfkit::ui::testing::saveScreenshot(pane, QStringLiteral("map-collection-light"));
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(pane, QStringLiteral("map-collection-dark"));
        QApplication::setPalette(light);
    }

private:
    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(MapCollectionWindowTests)
#include "MapCollectionWindowTests.moc"
