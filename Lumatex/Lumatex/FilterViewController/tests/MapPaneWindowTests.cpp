// The map pane and its editors in the program's real document window, on the example with its "Box" selected, as
// a user works them:
// - the photo import's crop editor closed by its title bar, or by Escape, ends the import as Cancel does, and the
//   next photo opens the editor again;
// - a mask painted in the preview popover's editor and cancelled leaves the mask and the map as they were, though
//   the map item wrote every stroke into the mask; the editor's help goes at the first stroke;
// - the popover with the mask editor open stays on the screen, and after the edit it is back at the map's size;
// - a map's control strip shows while the map is used: at binding, after its box is clicked and after Edit > Undo;
// - the contrast slider dragged in steps: the value, the map, the material and the 3D view follow the knob during
//   the drag, and the drag is one undo step;
// - a photo imported and the import undone: the map items keep their layout;
// - the pane's look at the default window size and maximised (and at scale 2 when run so): no two controls of an
//   item overlap, no text is cut (its width by the font's metrics against its widget), every item stands whole in
//   the pane; in a tall pane the maps fill their width and the controls stand right under them, not floating;
// - the pointer over the selected map's contrast opens its rows above it: the contrast stays under the pointer, and
//   no row is cut;
// - Escape with no preview open reaches the focused widget: the map's keys take it only to close a preview;
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/MapPaneTestSupport.h"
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

// What is wrong with the look of one map item: a control outside the item, two controls overlapping, a cut text.
QStringList layoutProblems(ImageItem* item) {
    QStringList problems;
    QWidget* root = item->view();
    const QString name = item->useButton()->text();
    std::vector<QWidget*> controls;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root)) continue;
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
            qobject_cast<QAbstractSlider*>(widget) || widget == item->imageWell() || widget == item->curveView())
            controls.push_back(widget);
    }
    const auto rectOf = [&](QWidget* widget) { return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()); };
    const auto describe = [&](QWidget* widget) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), text);
    };
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* control = controls[i];
        const QRect area = rectOf(control);
        if (!root->rect().contains(area))
            problems << name + QStringLiteral(": ") + describe(control) + " outside the item";
        // A label's text by its font's metrics (its size hint is that, with its margins), a pixel of slack.
        if (auto* label = qobject_cast<QLabel*>(control);
            label && (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width() ||
                      label->sizeHint().height() > label->height() + 1))
            problems << name + QStringLiteral(": ") + describe(control) + " cut";
        if (auto* button = qobject_cast<QAbstractButton*>(control);
            button && button->sizeHint().width() > button->width())
            problems << name + QStringLiteral(": ") + describe(control) + " cut";
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (rectOf(controls[j]).intersects(area))
                problems << name + QStringLiteral(": ") + describe(control) + " over " + describe(controls[j]);
    }
    return problems;
}

// The problems of every item, and an item taller than the pane's row.
QStringList paneProblems(FilterViewController* maps) {
    QStringList problems;
    QWidget* viewport = maps->collectionView()->viewport();
    for (ImageItem* item : maps->imageItems()) {
        problems << layoutProblems(item);
        const QRect area(item->view()->mapTo(viewport, QPoint(0, 0)), item->view()->size());
        if (area.top() < 0 || area.bottom() >= viewport->height())
            problems << item->useButton()->text() + QStringLiteral(" cut by the pane");
    }
    return problems;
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
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();
        const std::filesystem::path example = testing::ProgramFixture::example();
        QVERIFY2(std::filesystem::exists(example), "the build makes the example");
        document_ = application_->documentController().openDocument(example);
        QVERIFY(document_);
        window_ = document_->windowControllers().front();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        workspace_ = dynamic_cast<WorkspaceController*>(window_->contentViewController());
        QVERIFY(workspace_);
        maps_ = testing::selectBox(*document_, *workspace_);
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
        // The editor's bar makes the popover taller; it stays on the screen.
        QTRY_VERIFY(popover->height() > popoverBefore.height());
        QTRY_VERIFY(popover->screen()->availableGeometry().contains(popover->frameGeometry()));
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
            connect(sceneView, &SceneView::frameShown, this, [&frames] { ++frames; });
        QVERIFY(activate(window_));
        maps_->collectionView()->ensureWidgetVisible(roughness->view());
        QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(maps_->selectedImageItem(), roughness);
        const float contrastBefore = filter->contrast();
        const QString valueBefore = roughness->contrastValueLabel()->text();

        // Twenty steps to the right at a hand's pace, quicker than the map renders.
        ControlSlider* slider = roughness->contrastSlider();
        const QPoint start = slider->knobRect().center();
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
        // The 3D view draws on its own thread: its frame of the new map may come after the last move, with the
        // button still down.
        if (materialFollowed) (void)QTest::qWaitFor([&] { return frames > framesAfterWrite; }, 10000);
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

    void undoingAPhotoImportKeepsTheItemsLayout() {
        const auto wells = [&] {
            std::map<std::string, QSize> sizes;
            for (ImageItem* item : maps_->imageItems())
                sizes[item->userInterfaceIdentifier()] = item->imageWell()->size();
            return sizes;
        };
        const auto before = wells();
        QTemporaryDir folder;
        const QString photo = folder.filePath(QStringLiteral("wall.png"));
        QImage checks(320, 200, QImage::Format_RGB32);
        checks.fill(qRgb(90, 140, 200));
        QVERIFY(checks.save(photo));
        const QImage diffuseBefore = maps_->itemNamed(FilterName::diffuse)->shownImage();
        PhotoImporter& importer = workspace_->photoImporter();
        QVERIFY(dropFile(workspace_->view(), photo));
        QTRY_VERIFY_WITH_TIMEOUT(importer.importViewController() &&
                                     importer.importViewController()->filterPreviewController()->editController() &&
                                     importer.importViewController()->filterPreviewController()->editorWindow(),
                                 10000);
        importer.importViewController()->filterPreviewController()->editController()->applyButton()->click();
        QTRY_VERIFY(!importer.importViewController());
        QTRY_VERIFY_WITH_TIMEOUT(maps_->itemNamed(FilterName::diffuse)->shownImage() != diffuseBefore, 30000);
        QVERIFY(activate(window_));
        const QList<QAction*> undoAction = CommandRouter::shared()->actions(QStringLiteral("undo:"));
        CommandRouter::shared()->validate(undoAction.front());
        qInfo() << undoAction.front()->text();
        undoAction.front()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(testing::allShown(maps_) &&
                                     maps_->itemNamed(FilterName::diffuse)->shownImage().size() == diffuseBefore.size(),
                                 30000);
        surfkit::ImageFilterQueue& renders = surfkit::ImageFilter::filterOperationQueue();
        QTRY_VERIFY_WITH_TIMEOUT(renders.pendingCount() == 0 && renders.operationCount() == 0, 30000);
        QTest::qWait(300);
        surfkit::ui::testing::saveScreenshot(maps_->view(), QStringLiteral("explore-after-undo"));
        const auto after = wells();
        for (const auto& [name, size] : before)
            QVERIFY2(std::abs(after.at(name).height() - size.height()) <= 1,
                     qPrintable(QStringLiteral("%1: %2 before, %3 after")
                                    .arg(QString::fromStdString(name))
                                    .arg(size.height())
                                    .arg(after.at(name).height())));
    }

    void theItemsFitAtTheDefaultSizeAndMaximised_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("the tests' font") << 10;
        QTest::newRow("a desktop's large font") << 12;
    }
    void theItemsFitAtTheDefaultSizeAndMaximised() {
        QFETCH(int, points);
        const QFont font = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        const QRect screen = window_->screen()->availableGeometry();
        // The default window of a 1600 x 1000 screen (bounded by this screen at twice the scale), and the screen.
        for (const QSize size : {QSize(990, 750).boundedTo(screen.size()), screen.size()}) {
            resizeWindow(QRect(screen.topLeft(), size));
            const QStringList problems = paneProblems(maps_);
            QApplication::setFont(font);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
            QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        }
        resizeWindow(QRect(screen.topLeft(), QSize(990, 750).boundedTo(screen.size())));
        screenshots(window_, QStringLiteral("map-pane-window-%1pt").arg(points));
        QApplication::setFont(font);
        QTest::qWait(200);
    }

    void aTallPaneKeepsTheControlsUnderTheMaps() {
        const QRect screen = window_->screen()->availableGeometry();
        resizeWindow(QRect(screen.topLeft(), QSize(1400, 1100).boundedTo(screen.size())));
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        const int mapBefore = roughness->imageWell()->height();
        // The pane's splitter handle dragged up.
        QSplitter* splitter = nullptr;
        for (QWidget* up = maps_->view()->parentWidget(); up && !splitter; up = up->parentWidget())
            splitter = qobject_cast<QSplitter*>(up);
        QVERIFY(splitter && splitter->count() == 2);
        QSplitterHandle* handle = splitter->handle(1);
        const int paneBefore = maps_->view()->height();
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(handle, grip - QPoint(0, 40 * step));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 400));
        QTRY_VERIFY(maps_->view()->height() > paneBefore + 100);
        QTest::qWait(200);
        QVERIFY(roughness->imageWell()->height() >= mapBefore);
        const QStringList problems = paneProblems(maps_);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        for (ImageItem* item : maps_->imageItems()) {
            QWidget* root = item->view();
            const QString name = item->useButton()->text();
            const QRect map(item->imageWell()->mapTo(root, QPoint(0, 0)), item->imageWell()->size());
            // The first control right under the map as it is shown and under its curve.
            int firstControl = root->height();
            for (QWidget* control : item->controlView()->parentWidget()->findChildren<QWidget*>())
                if (control->isVisibleTo(root) &&
                    (qobject_cast<QAbstractSlider*>(control) || qobject_cast<QAbstractButton*>(control)))
                    firstControl = std::min(firstControl, control->mapTo(root, QPoint(0, 0)).y());
            const QRectF shownMap = item->imageWell()->imageRect().translated(map.topLeft());
            const int curveBottom = item->curveView()->mapTo(root, QPoint(0, item->curveView()->height())).y();
            if (firstControl < root->height())
                QVERIFY2(firstControl - std::max(shownMap.bottom(), double(curveBottom)) <= 12,
                         qPrintable(QStringLiteral("%1: the map ends at %2, the curve at %3, the controls begin at %4")
                                        .arg(name)
                                        .arg(shownMap.bottom())
                                        .arg(curveBottom)
                                        .arg(firstControl)));
            // The map fills its well's width or its height (a map rendered small for an unused item excepted).
            const QRectF shown = item->imageWell()->imageRect();
            const bool fills = shown.height() >= map.height() - 2 || shown.width() >= map.width() - 2;
            const QSizeF own = item->imageWell()->image().deviceIndependentSize();
            QVERIFY2(fills || shown.size() == own, qPrintable(name));
        }
        screenshots(maps_->view(), QStringLiteral("map-pane-tall"));
        // Back to the pane's own height.
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, 200));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 600));
    }

    void theRowsOpenAboveTheControlUnderThePointer() {
        const QRect screen = window_->screen()->availableGeometry();
        resizeWindow(QRect(screen.topLeft(), QSize(990, 750).boundedTo(screen.size())));
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        QVERIFY(activate(window_));
        maps_->collectionView()->ensureWidgetVisible(roughness->view());
        QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(maps_->selectedImageItem(), roughness);
        ItemControlView* strip = roughness->controlView();
        QVERIFY(!strip->isExpanded());
        ControlSlider* contrast = roughness->contrastSlider();
        const QRect before(contrast->mapToGlobal(QPoint(0, 0)), contrast->size());
        const QPoint pointer = contrast->rect().center();
        QTest::mouseMove(contrast, pointer);
        QTRY_VERIFY(strip->isExpanded());
        QTest::qWait(50);
        QCOMPARE(QRect(contrast->mapToGlobal(QPoint(0, 0)), contrast->size()), before);
        QCOMPARE(QApplication::widgetAt(contrast->mapToGlobal(pointer)), static_cast<QWidget*>(contrast));
        const QStringList problems = layoutProblems(roughness);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        screenshots(roughness->view(), QStringLiteral("map-item-rows-open"));
        maps_->collectionView()->setSelectedIndex(-1);
        QVERIFY(!strip->isExpanded());
    }

private:
    void resizeWindow(const QRect& frame) {
        window_->setGeometry(frame);
        QTRY_COMPARE(window_->size(), frame.size());
        QTest::qWait(200);
        QApplication::processEvents();
    }

    void screenshots(QWidget* widget, const QString& name) {
        QApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(widget, name + QStringLiteral("-light"));
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(widget, name + QStringLiteral("-dark"));
        QApplication::setPalette(light);
        QApplication::processEvents();
    }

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

    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
    std::shared_ptr<Document> document_;
    DocumentWindow* window_ = nullptr;
    WorkspaceController* workspace_ = nullptr;
    FilterViewController* maps_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(MapPaneWindowTests)
#include "MapPaneWindowTests.moc"
