// A map item's sliders in the program's real document window on the example, "Box" selected: the pointer over the
// selected Roughness opens its rows, dragging one renders the map anew and Edit > Undo puts it back; Copy Filter
// Setting there and Paste on Roughness in a second window apply the setting, again with undo. Screenshots of the
// open strip over a five-point curve and of the locked collection, in the light and the dark palette.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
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
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using surfkit::FilterName;

namespace {

// QVERIFY2 leaves only this helper when it fails, so the calling test runs on. That is why callers
// check the effect of a command after triggering it.
void trigger(const char* selector) {
    const QList<QAction*> actions = CommandRouter::shared()->actions(QString::fromLatin1(selector));
    QVERIFY2(!actions.isEmpty(), selector);
    // The enabled state read next is current only after validation. Without it the action could
    // still carry the state of an earlier focus or selection.
    CommandRouter::shared()->validate(actions.front());
    QVERIFY2(actions.front()->isEnabled(), selector);
    actions.front()->trigger();
}

// Returns an empty string when no action is registered for the selector. Each call validates
// again, so a QTRY comparison that polls this sees the title change as soon as the undo step
// exists.
QString menuTitle(const char* selector) {
    const QList<QAction*> actions = CommandRouter::shared()->actions(QString::fromLatin1(selector));
    if (actions.isEmpty()) return {};
    CommandRouter::shared()->validate(actions.front());
    return actions.front()->text();
}

// Without a window manager nothing hands the focus over: ask until the window is active.
bool activate(QWidget* window) {
    // At most 100 tries of 50 ms, so about 5 seconds. The wait runs the event loop, without which
    // the activation could not arrive.
    for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
        window->raise();
        window->activateWindow();
        QTest::qWait(50);
    }
    return QApplication::activeWindow() == window;
}

// No value means that the filter lacks such a control, which differs from a control holding an
// empty text. The text is copied, so a value read before a drag can be compared with one read
// after it.
std::optional<std::string> controlValue(const surfkit::ImageFilterPtr& filter, const char* identifier) {
    const auto control = filter->control(identifier);
    return control ? std::optional(control->value) : std::nullopt;
}

} // namespace

class MapItemControlsWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();
    }
    // application_ only borrows from program_, so it is cleared before its owner goes.
    void cleanupTestCase() {
        application_ = nullptr;
        program_.reset();
    }

    void rowsOpenOnHoverAndASettingTravelsToASecondWindow() {
        const std::filesystem::path examples = std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples";
        QVERIFY2(std::filesystem::exists(examples / "Example.pbr"), "the build makes the example");
        // The second window shows its own copy of the example, a document of its own.
        QTemporaryDir copy;
        for (const char* name : {"Example.pbr", "Example.jpg"})
            std::filesystem::copy_file(examples / name, std::filesystem::path(copy.path().toStdString()) / name);

        FilterViewController* maps = openOnBox(examples / "Example.pbr");
        QVERIFY(maps);
        DocumentWindow* window = windowOf(maps);
        ImageItem* roughness = maps->itemNamed(FilterName::roughness);
        // The same filter object is read before the drag, after it and after the undo, so the undo
        // has to restore the values in this very object.
        const surfkit::ImageFilterPtr filter = roughness->imageFilter();
        QVERIFY(activate(window));
        maps->collectionView()->ensureWidgetVisible(roughness->view());
        QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(maps->selectedImageItem(), roughness);

        // The pointer over the selected item's strip opens its rows.
        ItemControlView* strip = roughness->controlView();
        // Selecting the item must not open the strip by itself, or the check after the pointer
        // move would prove nothing about hovering.
        QVERIFY(!strip->isExpanded());
        QTest::mouseMove(strip, QPoint(strip->width() / 2, strip->height() / 2));
        // Hovering depends on where the platform really has the cursor, so the failure message
        // reports the cursor and the strip's position along with the item's state.
        QTRY_VERIFY2(
            strip->isExpanded(),
            qPrintable(QStringLiteral("item %1 tall, strip %2, can expand %3, processed %4, under %5, state %6, "
                                      "cursor %7,%8 strip at %9,%10")
                           .arg(roughness->view()->height())
                           .arg(strip->height())
                           .arg(strip->canExpand())
                           .arg(strip->processed())
                           .arg(strip->underMouse())
                           .arg(int(QGuiApplication::applicationState()))
                           .arg(QCursor::pos().x())
                           .arg(QCursor::pos().y())
                           .arg(strip->mapToGlobal(QPoint(0, 0)).x())
                           .arg(strip->mapToGlobal(QPoint(0, 0)).y())));
        QCOMPARE(strip->controllerItems().size(), std::size_t(3));
        // The strip can count as expanded before the layout has given it its new height, so the
        // height is waited for separately.
        QTRY_VERIFY(roughness->controlView()->height() > 22);

        // Dragging the Gamma row's slider stores its value and renders the map anew.
        FilterControlViewController* gamma = strip->controllerItems()[1];
        QCOMPARE(gamma->labelTextField()->text(), QStringLiteral("Gamma"));
        QVERIFY(gamma->slider()->isVisible() && gamma->slider()->isEnabled());
        const std::optional<std::string> gammaBefore = controlValue(filter, "Gamma");
        const QImage imageBefore = roughness->shownImage();
        ControlSlider* slider = gamma->slider();
        const int y = slider->height() / 2;
        // The drag keeps 4 pixels from both ends: on a slider 200 pixels wide it presses at x = 4,
        // passes 100 and releases at 196.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(4, y));
        QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
        QTest::mouseMove(slider, QPoint(slider->width() - 4, y));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 4, y));
        const std::optional<std::string> dragged = controlValue(filter, "Gamma");
        QVERIFY(dragged && dragged != gammaBefore);
        // The row's own setting and the filter's control must agree after the drag.
        QCOMPARE(gamma->controlSetting()->value, *dragged);
        // The render ends some time after the release, hence the long wait. QImage compares
        // pixels, so a new image with the same content would not pass.
        QTRY_VERIFY_WITH_TIMEOUT(roughness->shownImage() != imageBefore, 20000);
        const QImage draggedImage = roughness->shownImage();
        // The undo step may be registered only after the render, so its title is awaited.
        // Triggering earlier could find the command disabled or undo another step.
        QTRY_COMPARE_WITH_TIMEOUT(menuTitle("undo:"), QStringLiteral("Undo Update Roughness"), 20000);
        trigger("undo:");
        QTRY_COMPARE(controlValue(filter, "Gamma"), gammaBefore);
        QTRY_VERIFY_WITH_TIMEOUT(roughness->shownImage() != draggedImage, 20000);

        // The open strip over a five-point curve.
        const std::vector<surfkit::ControlPoint>& fivePoints = surfkit::Curve::sCurve();
        // The item takes the points as an edit of the curve, then the curve view is given the same
        // points so that the screenshot shows them.
        roughness->curvePointsChanged(fivePoints);
        roughness->curveView()->setCurvePoints(fivePoints);
        QTRY_VERIFY_WITH_TIMEOUT(!menuTitle("undo:").isEmpty(), 20000);
        // The undo and the new curve must have left the strip open, or the screenshot would show
        // the wrong state.
        QVERIFY(strip->isExpanded());
        screenshots(roughness->view(), QStringLiteral("map-item-open-strip"));

        // The locked look over the whole collection.
        maps->collectionView()->setLocked(true);
        screenshots(maps->collectionView(), QStringLiteral("map-collection-locked"));
        // Unlocked again because the steps below give the collection the focus and copy from it.
        maps->collectionView()->setLocked(false);
        QVERIFY(!maps->collectionView()->lockOverlay());

        // Edit > Copy Filter Setting with the collection in focus.
        filter->setContrast(1.45f);
        // The contrast was written straight into the filter, past the slider, so the item has to
        // be brought into line with it.
        roughness->updateFromFilter(true);
        maps->collectionView()->setFocus();
        QTRY_VERIFY(maps->collectionView()->hasFocus());
        // With the clipboard emptied first, the text found below can only come from this copy.
        QApplication::clipboard()->clear();
        trigger("copy:");
        QTRY_VERIFY(QApplication::clipboard()->text().contains(QLatin1String("\"contrastValue\": \"1.45\"")));

        // Paste on Roughness in a second window: applied, stored in that document, undone there.
        FilterViewController* other = openOnBox(std::filesystem::path(copy.path().toStdString()) / "Example.pbr");
        QVERIFY(other && other != maps);
        DocumentWindow* otherWindow = windowOf(other);
        QVERIFY(otherWindow != window);
        ImageItem* otherRoughness = other->itemNamed(FilterName::roughness);
        const surfkit::ImageFilterPtr otherFilter = otherRoughness->imageFilter();
        // With a filter shared between the windows, the contrast would already be 1.45 and the
        // paste would prove nothing.
        QVERIFY(otherFilter != filter);
        const float otherBefore = otherFilter->contrast();
        QVERIFY(otherBefore != 1.45f);
        QVERIFY(activate(otherWindow));
        other->collectionView()->ensureWidgetVisible(otherRoughness->view());
        QTest::mouseClick(otherRoughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_COMPARE(other->selectedImageItem(), otherRoughness);
        // Here the click alone has to bring the focus to the collection; the first window set it
        // explicitly.
        QTRY_VERIFY(other->collectionView()->hasFocus());
        trigger("paste:");
        // The filter has the pasted value as soon as the command returns, while the document's
        // stored setting is polled for below.
        QCOMPARE(otherFilter->contrast(), 1.45f);
        const std::shared_ptr<Document> otherDocument = otherWindow->document();
        // The whole expression is evaluated anew at each try, so it reads the configuration as it
        // is at that moment.
        QTRY_COMPARE_WITH_TIMEOUT(otherDocument->configuration()
                                      .filterSetting(FilterName::roughness, other->targetMaterial())
                                      ->filterValues.floatValue(),
                                  1.45f, 20000);
        QTRY_COMPARE(menuTitle("undo:"), QStringLiteral("Undo Update Roughness"));
        trigger("undo:");
        QTRY_COMPARE(otherFilter->contrast(), otherBefore);
        // The first window's map keeps what it had.
        QCOMPARE(filter->contrast(), 1.45f);
    }

private:
    // Returns null when a step fails, so callers check the result before using it. Only a pane
    // that got through every step is entered in windows_.
    FilterViewController* openOnBox(const std::filesystem::path& file) {
        const testing::ProgramFixture::Opened opened = program_->open(file, QSize(1400, 900), false);
        if (!opened) return nullptr;
        const std::shared_ptr<Document>& document = opened.document;
        DocumentWindow* window = opened.window;
        // On the screen as a whole (at twice the scale the screen has half the room).
        window->move(window->screen()->availableGeometry().topLeft());
        auto* workspace = opened.workspace;
        auto* maps = workspace ? dynamic_cast<FilterViewController*>(workspace->filterViewController()) : nullptr;
        if (!maps) return nullptr;
        const surfkit::PBRProjectScenePtr projectScene = document->projectScenes().front();
        const platform::scene::NodePtr box = projectScene->scene()->nodeWithName("Box");
        if (!box) return nullptr;
        workspace->selectNode(box, std::nullopt, projectScene);
        // Both conditions share one limit of 30 seconds. Pictures alone are not enough, as the
        // pane must also have a material to edit.
        if (!QTest::qWaitFor([&] { return maps->materials().has_value() && testing::allShown(maps); }, 30000))
            return nullptr;
        windows_[maps] = window;
        return maps;
    }
    // Meant for panes that openOnBox returned: for an unknown one the map's operator[] would add
    // an entry and give null.
    DocumentWindow* windowOf(FilterViewController* maps) { return windows_[maps]; }

    // Saves the widget twice, under the name with "-light" and with "-dark". The palette belongs
    // to the whole application, so the light one is put back for the steps that follow; events are
    // processed after each change so that the widgets take it up.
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

    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
    // The window of each pane, entered when it is opened. Neither pointer is owned here.
    std::map<FilterViewController*, DocumentWindow*> windows_;
};

SURFKIT_UI_TEST_MAIN(MapItemControlsWindowTests)
#include "MapItemControlsWindowTests.moc"
