// The crop and mask editors on the example in the program's real document window, reached as a user reaches them:
// a click selects the map, Space opens its preview popover, the popover's Edit button opens
// the editor. The diffuse map: the top right corner dragged inwards, Apply; the map renders cropped, the crop is
// stored with "Update Crop", and Edit > Undo puts the uncropped map back. The roughness map: one dodge stroke; the
// map's new renders reach the editor's picture while it paints; Apply; the mask leaves its neutral grey along the
// stroke only, the map turns lighter there, and the setting naming the mask is stored.
// The keyboard going into the curves, the map collection or the 3D view keeps the popover open; going to the
// outline closes it.
// The Material menu's "Show Preview Window" opens the floating window on the selected map, which follows a click on
// another map.
// Screenshots of both editors and of the window in the light and the dark palette.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/MapPaneTestSupport.h"
#include "Lumatex/Lumatex/ImageFilterEditor/BrushPopover.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FloatingPanel.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using surfkit::FilterSet;

namespace {

double meanLightness(const QImage& image, double fromY, double toY, double fromX, double toX) {
    double sum = 0;
    int count = 0;
    for (int y = int(fromY * image.height()); y < int(toY * image.height()); ++y)
        for (int x = int(fromX * image.width()); x < int(toX * image.width()); ++x, ++count)
            sum += qGray(image.pixel(x, y));
    return count ? sum / count : 0;
}

void screenshots(QWidget* window, const QString& name) {
    surfkit::ui::testing::saveScreenshot(window, name + QStringLiteral("-light"));
    const QPalette light = QApplication::palette();
    QApplication::setPalette(surfkit::ui::testing::darkPalette());
    QApplication::processEvents();
    surfkit::ui::testing::saveScreenshot(window, name + QStringLiteral("-dark"));
    QApplication::setPalette(light);
    QApplication::processEvents();
}

} // namespace

class MapEditorWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();

        QVERIFY2(std::filesystem::exists(testing::ProgramFixture::example()), "the build makes the example");
        const testing::ProgramFixture::Opened opened =
            program_->open(testing::ProgramFixture::example(), QSize(1400, 900), false);
        QVERIFY(opened);
        document_ = opened.document;
        window_ = opened.window;
        maps_ = testing::selectBox(*document_, *opened.workspace);
        QVERIFY(maps_);
    }
    void cleanupTestCase() {
        document_.reset();
        application_ = nullptr;
        program_.reset();
    }

    void cleanup() {
        maps_->closePreviewPopover();
        QTRY_VERIFY(!maps_->previewPopover());
    }

    void aCornerDraggedCropsTheDiffuseMapAndUndoRestoresIt() {
        ImageItem* diffuse = maps_->itemNamed(surfkit::FilterName::diffuse);
        QVERIFY(diffuse);
        const surfkit::ImageFilterPtr filter = diffuse->imageFilter();
        QVERIFY(filter && filter->canCrop() && filter->sourceImage());
        const auto cropBefore = filter->crop();
        const QImage uncropped = diffuse->shownImage();
        openPreview(diffuse);
        if (QTest::currentTestFailed()) return;
        FilterPreviewViewController* preview = maps_->previewController();
        QCOMPARE(preview->imageFilter(), filter);
        QWidget* popover = maps_->previewPopover()->window();

        QTest::mouseClick(preview->defaultController()->editButton(), Qt::LeftButton);
        QVERIFY(preview->editView());
        QTRY_COMPARE(preview->currentViewController(), preview->editController());
        auto* crop = qobject_cast<CropView*>(preview->editView());
        QVERIFY(crop);
        QVERIFY(crop->isVisible());
        // The item takes no edits while its map is cropped.
        QVERIFY(!diffuse->isEditable());

        // The top right corner of the crop the example stores, dragged a fifth of the overlay towards its centre.
        std::size_t topRight = 0;
        for (std::size_t i = 1; i < crop->curvePoints().size(); ++i) {
            const QPointF p = crop->cornerPosition(i), best = crop->cornerPosition(topRight);
            if (p.x() + p.y() > best.x() + best.y()) topRight = i;
        }
        const QPoint handle = crop->toQt(crop->cornerPosition(topRight)).toPoint();
        const QPoint target = handle + (crop->rect().center() - handle) * 2 / 5;
        QTest::mousePress(crop, Qt::LeftButton, {}, handle);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(crop, handle + (target - handle) * step / 5);
        QTest::mouseRelease(crop, Qt::LeftButton, {}, target);
        const std::vector<surfkit::ControlPoint> dragged = crop->curvePoints();
        QVERIFY(dragged != (cropBefore ? cropBefore->cropPoints : surfkit::Crop::defaultCrop()));
        EditorViewController* editor = preview->editController();
        QTRY_VERIFY(editor->labelField() && editor->labelField()->text().endsWith(QStringLiteral(" Pixel")));
        screenshots(popover, QStringLiteral("crop-editor"));

        editor->applyButton()->click();
        QVERIFY(!preview->editView());
        QVERIFY(maps_->previewPopover()->isShown());
        QVERIFY(diffuse->isEditable());
        // The crop the overlay showed at the release is the filter's now.
        QVERIFY(filter->crop());
        QCOMPARE(filter->crop()->cropPoints, dragged);
        QTRY_VERIFY_WITH_TIMEOUT(diffuse->shownImage() != uncropped, 20000);

        const QList<QAction*> undo = CommandRouter::shared()->actions(QStringLiteral("undo:"));
        QVERIFY(!undo.isEmpty());
        CommandRouter::shared()->validate(undo.front());
        QVERIFY(undo.front()->isEnabled());
        QCOMPARE(undo.front()->text(), QStringLiteral("Undo Update Crop"));
        const QImage cropped = diffuse->shownImage();
        undo.front()->trigger();
        QTRY_VERIFY(filter->crop() == cropBefore);
        QTRY_VERIFY_WITH_TIMEOUT(diffuse->shownImage() != cropped, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(diffuse->shownImage(), uncropped, 20000);
    }

    void aDodgeStrokeLightensTheRoughnessMapAlongIt() {
        ImageItem* roughness = maps_->itemNamed(surfkit::FilterName::roughness);
        QVERIFY(roughness);
        const surfkit::ImageFilterPtr filter = roughness->imageFilter();
        QVERIFY(filter && filter->useMask() && !filter->canCrop());
        const QImage before = roughness->shownImage();
        openPreview(roughness);
        if (QTest::currentTestFailed()) return;
        FilterPreviewViewController* preview = maps_->previewController();
        QCOMPARE(preview->imageFilter(), filter);
        QWidget* popover = maps_->previewPopover()->window();
        // The map is shown 512 points wide at the example's 1908 x 1276 aspect, in the popover and in the editor.
        QTRY_COMPARE(preview->defaultController()->contentView()->size(), QSize(512, 342));
        screenshots(popover, QStringLiteral("map-preview"));

        QTest::mouseClick(preview->defaultController()->editButton(), Qt::LeftButton);
        QTRY_COMPARE(preview->currentViewController(), preview->editController());
        QCOMPARE(preview->editController()->leftContent()->size(), QSize(512, 342));
        auto* canvas = qobject_cast<MaskCanvasView*>(preview->editView());
        QVERIFY(canvas);
        QVERIFY(canvas->isVisible());
        QCOMPARE(canvas->currentDrawMode(), CanvasDrawMode::dodge);
        const surfkit::ImageFilterMaskPtr mask = filter->imageFilterMask();
        QVERIFY(mask);

        // One stroke across the middle of the map, left to right.
        const int y = canvas->height() / 2;
        const QPoint start(canvas->width() / 5, y), end(canvas->width() * 4 / 5, y);
        QTest::mousePress(canvas, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 20; ++step)
            QTest::mouseMove(canvas, start + (end - start) * step / 20);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, end);

        // The map renders again as it is painted, and the editor's picture shows each new render: lighter along the
        // stroke (the roughness brushes are inverted, so that dodge lightens the map), unchanged above it.
        EditorViewController* editor = preview->editController();
        const auto lighterAlong = [&](const QImage& after) {
            return meanLightness(after, 0.45, 0.55, 0.3, 0.7) - meanLightness(before, 0.45, 0.55, 0.3, 0.7);
        };
        QTRY_VERIFY_WITH_TIMEOUT(lighterAlong(editor->magnifyImageView()->image()) > 4, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(editor->magnifyImageView()->image(), roughness->shownImage(), 20000);
        editor->configBrushButton()->click();
        auto* brushes = dynamic_cast<BrushPopover*>(editor->brushViewController());
        QVERIFY(brushes && brushes->isPopoverShown());
        QVERIFY(QTest::qWaitForWindowExposed(brushes->popover()->window()));
        screenshots(popover, QStringLiteral("mask-editor"));
        screenshots(brushes->popover()->window(), QStringLiteral("mask-editor-brushes"));
        brushes->closePopover();

        editor->applyButton()->click();
        QVERIFY(!preview->editView());
        // Marked for the next save, unless a save (an autosave on a slow run) has written it already.
        QVERIFY(mask->isEdited() || std::filesystem::is_regular_file(mask->url()));
        const platform::imaging::BitmapPtr painted = mask->cgImage();
        QVERIFY(painted);
        // Along the stroke the mask left its neutral grey; above it, out of the brush's reach, it did not.
        const double along = surfkit::ui::testing::meanGrey(painted, 0.45, 0.55, 0.3, 0.7);
        const double above = surfkit::ui::testing::meanGrey(painted, 0.0, 0.1, 0.3, 0.7);
        qInfo("mask grey along the stroke %.1f, above it %.1f", along, above);
        QVERIFY(along < 128 - 16);
        QVERIFY(std::abs(above - 128) < 2);
        // The map keeps the mask once the last render is in: lighter along the stroke, unchanged above it.
        QTRY_VERIFY_WITH_TIMEOUT(lighterAlong(roughness->shownImage()) > 4, 20000);
        const QImage after = roughness->shownImage();
        QVERIFY(std::abs(meanLightness(after, 0.0, 0.1, 0.3, 0.7) - meanLightness(before, 0.0, 0.1, 0.3, 0.7)) < 2);
        // The end of the edit stored the setting, which names the mask.
        const auto stored =
            document_->configuration().filterSetting(surfkit::FilterName::roughness, maps_->targetMaterial());
        QVERIFY(stored && stored->filterValues.imageMask);
        QCOMPARE(stored->filterValues.imageMask->filename, mask->imageMask().filename);
    }

    void theCurvesTheMapsAndThe3DViewKeepThePopoverTheOutlineClosesIt() {
        ImageItem* roughness = maps_->itemNamed(surfkit::FilterName::roughness);
        openPreview(roughness);
        if (QTest::currentTestFailed()) return;
        auto* sceneView = window_->findChild<SceneView*>();
        QVERIFY(sceneView && sceneView->isVisible());
        QAbstractItemView* outline = nullptr;
        for (QAbstractItemView* view : window_->findChildren<QAbstractItemView*>())
            if (view->isVisible() && !maps_->view()->isAncestorOf(view)) outline = view;
        QVERIFY(outline);
        const auto stillShown = [&] {
            QTest::qWait(200);
            return maps_->previewPopover() && maps_->previewPopover()->isShown();
        };
        // A click into the curves, away from the curve: the curve takes the keyboard.
        QTest::mouseClick(roughness->curveView(), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(roughness->curveView()));
        QVERIFY(stillShown());
        // A click on the map's box in the collection: the collection takes it.
        QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(maps_->view()->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(stillShown());
        sceneView->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sceneView));
        QVERIFY(stillShown());
        outline->setFocus();
        QTRY_VERIFY(!maps_->previewPopover());
        QVERIFY(!roughness->previewController());
    }

    void theMenuOpensTheFloatingWindowOnTheSelectedMap() {
        ImageItem* roughness = maps_->itemNamed(surfkit::FilterName::roughness);
        ImageItem* metallic = maps_->itemNamed(surfkit::FilterName::metallic);
        maps_->collectionView()->ensureWidgetVisible(roughness->view());
        QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(maps_->selectedImageItem(), roughness);

        const QList<QAction*> show = CommandRouter::shared()->actions(QStringLiteral("showPreviewWindow:"));
        QVERIFY(!show.isEmpty());
        CommandRouter::shared()->validate(show.front());
        QVERIFY(show.front()->isEnabled());
        QCOMPARE(show.front()->text(), QStringLiteral("Show Preview Window"));
        show.front()->trigger();
        QVERIFY(previewWindowController());
        FloatingPanel* panel = previewWindowController()->window();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        FilterPreviewViewController* preview = FilterViewController::windowPreviewController();
        QVERIFY(preview);
        QCOMPARE(preview->imageFilter(), roughness->imageFilter());
        QVERIFY(panel->windowTitle().startsWith(QStringLiteral("Roughness")));
        // The document window keeps the keyboard.
        QVERIFY(QApplication::activeWindow() != panel);

        // A click on another map retargets the window.
        maps_->collectionView()->ensureWidgetVisible(metallic->view());
        QTest::mouseClick(metallic->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(preview->imageFilter(), metallic->imageFilter());
        QVERIFY(panel->windowTitle().startsWith(QStringLiteral("Metallic")));
        QTRY_VERIFY(preview->imageView() && preview->imageView()->isVisible());
        screenshots(panel, QStringLiteral("preview-window"));

        const QPointer<FloatingPanel> closing(panel);
        QVERIFY(panel->close());
        QVERIFY(!previewWindowController());
        QVERIFY(!metallic->previewController());
        // The window goes on a later turn of the event loop.
        QTRY_VERIFY(!closing);
    }

private:
    // Selects the map with a click and opens its preview popover with Space.
    void openPreview(ImageItem* item) {
        maps_->collectionView()->ensureWidgetVisible(item->view());
        QTest::mouseClick(item->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(maps_->selectedImageItem(), item);
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(maps_->previewPopover() && maps_->previewPopover()->isShown());
        QVERIFY(QTest::qWaitForWindowExposed(maps_->previewPopover()->window()));
        QCOMPARE(item->previewController(), maps_->previewController());
    }

    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
    std::shared_ptr<Document> document_;
    DocumentWindow* window_ = nullptr;
    FilterViewController* maps_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(MapEditorWindowTests)
#include "MapEditorWindowTests.moc"
