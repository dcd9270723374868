// The interactive 3D view in a real window under an X server: the document's box on its grid drawn by the
// renderer, orbiting by a drag, selecting clicks, the Ctrl drags with their overlay, the scene menu on a right
// click, and the point-of-view reports of the frame hook.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Render/FrameWorker.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using lumatex::SceneView;
using lumatex::SelectionSceneView;
using platform::foundation::NotificationCenter;
using platform::scene::NodePtr;

namespace {

// Drives a SelectionSceneView through Qt events and checks what comes back: pixels of its
// snapshots, the camera's transform, posted notifications, overlays and menus. One document and
// scene are built once and shared by all the tests, while init() makes a fresh view and resets the
// camera node, which belongs to that shared scene. A test that changes the scene, its box or the
// camera's settings therefore has to put them back itself. This helper and Drag deliver events
// synchronously at fractional positions, so their effects can be checked on the next line; tests
// that wait for drawn frames poll instead.
void send(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Sends the three stages of a drag as Qt reports them: a press names its button as both changed
// and held, a move has no changed button but one held, and a release leaves none held. Modifiers
// are given per event, so a key can be down for the press and up for the move.
struct Drag {
    QWidget* widget;
    void press(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        send(widget, QEvent::MouseButtonPress, p, b, b, m);
    }
    void move(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        send(widget, QEvent::MouseMove, p, Qt::NoButton, b, m);
    }
    void release(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        send(widget, QEvent::MouseButtonRelease, p, b, Qt::NoButton, m);
    }
};

} // namespace

class SceneViewTests : public QObject {
    Q_OBJECT
    std::shared_ptr<surfkit::PBRDocument> document_;
    // Shared by all the tests and outlives each view, so whatever a test leaves on it is seen by
    // the next one.
    surfkit::PBRScenePtr scene_;
    NodePtr box_;
    // Declared after the scene so that it is destroyed before it, should cleanup() not have reset
    // it already.
    std::unique_ptr<SelectionSceneView> view_;

    QPointF boxCentre() const { return {view_->width() / 2.0, view_->height() / 2.0}; }

private slots:
    // Runs once before the first test; if one of its checks fails, Qt Test runs none of the tests.
    void initTestCase() {
        lumatex::setUpProcess();
        document_ = std::make_shared<surfkit::PBRDocument>();
        scene_ = document_->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
        QVERIFY(scene_);
        scene_->setupDefaultScene();
        scene_->setWantsGrid(true);
        // Kept as the node itself, since the click tests compare the selected node with it by
        // identity.
        box_ = scene_->nodeWithName("Box");
        QVERIFY(box_);
    }

    // Runs before each test and each data row. The size set here matters to the tests: their fixed
    // points such as (320, 200) and (300, 200) assume a view of 640 by 400.
    void init() {
        view_ = std::make_unique<SelectionSceneView>();
        view_->resize(640, 400);
        view_->setScene(scene_);
        NodePtr pov = surfkit::defaultCameraNode(*scene_);
        QVERIFY(pov);
        // Looking at the box from the front, a little above.
        surfkit::animate(0, [&] {
            // Wipes the orbit or pan that the previous test left on the shared camera. The
            // position has to follow, because setting the whole transform afterwards would
            // overwrite it.
            pov->setTransform(platform::scene::Transform::identity());
            pov->setPosition({0, 0.6, 3});
        });
        view_->setPointOfView(pov);
        view_->cameraController().target = box_->position();
        surfkit::animate(0, [&] { lumatex::CameraController::clearRoll(*pov); });
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        // The renderer may come some time after the window is exposed, so this polls; the tests
        // start from a view that can already draw.
        QTRY_VERIFY(view_->hasRenderer());
    }

    // Qt Test calls this after a failed test too, so no old view stays on the shared scene.
    void cleanup() { view_.reset(); }

    void theBoxIsDrawnOnItsGrid() {
        const QImage frame = view_->snapshot();
        QVERIFY(!frame.isNull());
        // The camera faces the box, so the middle pixel falls on it, while the pixel near the
        // corner shows what lies behind.
        const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        const QColor corner = frame.pixelColor(2, 2);
        QVERIFY2(centre != corner, "the box is drawn in the middle");
        // Seen from a little above and to the side, to show the box standing on its grid.
        surfkit::animate(0, [&] { view_->cameraController().rotateBy(*view_->pointOfView(), 30, 20); });
        // Runs the event loop for a moment so that the view can redraw from the turned camera
        // before it is captured.
        QTest::qWait(100);
        surfkit::ui::testing::saveScreenshot(view_.get(), QStringLiteral("scene-view-box-on-grid"));
    }

    // Takes a reference frame from the fixture's view, which does not bake in the background, then
    // shows the same scene at the same size and from the same camera in a view that does. The
    // second must end on an image equal to the first in every pixel. The cache is moved to an
    // empty folder, so no earlier bake can be picked up and the count at the end covers this one
    // alone.
    void aViewBakingItsLightingInTheBackgroundEndsOnTheFrameOfAViewThatWaited() {
        QVERIFY(!view_->bakesEnvironmentInBackground());
        const QImage waited = view_->snapshot();
        QTemporaryDir cache;
        const QByteArray userCache = qgetenv("XDG_CACHE_HOME");
        // Puts the variable back even when a failed check returns early. Being declared before the
        // second view, it runs after that view is destroyed. An unset variable and an empty one
        // both read as empty here, and both end up unset.
        const auto restore = qScopeGuard([&] {
            if (userCache.isEmpty())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", userCache);
        });
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        // Asked for only after the variable has changed, and checked before the second view
        // exists, so that the user's own cache is not written to.
        const QString folder = SceneView::environmentCacheFolder();
        QVERIFY(folder.startsWith(cache.path()));

        SelectionSceneView background;
        background.setBakesEnvironmentInBackground(true);
        background.resize(view_->size());
        background.setScene(scene_);
        background.setPointOfView(view_->pointOfView());
        background.show();
        // What shows while the worker bakes (the bake takes a while on software GL).
        background.snapshot();
        // A fast machine may have finished by now, so the picture is optional and nothing is
        // checked on it.
        if (background.isBakingEnvironment())
            surfkit::ui::testing::saveScreenshot(&background, QStringLiteral("scene-view-lighting-being-baked"));
        QVERIFY(QTest::qWaitForWindowExposed(&background));
        QTRY_VERIFY(background.hasRenderer());
        // The whole condition is evaluated again at each poll. While the bake runs, the first half
        // is false and no snapshot is taken; after it, a new snapshot is compared each time until
        // the frames match or 20 seconds pass.
        QTRY_VERIFY_WITH_TIMEOUT(!background.isBakingEnvironment() && background.snapshot() == waited, 20000);
        surfkit::ui::testing::saveScreenshot(&background,
                                             QStringLiteral("scene-view-lighting-baked-in-the-background"));
        // The bake was kept for the next start.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.envmaps")}, QDir::Files).size(), 1);
    }

    // While a drag moves the camera, each frame is drawn at the moving cost; once the drag ends and the camera is
    // still, the frame is drawn in full.
    void aDragDrawsAtTheMovingCostAndTheStillViewInFull() {
        // Starts from a still view drawn in full, so that the lower quality seen below can only
        // come from the drag.
        QTRY_VERIFY_WITH_TIMEOUT(view_->shownQuality() == SceneView::FrameQuality::full, 30000);
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(300, 200));
        // The pointer goes to x = 320, 340, 360 and 380, and the release comes at 380 too, so it
        // adds no movement of its own.
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(view_.get(), QPoint(300 + 20 * step, 200));
            // The frame the move asks for when the view paints.
            view_->repaint();
            // Read after the repaint, so it covers the frame for this step. The wait accepts a
            // later frame as well, hence the comparison with >=; checking the quality before that
            // could look at a frame from before the move.
            const auto asked = view_->requestedFrame();
            QTRY_VERIFY_WITH_TIMEOUT(view_->shownFrame() >= asked, 20000);
            QCOMPARE(view_->shownQuality(), std::optional(SceneView::FrameQuality::moving));
        }
        QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(380, 200));
        QTRY_VERIFY_WITH_TIMEOUT(view_->shownQuality() == SceneView::FrameQuality::full, 30000);
    }

    // A frame being drawn holds up nothing on the main thread: a click in the view's window is answered while the
    // frame thread is still in the middle of its first frame.
    void theWindowAnswersAClickWhileAFrameIsDrawn() {
        std::mutex mutex;
        std::condition_variable changed;
        bool drawing = false, clicked = false;
        QStringList order;
        // Runs in the drawing of a frame. Waiting on the condition gives up the mutex, which lets
        // the button's handler lock it and set the flag. If the main thread were blocked, the wait
        // would end after 5 seconds and "drawn" would be noted first, so the test fails instead of
        // hanging. Later frames find the flag already set and pass straight through.
        platform::render::FrameWorker::setFrameHook([&] {
            std::unique_lock<std::mutex> lock(mutex);
            drawing = true;
            changed.notify_all();
            // Held until the click is answered (or long enough for a main thread that never answers).
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return clicked; });
            order << QStringLiteral("drawn");
        });
        // The hook refers to local variables, so it must be gone before they are. This guard is
        // declared after them and before the window: on any return the window goes first, then the
        // hook, then the variables.
        const auto unhook = qScopeGuard([] { platform::render::FrameWorker::setFrameHook({}); });
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new SceneView(&window, SceneView::Mode::Plain);
        view->setScene(scene_);
        view->setPointOfView(view_->pointOfView());
        view->setMinimumSize(320, 200);
        auto* button = new QPushButton(QStringLiteral("Click"), &window);
        layout->addWidget(view);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            clicked = true;
            order << QStringLiteral("click");
            changed.notify_all();
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The flag is written under the mutex by the hook, so each poll locks it to read. Clicking
        // before it is set would prove nothing, as no frame would be in progress.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return drawing;
            }(),
            20000);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->hasRenderer(), 20000);
        // The hook may still be adding to the list for later frames. As the last local, this lock
        // is released before the window is destroyed, so a frame waiting for the mutex can finish.
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(order.first(), QStringLiteral("click"));
    }

    // Both checks are needed: the first fails if the drag does nothing, the second if it also
    // moves the camera closer or farther. The tolerance only allows for rounding in the
    // arithmetic.
    void aDragOrbitsTheCameraAtItsDistance() {
        const NodePtr pov = view_->pointOfView();
        const auto before = pov->transform();
        const double distance = view_->cameraController().distance(pov->position());
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(300, 200));
        QTest::mouseMove(view_.get(), QPoint(340, 210));
        QTest::mouseMove(view_.get(), QPoint(380, 220));
        QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(380, 220));
        QVERIFY(!(pov->transform() == before));
        QVERIFY(std::abs(view_->cameraController().distance(pov->position()) - distance) < 1e-6);
    }

    void clicks_data() {
        QTest::addColumn<bool>("canSelect");
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("release");
        QTest::addColumn<bool>("selects");
        // The middle of the 640 by 400 view made by init(), where the box is drawn.
        const QPointF c(320, 200);
        QTest::newRow("still on the box") << true << c << c << true;
        // The actual points are 320.0 and 320.4, which both round to 320, so this still counts as
        // a click in place.
        QTest::newRow("10.0 to 10.4 rounds the same") << true << c << c + QPointF(0.4, 0) << true;
        // Only 0.2 apart, but 320.4 rounds to 320 and 320.6 to 321, so this counts as a drag and
        // selects nothing.
        QTest::newRow("10.4 to 10.6 rounds apart") << true << c + QPointF(0.4, 0) << c + QPointF(0.6, 0) << false;
        QTest::newRow("empty sky") << true << QPointF(4, 4) << QPointF(4, 4) << false;
        // Near the lower left corner, where the grid lies but not the box: hitting the grid must
        // not select it.
        QTest::newRow("the grid only") << true << QPointF(20, 396) << QPointF(20, 396) << false;
        QTest::newRow("selection off") << false << c << c << false;
    }
    void clicks() {
        QFETCH(bool, canSelect);
        QFETCH(QPointF, press);
        QFETCH(QPointF, release);
        QFETCH(bool, selects);
        view_->setCanSelectNode(canSelect);
        int posted = 0;
        NodePtr selected;
        auto token = NotificationCenter::defaultCenter().addObserver(
            surfkit::PBRScene::NotificationNames::nodeSelectionChanged, view_->notificationObject(),
            [&](const platform::foundation::Notification& n) {
                // Counted even if no node comes with the notification, so a post on an empty click
                // would show up as 1 instead of 0.
                ++posted;
                if (auto node = n.value<NodePtr>(SceneView::selectedNodeKey)) selected = *node;
            });
        const auto before = view_->pointOfView()->transform();
        Drag drag{view_.get()};
        drag.press(press);
        // A move is sent only when the points differ, so the rows in place test a press and
        // release with nothing between them.
        if (press != release) drag.move(release);
        drag.release(release);
        QCOMPARE(posted, selects ? 1 : 0);
        if (selects) QCOMPARE(selected, box_);
        if (!canSelect) QVERIFY(view_->clickedNode() == nullptr);
        Q_UNUSED(before);
    }

    void ctrlDrags_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("hdr");
        QTest::addColumn<double>("exposure");
        QTest::addColumn<QPointF>("move"); // from the press, in Qt's y-down points
        QTest::addColumn<QString>("text"); // empty: no overlay
        // The table column holds plain integers; ctrlDrags() turns them back into keyboard
        // modifiers.
        const int shift = Qt::ShiftModifier, alt = Qt::AltModifier;
        // 120 points to the right give -12 degrees: a tenth of a degree per point, with the sign
        // reversed.
        QTest::newRow("rotation to the right is negative")
            << 0 << false << 1.0 << QPointF(120, 0) << QStringLiteral("Rotation: -12\u00BA");
        QTest::newRow("exposure without HDR") << shift << false << 1.0 << QPointF(0, -20) << QString();
        QTest::newRow("exposure up with HDR")
            << shift << true << 1.0 << QPointF(0, -20) << QStringLiteral("Exposure: 1.1 EV");
        // In the row above, 20 points add 0.1, so 10 points would bring 14.95 to 15.0. Such a step
        // is refused: the offset stays at 14.95 and no overlay appears.
        QTest::newRow("exposure onto the limit") << shift << true << 14.95 << QPointF(0, -10) << QString();
        // The test starts from an intensity of 1, so the text shows that the value is not held at
        // zero. The move ends at y = 1200, far below the view, which works because the event is
        // sent to the widget directly.
        QTest::newRow("lighting below zero")
            << (shift | alt) << false << 1.0 << QPointF(0, 1000) << QStringLiteral("Lighting: -1.00");
    }
    void ctrlDrags() {
        QFETCH(int, modifiers);
        QFETCH(bool, hdr);
        QFETCH(double, exposure);
        QFETCH(QPointF, move);
        QFETCH(QString, text);
        const auto camera = view_->pointOfView()->camera();
        QVERIFY(camera);
        camera->wantsHDR = hdr;
        view_->setExposureOffset(exposure);
        scene_->lightingEnvironment()->setIntensity(1);
        // The rotation row turns this node of the shared scene, and a new view would not undo
        // that, so the transform is kept to be put back at the end.
        const auto rootBefore = surfkit::currentRootNode(*scene_)->transform();
        // Deliberately unlike the values expected after the release, so that the check there fails
        // if the drag leaves the sensitivities alone.
        view_->cameraController().configuration = {3, 3, 3, 3};
        Drag drag{view_.get()};
        const QPointF start(300, 200);
        const auto m = Qt::KeyboardModifiers(modifiers);
        // Ctrl is held for the press only. The move and the release come without it, so the kind
        // of drag has to be settled at the press and kept until the end.
        drag.press(start, Qt::ControlModifier | m);
        drag.move(start + move, m);
        if (text.isEmpty()) {
            // The overlay may not have been made yet or may exist but be hidden; both count as not
            // shown.
            QVERIFY(!view_->infoView() || view_->infoView()->isHidden());
            QCOMPARE(view_->exposureOffset(), exposure);
        } else {
            QVERIFY(view_->infoView() && view_->infoView()->isVisible());
            QCOMPARE(view_->textLabel()->text(), text);
            if (text.startsWith(QLatin1String("Rotation")))
                surfkit::ui::testing::saveScreenshot(view_.get(), QStringLiteral("scene-view-rotation-overlay"));
        }
        drag.release(start + move, m);
        QVERIFY(!view_->infoView() || view_->infoView()->isHidden());
        QVERIFY((view_->cameraController().configuration == lumatex::CameraControlConfiguration{1, 0.1, 0.1, 10}));
        // The pivot is gone, and the model turned back for the next row.
        QCOMPARE(scene_->rootNode()->childNodes().size(), std::size_t(2));
        surfkit::currentRootNode(*scene_)->setTransform(rootBefore);
        camera->wantsHDR = false;
        view_->setSavedNodeRotation(std::nullopt);
        view_->setSavedLightingTransform(std::nullopt);
    }

    // With a null scene the drag has nothing to turn or light. Unlike in ctrlDrags(), the overlay
    // must not even be created, yet the sensitivities must still end at the same values.
    void aCtrlDragWithoutASceneChangesNothingButTheSensitivities() {
        view_->setScene(platform::scene::ScenePtr());
        view_->cameraController().configuration = {3, 3, 3, 3};
        Drag drag{view_.get()};
        drag.press({300, 200}, Qt::ControlModifier);
        drag.move({200, 200});
        drag.release({200, 200});
        QVERIFY(!view_->infoView());
        QVERIFY((view_->cameraController().configuration == lumatex::CameraControlConfiguration{1, 0.1, 0.1, 10}));
    }

    void aRightClickOpensTheSceneMenuAndARightDragPans() {
        QMenu menu;
        menu.addAction(QStringLiteral("Show Grid"));
        view_->setContextMenu(&menu);
        Drag drag{view_.get()};
        const auto before = view_->pointOfView()->transform();
        drag.press({300, 200}, {}, Qt::RightButton);
        // The distance is the square root of 2² + 1², about 2.2. The camera must not have moved at
        // all, which the transform check below confirms.
        drag.move({302, 201}, {}, Qt::RightButton); // within 3 px: still a click
        drag.release({302, 201}, {}, Qt::RightButton);
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(view_->pointOfView()->transform() == before);
        // The popup has to be closed first, or the check after the right drag would find it still
        // visible from the click.
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu.isVisible());
        drag.press({300, 200}, {}, Qt::RightButton);
        // 40 points is well past the click distance, so this pans the camera and no menu may open.
        drag.move({340, 200}, {}, Qt::RightButton);
        drag.release({340, 200}, {}, Qt::RightButton);
        QVERIFY(!menu.isVisible());
        QVERIFY(!(view_->pointOfView()->transform() == before));
    }

    void hiresImageAsksForTwiceTheViewsSize() {
        // Notes the size asked for and returns an empty image, so the view needs neither a window
        // nor a renderer. The using declaration is needed because the override would otherwise
        // hide the overload without arguments. Both calls below must go through this virtual
        // method for the size to be noted.
        struct Recording : SelectionSceneView {
            QSize asked;
            using SelectionSceneView::image;
            QImage image(const QSize& size) override {
                asked = size;
                return {};
            }
        } view;
        view.resize(400, 300);
        view.hiresImage();
        QCOMPARE(view.asked, QSize(800, 600));
        view.image();
        QCOMPARE(view.asked, QSize(400, 300));
    }

    void snapshotsLeaveOutTheLiveViewsAidsAndPutThemBack() {
        const auto camera = view_->pointOfView()->camera();
        camera->wantsHDR = true;
        scene_->setWantsGrid(true);
        const platform::scene::Value sky(platform::foundation::Color::sRGB(0.2, 0.4, 0.9));
        // A solid background, so that transparent corners in the picture prove it was left out.
        scene_->background()->setContents(sky);
        // Screen-space tessellation gives way to fixed factors for the picture.
        const auto geometry = box_->geometry();
        platform::scene::GeometryTessellator adaptive;
        adaptive.isAdaptive = true;
        adaptive.isScreenSpace = true;
        geometry->setTessellator(adaptive);
        const QImage picture = view_->image(QSize(320, 200));
        QCOMPARE(picture.size(), QSize(320, 200));
        // The four outermost pixels; in a picture of 320 by 200 the last ones are at 319 and 199.
        for (const QPoint corner : {QPoint(0, 0), QPoint(319, 0), QPoint(0, 199), QPoint(319, 199)})
            QCOMPARE(picture.pixelColor(corner).alpha(), 0);
        QVERIFY(picture.pixelColor(160, 100).alpha() > 0); // the box
        QVERIFY(camera->wantsHDR);
        QVERIFY(scene_->gridIsVisible());
        QVERIFY(scene_->background()->contents() == sky);
        QVERIFY(geometry->tessellator()->isAdaptive && geometry->tessellator()->isScreenSpace);
        // The two flags come back as they were set above, but the factors used for the picture
        // stay on the tessellator.
        QCOMPARE(geometry->tessellator()->edgeTessellationFactor, 15.0);
        QCOMPARE(geometry->tessellator()->insideTessellationFactor, 15.0);
        // The box, the camera and the background belong to the shared scene, so they are cleared
        // for the tests that follow.
        geometry->setTessellator(std::nullopt);
        camera->wantsHDR = false;
        scene_->background()->setContents({});
    }

    // "accepted" is the answer to the drag entering, the counts are the notifications after the
    // drop, and "alert" is a message box. The two broken packages are accepted on entering and
    // turned down only at the drop, because their contents are judged there. Image data without a
    // file is accepted too, but posts neither notification.
    void drops_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("packages");
        QTest::addColumn<bool>("alert");
        QTest::newRow("one image file") << "image" << true << 1 << 0 << false;
        QTest::newRow("two image files") << "two images" << false << 0 << 0 << false;
        QTest::newRow("one text file") << "text" << false << 0 << 0 << false;
        QTest::newRow("image data without a file") << "data" << true << 0 << 0 << false;
        QTest::newRow("a package folder") << "package" << true << 0 << 1 << false;
        QTest::newRow("a package past the file limit") << "huge package" << true << 0 << 0 << true;
        QTest::newRow("a package folder without its configuration") << "empty package" << true << 0 << 0 << true;
        QTest::newRow("a plain file named as a package") << "fake package" << false << 0 << 0 << false;
        QTest::newRow("a remote image") << "remote" << false << 0 << 0 << false;
    }
    void drops() {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        QFETCH(int, images);
        QFETCH(int, packages);
        QFETCH(bool, alert);
        QTemporaryDir folder;
        // Makes the parent folders as well, so a name such as "Wood.pbrp/Configuration.json"
        // creates the package folder. The file is closed when the helper returns, so its bytes are
        // on disk before the drop.
        auto file = [&](const QString& name, const QByteArray& bytes = "x") {
            const QString path = folder.filePath(name);
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return path;
        };
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        auto png = [&](const QString& name) {
            const QString path = folder.filePath(name);
            picture.save(path, "PNG");
            return path;
        };
        QMimeData data;
        if (kind == "image") data.setUrls({QUrl::fromLocalFile(png("photo.png"))});
        if (kind == "two images") data.setUrls({QUrl::fromLocalFile(png("a.png")), QUrl::fromLocalFile(png("b.png"))});
        if (kind == "text") data.setUrls({QUrl::fromLocalFile(file("notes.txt", "hello"))});
        if (kind == "data") data.setImageData(picture);
        if (kind == "package") {
            file("Wood.pbrp/Configuration.json", "{}");
            data.setUrls({QUrl::fromLocalFile(folder.filePath("Wood.pbrp"))});
        }
        if (kind == "empty package") {
            file("Empty.pbrp/Image.jpg");
            data.setUrls({QUrl::fromLocalFile(folder.filePath("Empty.pbrp"))});
        }
        if (kind == "huge package") {
            // The bound is inclusive, which makes one file more than the limit: a limit of 3 would
            // give files 0 to 3, four in all.
            for (std::size_t i = 0; i <= SceneView::maximumPackageFiles; ++i)
                file(QStringLiteral("Big.pbrp/%1").arg(i));
            data.setUrls({QUrl::fromLocalFile(folder.filePath("Big.pbrp"))});
        }
        if (kind == "fake package") data.setUrls({QUrl::fromLocalFile(file("Fake.pbrp", "not a folder"))});
        if (kind == "remote") data.setUrls({QUrl(QStringLiteral("https://example.org/photo.png"))});

        int imageCount = 0, packageCount = 0;
        auto& center = NotificationCenter::defaultCenter();
        auto imageToken = center.addObserver(SceneView::imageDroppedNotification, view_->notificationObject(),
                                             [&](const platform::foundation::Notification& n) {
                                                 // A failed check here leaves only this handler, and
                                                 // the test goes on; the notification is then not
                                                 // counted, so the comparison of the counts fails as
                                                 // well.
                                                 QVERIFY(n.value<std::filesystem::path>(SceneView::urlKey));
                                                 ++imageCount;
                                             });
        auto packageToken = center.addObserver(SceneView::documentDroppedNotification, view_->notificationObject(),
                                               [&](const platform::foundation::Notification& n) {
                                                   const auto* wrapper = n.value<platform::foundation::FileWrapperPtr>(
                                                       SceneView::fileWrapperKey);
                                                   // Checks in order that the value is there, that the
                                                   // pointer is not null, and only then that it holds a
                                                   // folder.
                                                   QVERIFY(wrapper && *wrapper && (*wrapper)->isDirectory());
                                                   ++packageCount;
                                               });
        const QPoint where(200, 200);
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view_.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // Qt delivers a drop only where the drag was accepted, so a refused row stops after the
        // enter event and must leave both counts at zero.
        if (accepted) {
            QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view_.get(), &drop);
        }
        QCOMPARE(imageCount, images);
        QCOMPARE(packageCount, packages);
        QMessageBox* shown = nullptr;
        // The box is looked for among the top-level windows right after the drop. This relies on
        // the alert being shown without blocking: otherwise sending the drop event would not
        // return until somebody closed it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
        QCOMPARE(shown != nullptr, alert);
        if (shown) {
            QCOMPARE(shown->text(), SceneView::cannotImportTitle());
            // Closed so that the next row does not find this box and take it for its own.
            shown->close();
        }
    }

    // Calls the frame hook by hand with chosen times, so the limit of one report per 0.1 s can be
    // checked without waiting. The reports come at t and t + 0.11; the change at t + 0.15 is only
    // 0.04 s after the second, so it is held back.
    void pointOfViewReports() {
        int reports = 0;
        auto token = NotificationCenter::defaultCenter().addObserver(
            SceneView::updatePointOfViewNotification, view_->notificationObject(),
            [&](const platform::foundation::Notification&) { ++reports; });
        const NodePtr pov = view_->pointOfView();
        auto nudge = [&](double x) { pov->setPosition({x, 0.6, 3}); };
        // Off: nothing, however the camera moves; the exposure still reaches the camera.
        view_->setExposureOffset(2.5);
        nudge(0.1);
        view_->willRenderScene(10);
        QCOMPARE(reports, 0);
        QCOMPARE(pov->camera()->exposureOffset, 2.5);
        view_->setPromoteUpdates(true);
        // Taken from the view's own clock, since the last report comes from a frame the view draws
        // by itself, whose time has to fit with the ones passed here.
        const double t = view_->renderTime();
        nudge(0.2);
        view_->willRenderScene(t);
        QCOMPARE(reports, 1);
        view_->willRenderScene(t + 0.01); // no change: nothing
        nudge(0.3);
        view_->willRenderScene(t + 0.05); // within 0.1 s: held back
        QCOMPARE(reports, 1);
        view_->willRenderScene(t + 0.11); // the held change is reported once the interval is over
        QCOMPARE(reports, 2);
        // A change just after a report, then rest: the view draws again by itself to report it.
        nudge(0.4);
        view_->willRenderScene(t + 0.15);
        QCOMPARE(reports, 2);
        // Nothing here calls the hook any more; the wait runs the event loop, and the third report
        // has to come from the view's own redraw.
        QTRY_COMPARE(reports, 3);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included here, after the definition.
SURFKIT_UI_TEST_MAIN(SceneViewTests)
#include "SceneViewTests.moc"
