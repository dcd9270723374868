// The mask painting canvas driven by real mouse and tablet events on an 800 x 600 mask shown 400 points wide: which
// brush paints in each mode, map and modifier, the cursor and loupe sizes, the radius drag, the throttled change
// reports, cancel and apply, and the pen.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QtTest>
#include <memory>

#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::foundation::NotificationCenter;
using Type = BrushData::BrushType;

// addColumn and QFETCH carry the mode through Qt's meta-type system, so the type is declared at
// global scope before the test class uses it.
Q_DECLARE_METATYPE(CanvasDrawMode)

namespace {

// Goes through the data table as an int and is cast back in the test, so this local type needs no
// meta-type declaration.
enum class Map { roughness, coatRoughness, metallic };

// Makes a filter of the given kind whose mask is one even grey. The default 60 differs from the
// 255, 0 and 128 that the brushes leave, so an untouched byte cannot be mistaken for a painted
// one.
std::shared_ptr<surfkit::ImageFilter> maskedFilter(Map map, bool alternate, int grey = 60) {
    std::shared_ptr<surfkit::ImageFilter> filter;
    switch (map) {
    case Map::roughness:
        filter = surfkit::RoughnessFilter::make();
        break;
    case Map::coatRoughness:
        filter = surfkit::CoatRoughnessFilter::make();
        break;
    case Map::metallic:
        filter = surfkit::MetallicFilter::make();
        break;
    }
    filter->setUseAlternateFilter(alternate);
    // The canvas takes grey as a fraction: byte 60 goes in as 60 / 255, about 0.235, and the tests
    // read it back as 60.
    auto bitmap = platform::imaging::grayscaleCanvas({800, 600}, grey / 255.0);
    filter->setImageFilterMask(
        std::make_shared<surfkit::ImageFilterMask>(bitmap, std::nullopt, platform::imaging::ColorModel::grey));
    return filter;
}

void sendMouse(QWidget* view, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
    // Qt gives the buttons held after the event and, apart from that, the one that caused it. A
    // release therefore holds none, and a move has the left button held but no causing button.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
    // sendEvent delivers before it returns, so the event may live on the stack and a test can look
    // at the mask straight after.
    QApplication::sendEvent(view, &event);
}

// The path needs at least one point; with exactly one, the stroke is a press and a release in the
// same place, a single dab.
void mouseStroke(QWidget* view, const QList<QPointF>& path, Qt::KeyboardModifiers modifiers = {}) {
    sendMouse(view, QEvent::MouseButtonPress, path.first(), modifiers);
    for (int i = 1; i < path.size(); ++i)
        sendMouse(view, QEvent::MouseMove, path[i], modifiers);
    sendMouse(view, QEvent::MouseButtonRelease, path.last(), modifiers);
}

// An event refers to its device by pointer, so the devices are kept for the whole run, one for
// each pointer type and each with its own id.
const QPointingDevice* tabletDevice(QPointingDevice::PointerType pointer) {
    static std::map<int, std::unique_ptr<QPointingDevice>> devices;
    auto& device = devices[int(pointer)];
    if (!device)
        device = std::make_unique<QPointingDevice>(
            QStringLiteral("pen"), 100 + int(pointer), QInputDevice::DeviceType::Stylus, pointer,
            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    return device.get();
}

void tabletStroke(QWidget* view, const QList<QPointF>& path, QPointingDevice::PointerType pointer) {
    // Runs one step more than there are points, to release where the last point was. Two points
    // give a press at the first, a move to the second and a release at the second, the same
    // sequence as mouseStroke.
    for (int i = 0; i < path.size() + 1; ++i) {
        const bool last = i == path.size();
        const QPointF at = last ? path.last() : path[i];
        const QEvent::Type type = i == 0 ? QEvent::TabletPress : last ? QEvent::TabletRelease : QEvent::TabletMove;
        QTabletEvent event(type, tabletDevice(pointer), at, view->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, {},
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           last ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(view, &event);
        // QVERIFY returns from this helper only: the test is marked as failed, but its caller goes
        // on.
        QVERIFY(event.isAccepted());
    }
}

// The mask byte under a widget point (two mask pixels per point).
int maskAt(const MaskCanvasView& view, QPointF at) {
    // Point (100, 100) reads pixel (200, 200). Both count y downward, so nothing is flipped.
    return qGray(view.canvas()->bitmapContext()->pixel(int(at.x() * 2), int(at.y() * 2)));
}

} // namespace

class MaskCanvasViewTests : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;
    int file_ = 0;
    // The view is handed plain pointers to the model and the defaults. Members are destroyed in
    // reverse order, so this order lets the view go first.
    std::unique_ptr<platform::foundation::UserDefaults> defaults_;
    std::unique_ptr<BrushModel> model_;
    std::unique_ptr<MaskCanvasView> view_;
    int changes_ = 0;
    platform::foundation::ObserverToken observer_;
    // The mask as it stood at the latest report, to tell what an observer could have seen then
    // from what was painted afterwards.
    QImage atLastChange_;

    // Replaces the current view, so a reference from an earlier call dangles afterwards. The
    // filter is set after prepareEditing.
    MaskCanvasView& makeView(std::shared_ptr<surfkit::ImageFilter> filter = maskedFilter(Map::metallic, false)) {
        view_ = std::make_unique<MaskCanvasView>(nullptr, model_.get(), defaults_.get());
        view_->resize(400, 300);
        view_->show();
        view_->prepareEditing({800, 600});
        view_->setRepresentedObject(std::move(filter));
        // Counting starts after the set-up, so reports made while the filter was being set are
        // left out.
        changes_ = 0;
        // The sender is told by its address, so the view is passed as its CanvasView base.
        observer_ = NotificationCenter::defaultCenter().addObserver(
            CanvasChangedNotification, static_cast<CanvasView*>(view_.get()),
            [this](const platform::foundation::Notification&) {
                ++changes_;
                atLastChange_ = *view_->canvas()->bitmapContext();
            });
        return *view_;
    }

private slots:
    // Runs before each test and each data row; the counter in the file name gives each its own
    // defaults, so a radius saved by one cannot reach the next.
    void init() {
        defaults_ = std::make_unique<platform::foundation::UserDefaults>(
            (folder_.path() + QStringLiteral("/d%1.json").arg(++file_)).toStdString());
        // Set before makeView creates the view, which is to work with this interval.
        defaults_->setDouble(MaskCanvasView::updateTimerKey, 0.05);
        model_ = std::make_unique<BrushModel>(*defaults_);
    }
    void cleanup() {
        // Removed before the view goes, so nothing posted during its destruction reaches the
        // lambda.
        observer_.remove();
        view_.reset();
    }

    // Dodge paints white on metallic and black on both roughness maps; the alternate filter and
    // Alt each turn that round. Burn on metallic is black with or without Alt, and Ctrl brings the
    // eraser in either mode.
    void brushForModeModifiersAndMap_data() {
        QTest::addColumn<CanvasDrawMode>("mode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("map");
        QTest::addColumn<bool>("alternate");
        QTest::addColumn<int>("painted"); // 255 white, 0 black, 128 the eraser's grey (the mask starts at 60)
        const int none = 0, ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
        const auto dodge = CanvasDrawMode::dodge, burn = CanvasDrawMode::burn, erase = CanvasDrawMode::erase;
        QTest::newRow("dodge metallic") << dodge << none << int(Map::metallic) << false << 255;
        QTest::newRow("dodge metallic alternate") << dodge << none << int(Map::metallic) << true << 0;
        QTest::newRow("dodge roughness") << dodge << none << int(Map::roughness) << false << 0;
        QTest::newRow("dodge roughness alternate") << dodge << none << int(Map::roughness) << true << 255;
        QTest::newRow("dodge coat roughness") << dodge << none << int(Map::coatRoughness) << false << 0;
        QTest::newRow("dodge+alt metallic") << dodge << alt << int(Map::metallic) << false << 0;
        QTest::newRow("dodge+alt roughness") << dodge << alt << int(Map::roughness) << false << 255;
        QTest::newRow("dodge+ctrl roughness") << dodge << ctrl << int(Map::roughness) << false << 128;
        QTest::newRow("burn metallic") << burn << none << int(Map::metallic) << false << 0;
        QTest::newRow("burn+alt metallic") << burn << alt << int(Map::metallic) << false << 0;
        QTest::newRow("burn+ctrl metallic") << burn << ctrl << int(Map::metallic) << false << 128;
        QTest::newRow("erase metallic") << erase << none << int(Map::metallic) << false << 128;
        QTest::newRow("erase+alt metallic") << erase << alt << int(Map::metallic) << false << 128;
    }
    void brushForModeModifiersAndMap() {
        QFETCH(CanvasDrawMode, mode);
        QFETCH(int, modifiers);
        QFETCH(int, map);
        QFETCH(bool, alternate);
        QFETCH(int, painted);
        auto& view = makeView(maskedFilter(static_cast<Map>(map), alternate));
        // Checked before painting, so that the 60 at the end means untouched.
        QCOMPARE(maskAt(view, {100, 100}), 60);
        view.setCurrentDrawMode(mode);
        mouseStroke(&view, {{100, 100}}, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(maskAt(view, {100, 100}), painted);
        // This point is 50 points, or 100 mask pixels, from the dab and must keep its starting
        // grey.
        QCOMPARE(maskAt(view, {150, 100}), 60);
    }

    // 800 mask pixels over 400 points make a scale of 2. A brush of radius 20 is 40 mask pixels
    // wide, so its cursor is 40 / 2 = 20 points wide with the hot spot in the middle. The help
    // goes with the first stroke.
    void cursorAndLoupeFollowTheScale() {
        auto& view = makeView();
        QCOMPARE(view.canvas()->scale(), 2.0);
        QCOMPARE(view.cursorSide(), 20.0);
        QCOMPARE(view.brushCursor().pixmap().width(), 20);
        QCOMPARE(view.brushCursor().hotSpot(), QPoint(10, 10));
        QCOMPARE(view.loupeSize(), 300);
        QVERIFY(view.showHelp());
        mouseStroke(&view, {{10, 10}});
        QVERIFY(!view.showHelp());
    }

    // Ctrl+Alt dragged from x 100 sets the radius to the pointer's distance from 80 (100 less the radius 20),
    // kept within 8 ... 500; linked, the other brushes follow at once.
    void radiusDrag_data() {
        QTest::addColumn<double>("toX");
        QTest::addColumn<float>("radius");
        QTest::newRow("to 130") << 130.0 << 50.0f;
        // The difference is signed: -300 - 80 = -380 is held at 8 and does not turn into a radius
        // of 380. On the right, 5000 - 80 = 4920 is held at 500.
        QTest::newRow("far left") << -300.0 << 8.0f;
        QTest::newRow("far right") << 5000.0 << 500.0f;
    }
    void radiusDrag() {
        QFETCH(double, toX);
        QFETCH(float, radius);
        auto& view = makeView();
        int brushChanges = 0;
        const void* posted = nullptr;
        // Listens to every sender, so the count of one below also shows that the linked brushes
        // post nothing of their own. The token is declared after the locals its lambda refers to
        // and so is destroyed before them.
        auto token = NotificationCenter::defaultCenter().addObserver(
            BrushChangedNotification, nullptr, [&](const platform::foundation::Notification& notification) {
                ++brushChanges;
                posted = notification.object;
            });
        const auto keys = Qt::ControlModifier | Qt::AltModifier;
        const QImage before = *view.canvas()->bitmapContext();
        sendMouse(&view, QEvent::MouseButtonPress, {100, 100}, keys);
        sendMouse(&view, QEvent::MouseMove, {toX, 100}, keys);
        // Text and label are checked between move and release, while the drag is still going on.
        QCOMPARE(view.radiusText(), QStringLiteral("Radius: %1").arg(radius));
        QVERIFY(view.findChild<QLabel*>(QStringLiteral("radiusInfo"))->isVisible());
        sendMouse(&view, QEvent::MouseButtonRelease, {toX, 100}, keys);
        QCOMPARE(view.whiteBrush()->brushData.radius, radius);
        QCOMPARE(view.blackBrush()->brushData.radius, radius);
        QCOMPARE(view.eraser()->brushData.radius, radius);
        QCOMPARE(model_->brushStore.brush(Type::burn).radius, radius); // stored and linked
        // The view's eraser has followed the drag, but the erase radius in the store is not linked
        // and reads 100.
        QCOMPARE(model_->brushStore.brush(Type::erase).radius, 100.0f);
        // A second model made from the same defaults sees just what was written to them.
        QCOMPARE(BrushModel(*defaults_).brushStore.brush(Type::dodge).radius, radius); // saved
        QCOMPARE(brushChanges, 1);
        QCOMPARE(posted, static_cast<const void*>(static_cast<Brush*>(view.whiteBrush())));
        QCOMPARE(*view.canvas()->bitmapContext(), before); // nothing painted
        QCOMPARE(changes_, 0);
        QCOMPARE(view.cursorSide(), double(radius)); // 2r / 2
    }

    // The first stamp is reported at once, then at most once an interval (0.05 s), and once after the last
    // change; a drag to the same point paints and reports nothing.
    void changeReportsAreThrottled() {
        auto& view = makeView();
        sendMouse(&view, QEvent::MouseButtonPress, {100, 100});
        QCOMPARE(changes_, 1);
        // These 19 moves run without the event loop, so a report waiting for a timer cannot arrive
        // among them.
        for (int x = 101; x < 120; ++x)
            sendMouse(&view, QEvent::MouseMove, {double(x), 100});
        QCOMPARE(changes_, 1);
        // Waiting here runs the event loop; the 19 moves come out as one report.
        QTRY_COMPARE_WITH_TIMEOUT(changes_, 2, 1000);
        const QImage painted = *view.canvas()->bitmapContext();
        QCOMPARE(maskAt(view, {119, 100}), 255);
        sendMouse(&view, QEvent::MouseMove, {119, 100});
        QCOMPARE(*view.canvas()->bitmapContext(), painted);
        // Four intervals of 0.05 s, long enough for a late report to show up.
        QTest::qWait(200);
        QCOMPARE(changes_, 2);
        sendMouse(&view, QEvent::MouseButtonRelease, {119, 100});
        QCOMPARE(changes_, 2);
    }

    void cancelRestoresTheMaskAndReports() {
        auto& view = makeView();
        mouseStroke(&view, {{100, 100}, {140, 100}});
        // A brush of radius 20 reaches 10 points, to x 110 from the first point and from x 130 at
        // the second. So x 120 is painted only because stamps are laid between the two.
        QCOMPARE(maskAt(view, {120, 100}), 255);
        const int before = changes_;
        QVERIFY(view.shouldCancel());
        // Exactly one more report, made before shouldCancel returns and showing the restored mask.
        QCOMPARE(changes_, before + 1);
        QCOMPARE(maskAt(view, {120, 100}), 60);
        QCOMPARE(atLastChange_, *view.canvas()->bitmapContext());
    }

    // Ending the edit at once after a stroke reports the stroke's last stamps, still waiting for the timer.
    void applyRightAfterAStrokeKeepsIt() {
        auto& view = makeView();
        mouseStroke(&view, {{100, 100}, {130, 100}, {160, 100}});
        QCOMPARE(changes_, 1);
        // Pixel (320, 200) is the stroke's end at point (160, 100). The only report so far came
        // with the press at x 100, so it still shows the starting grey there.
        QCOMPARE(qGray(atLastChange_.pixel(320, 200)), 60);
        // Must report before it lets the canvas go, since the observer reads the mask from the
        // canvas.
        view.endEditing();
        QCOMPARE(changes_, 2);
        QCOMPARE(qGray(atLastChange_.pixel(320, 200)), 255);
        QVERIFY(!view.canvas());
    }

    // The pen paints what the mouse paints along the same (sub-pixel) path; its eraser end erases.
    void tabletPaintsLikeTheMouse() {
        // The fractions would bring out a difference if one of the two devices rounded its
        // positions.
        const QList<QPointF> path = {{50.25, 80.5}, {61.75, 84.25}, {90.5, 99.75}, {120.25, 100.5}};
        auto& mouseView = makeView();
        mouseStroke(&mouseView, path);
        // Copied now, because the next makeView destroys this view.
        const QImage byMouse = *mouseView.canvas()->bitmapContext();
        auto& penView = makeView();
        tabletStroke(&penView, path, QPointingDevice::PointerType::Pen);
        QCOMPARE(*penView.canvas()->bitmapContext(), byMouse);
        // Well below the pen's path, so the eraser works on the starting grey and not on painted
        // white.
        tabletStroke(&penView, {{200, 200}, {220, 200}}, QPointingDevice::PointerType::Eraser);
        QCOMPARE(maskAt(penView, {210, 200}), 128);
        QCOMPARE(maskAt(penView, {300, 200}), 60);
    }

    // The view's top is the mask's top.
    void strokeNearTheTopPaintsTheTopRows() {
        auto& view = makeView();
        // Point y 1 is mask row 2, and a radius of 20 reaches row 0. With the mask upside down the
        // bottom row would turn white instead.
        mouseStroke(&view, {{200, 1}});
        const QImage& mask = *view.canvas()->bitmapContext();
        QCOMPARE(qGray(mask.pixel(400, 0)), 255);
        QCOMPARE(qGray(mask.pixel(400, 599)), 60);
    }

    // Without prepareEditing there is no canvas: a stroke creates none, the loupe size is 1024,
    // and cancelling is still allowed.
    void withoutPreparationEventsAreIgnored() {
        MaskCanvasView view(nullptr, model_.get(), defaults_.get());
        view.resize(400, 300);
        mouseStroke(&view, {{10, 10}, {30, 30}});
        QVERIFY(!view.canvas());
        QCOMPARE(view.loupeSize(), 1024);
        QVERIFY(view.shouldCancel());
    }
};

SURFKIT_UI_TEST_MAIN(MaskCanvasViewTests)
#include "MaskCanvasViewTests.moc"
