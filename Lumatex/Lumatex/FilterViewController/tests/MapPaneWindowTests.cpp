// The map pane and its editors in the program's real document window, on the example with its "Box" selected, as
// a user works them:
// - the photo import's crop editor closed by its title bar, or by Escape, ends the import as Cancel does, and the
//   next photo opens the editor again;
// - a mask painted in the preview popover's editor and cancelled leaves the mask and the map as they were, though
//   the map item wrote every stroke into the mask; the editor's help goes at the first stroke;
// - after a mask edit ends the popover is back at the map's size;
// - a map's control strip shows while the map is used: at binding, after its box is clicked and after Edit > Undo;
// - the contrast slider dragged in steps: the value, the map, the material and the 3D view follow the knob during
//   the drag, and the drag is one undo step;
// - Escape with no preview open reaches the focused widget: the map's keys take it only to close a preview;
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using surfkit::FilterName;

namespace {

bool allShown(const FilterViewController* maps) {
    for (ImageItem* item : maps->imageItems())
        if (!item || item->shownImage().isNull()) return false;
    return true;
}

// A drag of the file entering the view at its centre, then its drop; answers whether the view took it.
bool dropFile(QWidget* view, const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint centre = view->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
    enter.setAccepted(false);
    QApplication::sendEvent(view, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, {});
    drop.setAccepted(false);
    QApplication::sendEvent(view, &drop);
    return drop.isAccepted();
}

// The close the window system sends when the title bar's close button is pressed.
void closeByTitleBar(QWidget* window) {
    QCloseEvent close;
    QApplication::sendEvent(window->windowHandle(), &close);
}

// Without a window manager nothing hands the focus over: ask until the window is active.
bool activate(QWidget* window) {
    for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
        window->raise();
        window->activateWindow();
        QTest::qWait(50);
    }
    return QApplication::activeWindow() == window;
}

// Edit > Undo, once its title names the step.
void undo(const QString& title) {
    const QList<QAction*> undo = CommandRouter::shared()->actions(QStringLiteral("undo:"));
    QVERIFY(!undo.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT((CommandRouter::shared()->validate(undo.front()), undo.front()->text() == title), 20000);
    QVERIFY(undo.front()->isEnabled());
    undo.front()->trigger();
}

bool stripShown(ImageItem* item) {
    return item->controlView()->isVisibleTo(item->view());
}

// The centre of the slider's knob.
QPoint knobOf(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Counts the key presses of one key that reach the watched widget itself.
class KeyRecorder : public QObject {
public:
    KeyRecorder(QWidget* watched, int key) : key_(key) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_) ++count;
        return false;
    }

private:
    int key_;
};

// One dodge stroke across the middle of the canvas, left to right.
void paintStroke(QWidget* canvas) {
    const int y = canvas->height() / 2;
    const QPoint start(canvas->width() / 5, y), end(canvas->width() * 4 / 5, y);
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 20; ++step)
        QTest::mouseMove(canvas, start + (end - start) * step / 20);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, end);
}

} // namespace

class MapPaneWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        WorkspaceController::registerScene();
        registerProjectOutline();
        SceneViewController::registerScene();
        FilterViewController::registerScene();
        application_ = std::make_unique<Application>();
        const std::filesystem::path example =
            std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        QVERIFY2(std::filesystem::exists(example), "the build makes the example");
        document_ = application_->documentController().openDocument(example);
        QVERIFY(document_);
        window_ = document_->windowControllers().front();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        workspace_ = dynamic_cast<WorkspaceController*>(window_->contentViewController());
        QVERIFY(workspace_);
        maps_ = dynamic_cast<FilterViewController*>(workspace_->filterViewController());
        QVERIFY(maps_);
        const surfkit::PBRProjectScenePtr projectScene = document_->projectScenes().front();
        const platform::scene::NodePtr box = projectScene->scene()->nodeWithName("Box");
        QVERIFY(box && box->geometry());
        workspace_->selectNode(box, std::nullopt, projectScene);
        QTRY_VERIFY_WITH_TIMEOUT(maps_->materials().has_value(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(allShown(maps_), 30000);
    }
    void cleanupTestCase() {
        document_.reset();
        application_.reset();
    }

    void cleanup() {
        maps_->closePreviewPopover();
        QTRY_VERIFY(!maps_->previewPopover());
        // The renders a test started hand their maps over on the main thread: they end while it still runs.
        surfkit::ImageFilterQueue& renders = surfkit::ImageFilter::filterOperationQueue();
        QTRY_VERIFY_WITH_TIMEOUT(renders.pendingCount() == 0 && renders.operationCount() == 0, 30000);
    }

    void closingTheCropEditorsWindowCancelsTheImport() {
        QTemporaryDir folder;
        const QString photo = folder.filePath(QStringLiteral("floor.png"));
        QImage checks(64, 48, QImage::Format_RGB32);
        checks.fill(qRgb(180, 120, 60));
        QVERIFY(checks.save(photo));
        const auto sourceBefore = document_->configuration().selectedMaterialConfig()->filterConfig->imageFile;
        PhotoImporter& importer = workspace_->photoImporter();
        const auto editorOfImport = [&]() -> QDialog* {
            ImportPhotoViewController* import = importer.importViewController();
            FilterPreviewViewController* container = import ? import->filterPreviewController() : nullptr;
            QDialog* editor = container ? container->editorWindow() : nullptr;
            return editor && editor->isVisible() && container->editView() ? editor : nullptr;
        };
        // Closed by the title bar, then by Escape on the window, then cancelled: each time the next photo opens the
        // crop editor again.
        for (int round = 0; round < 3; ++round) {
            QVERIFY(dropFile(workspace_->view(), photo));
            QPointer<QDialog> editor;
            QTRY_VERIFY_WITH_TIMEOUT((editor = editorOfImport()), 10000);
            FilterPreviewViewController* container = importer.importViewController()->filterPreviewController();
            if (round == 0) {
                closeByTitleBar(editor);
            } else if (round == 1) {
                editor->setFocus();
                QTest::keyClick(editor, Qt::Key_Escape);
            } else {
                container->editController()->cancelButton()->click();
            }
            QTRY_VERIFY(!importer.importViewController());
            QTRY_VERIFY(!editor || !editor->isVisible());
        }
        QCOMPARE(document_->configuration().selectedMaterialConfig()->filterConfig->imageFile, sourceBefore);
    }

    void cancellingAPaintedMaskLeavesTheMaskAndTheMapAsTheyWere() {
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        const surfkit::ImageFilterPtr filter = roughness->imageFilter();
        QVERIFY(filter && filter->useMask());
        const surfkit::ImageFilterMaskPtr maskBefore = filter->imageFilterMask();
        const platform::imaging::BitmapPtr imageBefore = maskBefore ? maskBefore->cgImage() : nullptr;
        const bool editedBefore = maskBefore && maskBefore->isEdited();
        const QImage mapBefore = roughness->shownImage();
        const auto storedBefore =
            document_->configuration().filterSetting(FilterName::roughness, maps_->targetMaterial());
        openPreview(roughness);
        if (QTest::currentTestFailed()) return;
        FilterPreviewViewController* preview = maps_->previewController();
        QTest::mouseClick(preview->defaultController()->editButton(), Qt::LeftButton);
        QTRY_COMPARE(preview->currentViewController(), preview->editController());
        auto* canvas = qobject_cast<MaskCanvasView*>(preview->editView());
        QVERIFY(canvas);
        auto* help = canvas->findChild<QWidget*>(QStringLiteral("helpView"));
        QVERIFY(help && help->isVisible());

        paintStroke(canvas);
        QVERIFY(!help->isVisible());
        // The item writes the strokes into the mask and renders the map with them.
        const surfkit::ImageFilterMaskPtr mask = filter->imageFilterMask();
        QVERIFY(mask);
        QTRY_VERIFY_WITH_TIMEOUT(mask->isEdited() && mask->cgImage() != imageBefore, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(roughness->shownImage() != mapBefore, 20000);

        preview->editController()->cancelButton()->click();
        QVERIFY(!preview->editView());
        QCOMPARE(mask->cgImage(), imageBefore);
        QCOMPARE(mask->isEdited(), editedBefore);
        QTRY_COMPARE_WITH_TIMEOUT(roughness->shownImage(), mapBefore, 20000);
        QCOMPARE(document_->configuration().filterSetting(FilterName::roughness, maps_->targetMaterial()),
                 storedBefore);
    }

    void afterAMaskEditThePopoverIsBackAtTheMapsSize() {
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        openPreview(roughness);
        if (QTest::currentTestFailed()) return;
        FilterPreviewViewController* preview = maps_->previewController();
        QWidget* popover = maps_->previewPopover()->window();
        QWidget* map = preview->defaultController()->contentView();
        const QSize popoverBefore = popover->size(), mapBefore = map->size();
        QTest::mouseClick(preview->defaultController()->editButton(), Qt::LeftButton);
        QTRY_COMPARE(preview->currentViewController(), preview->editController());
        // The editor's bar makes the popover taller.
        QTRY_VERIFY(popover->height() > popoverBefore.height());
        preview->editController()->applyButton()->click();
        QTRY_COMPARE(preview->currentViewController(), preview->defaultController());
        QTRY_COMPARE(popover->size(), popoverBefore);
        QCOMPARE(map->size(), mapBefore);
        QCOMPARE(map->geometry().topLeft(), QPoint(0, 0));
    }

    void theControlStripShowsWhileTheMapIsUsed() {
        // The example leaves some maps unused.
        int unused = 0;
        for (ImageItem* item : maps_->imageItems()) {
            QVERIFY2(stripShown(item) == item->useButton()->isChecked(), qPrintable(item->useButton()->text()));
            unused += !item->useButton()->isChecked();
        }
        QVERIFY(unused > 0);
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        QVERIFY(roughness->useButton()->isChecked());
        QVERIFY(activate(window_));
        maps_->collectionView()->ensureWidgetVisible(roughness->view());
        QTest::mouseClick(roughness->useButton(), Qt::LeftButton);
        QVERIFY(!roughness->useButton()->isChecked());
        QVERIFY(!stripShown(roughness));
        undo(QStringLiteral("Undo Update Roughness"));
        QTRY_VERIFY(roughness->useButton()->isChecked());
        QVERIFY(stripShown(roughness));
    }

    void aDraggedSliderIsFollowedWhileItMovesAndUndoneInOneStep() {
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        const surfkit::ImageFilterPtr filter = roughness->imageFilter();
        const platform::scene::MaterialPtr material = maps_->targetMaterial();
        auto* sceneView = window_->findChild<SceneView*>();
        QVERIFY(filter && material && sceneView && sceneView->isVisible());
        int frames = 0;
        const QMetaObject::Connection counting =
            connect(sceneView, &QOpenGLWidget::frameSwapped, this, [&frames] { ++frames; });
        QVERIFY(activate(window_));
        maps_->collectionView()->ensureWidgetVisible(roughness->view());
        QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(maps_->selectedImageItem(), roughness);
        const float contrastBefore = filter->contrast();
        const QString valueBefore = roughness->contrastValueLabel()->text();

        // Twenty steps to the right at a hand's pace, quicker than the map renders.
        ControlSlider* slider = roughness->contrastSlider();
        const QPoint start = knobOf(slider);
        const int room = slider->width() - 6 - start.x();
        QVERIFY(room > 40);
        QTest::mousePress(slider, Qt::LeftButton, {}, start);
        const QImage mapBefore = roughness->shownImage();
        const platform::scene::Value contentsBefore = material->roughness()->contents();
        const int framesBefore = frames;
        bool mapFollowed = false, materialFollowed = false, valueFollowed = false;
        int framesAfterWrite = 0;
        for (int step = 1; step <= 20; ++step) {
            QTest::mouseMove(slider, start + QPoint(room * step / 20, 0));
            QTest::qWait(25);
            valueFollowed = valueFollowed || roughness->contrastValueLabel()->text() != valueBefore;
            mapFollowed = mapFollowed || roughness->shownImage() != mapBefore;
            if (!materialFollowed && !(material->roughness()->contents() == contentsBefore)) {
                materialFollowed = true;
                framesAfterWrite = frames;
            }
        }
        const bool drawnDuringDrag = materialFollowed && frames > framesAfterWrite && frames > framesBefore;
        QTest::mouseRelease(slider, Qt::LeftButton, {}, start + QPoint(room, 0));
        disconnect(counting);
        QVERIFY(valueFollowed);
        QVERIFY(mapFollowed);
        QVERIFY(materialFollowed);
        QVERIFY(drawnDuringDrag);

        // The last step renders and is stored once the drag is over; one undo goes back to before the drag.
        const float dragged = filter->contrast();
        QVERIFY(dragged > contrastBefore);
        QTRY_COMPARE_WITH_TIMEOUT(
            document_->configuration().filterSetting(FilterName::roughness, material)->filterValues.floatValue(),
            dragged, 20000);
        surfkit::ImageFilterQueue& renders = surfkit::ImageFilter::filterOperationQueue();
        QTRY_VERIFY_WITH_TIMEOUT(renders.pendingCount() == 0 && renders.operationCount() == 0, 30000);
        // What the item shows and the material holds is the map at the last step's value.
        const QImage shown = roughness->shownImage();
        QVERIFY(material->roughness()->contents() == platform::scene::Value(filter->filteredImage(0)));
        filter->clearImage();
        QCOMPARE(mapImage(filter->filteredImage(0)), shown);
        undo(QStringLiteral("Undo Update Roughness"));
        QTRY_COMPARE(filter->contrast(), contrastBefore);
        QTRY_COMPARE(roughness->contrastValueLabel()->text(), valueBefore);
        QCOMPARE(document_->configuration().filterSetting(FilterName::roughness, material)->filterValues.floatValue(),
                 contrastBefore);
    }

    void escapeWithoutAPreviewReachesTheFocusedWidget() {
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        openPreview(roughness);
        if (QTest::currentTestFailed()) return;
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        KeyRecorder escapes(focused, Qt::Key_Escape);
        // With the popover open the map's keys take Escape and close it.
        QTest::keyClick(focused, Qt::Key_Escape);
        QTRY_VERIFY(!maps_->previewPopover());
        QCOMPARE(escapes.count, 0);
        QCOMPARE(QApplication::focusWidget(), focused);
        QTest::keyClick(focused, Qt::Key_Escape);
        QCOMPARE(escapes.count, 1);
    }

private:
    // Selects the map with a click and opens its preview popover with Space.
    void openPreview(ImageItem* item) {
        QVERIFY(activate(window_));
        maps_->collectionView()->ensureWidgetVisible(item->view());
        QTest::mouseClick(item->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(maps_->selectedImageItem(), item);
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(maps_->previewPopover() && maps_->previewPopover()->isShown());
        QVERIFY(QTest::qWaitForWindowExposed(maps_->previewPopover()->window()));
        QCOMPARE(item->previewController(), maps_->previewController());
    }

    std::unique_ptr<Application> application_;
    std::shared_ptr<Document> document_;
    DocumentWindow* window_ = nullptr;
    WorkspaceController* workspace_ = nullptr;
    FilterViewController* maps_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(MapPaneWindowTests)
#include "MapPaneWindowTests.moc"
