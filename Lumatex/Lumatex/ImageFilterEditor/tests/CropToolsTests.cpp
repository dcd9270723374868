// The loupe, the crop overlay and the magnifying image view driven by real mouse and key events: loupe sizes and
// keys, the doubled content inside the mask, corner drags with their one report, the keys that walk and nudge the
// corners, the loupe placement of a corner, and the image view's right-button loupe.
#include <QPainter>
#include <QtTest>

#include "Lumatex/Lumatex/ImageFilterEditor/CropView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyImageView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyViewController.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::foundation::UserDefaults;
using surfkit::ControlPoint;
using surfkit::Point2;

namespace {

// A host whose content is a pattern where each pixel's colour tells its position.
struct PatternHost : QWidget, MagnifyViewDelegate {
    // Largest side the loupe may take, handed out by loupeSize(); a test lowers it to make growing
    // stop early.
    double limit = 1000;
    // The host only counts the requests to hide, so a test can tell how often the loupe asked.
    int hides = 0;
    QImage pattern;
    PatternHost() {
        resize(400, 400);
        pattern = QImage(400, 400, QImage::Format_ARGB32_Premultiplied);
        // Red and green hold the position modulo 256 and blue tells the 256-pixel blocks apart:
        // (300, 10) becomes (44, 10, 100), distinct from (44, 10, 0) at x = 44.
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                pattern.setPixelColor(x, y, QColor(x % 256, y % 256, (x / 256) * 100 + (y / 256) * 10));
    }
    double loupeSize() const override { return limit; }
    QRectF loupeBounds() const override { return QRectF(0, 0, 400, 400); }
    // Drawn unscaled at the origin, so a host coordinate is a pattern pixel; any doubling seen in
    // the loupe comes from the painter it passes in.
    void drawLoupeContent(QPainter& painter, const QRectF&) override { painter.drawImage(0, 0, pattern); }
    void hideLoupe() override { ++hides; }
};

struct Reports : CropViewDelegate {
    int count = 0;
    std::vector<ControlPoint> last;
    void cropViewDidChange(CropView* sender) override {
        ++count;
        last = sender->curvePoints();
    }
};

// The crop rectangle is 200 x 100 points; corner 0 (top left) sits at (10, 10) in Qt coordinates.
struct CropFixture {
    // Declared before the overlay, which is created with it as parent; members are initialised in
    // this order, and the window deletes the overlay.
    QWidget window;
    CropView* crop = new CropView(&window);
    Reports reports;
    CropFixture() {
        window.resize(220, 120);
        crop->setGeometry(0, 0, 220, 120);
        crop->setCropDelegate(&reports);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus is asked for once the window is active, since hasFocus(), checked by the key test,
        // is true only in an active window.
        crop->setFocus();
    }
    // Builds the event by hand because QTest's mouse calls take whole-pixel positions, while the
    // snapping test needs fractions such as 12.4. sendEvent() returns after the overlay has
    // handled the event, so a check may follow at once.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, at, crop->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(crop, &event);
    }
    // An empty list makes a plain click: the release then falls where the press was. A move
    // carries no button of its own, only the held one, and the release no longer counts the left
    // button as held.
    void drag(QPointF from, QList<QPointF> through, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
        for (QPointF p : through)
            send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, through.isEmpty() ? from : through.back(), Qt::LeftButton, Qt::NoButton,
             modifiers);
    }
    // Normalised coordinates, y upwards; the index runs top left, top right, bottom right, bottom
    // left.
    Point2 corner(std::size_t i) const { return crop->curvePoints()[i].vector; }
};

bool near(Point2 a, Point2 b) {
    return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9;
}

} // namespace

class CropToolsTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function. The loupe stores its size in the user
    // defaults, and a value left there would change the 128 that later tests start from.
    void cleanup() { UserDefaults::standard().removeObject(MagnifyView::defaultSizeKey); }

    // Walks the side through 192, 240, 176, 128 and 192 with a limit of 240, checking that the
    // steps are stored as well as shown.
    void loupeSizeKeys() {
        PatternHost host;
        host.limit = 240;
        // Stored before the loupe is made, because make() takes its first size from here.
        UserDefaults::standard().setDouble(MagnifyView::defaultSizeKey, 192);
        MagnifyView* loupe = MagnifyView::make(&host, QPointF(200, 200), QPointF(), &host);
        QCOMPARE(loupe->size(), QSize(192, 192));
        host.show();
        loupe->show();
        const QPoint bottomLeft = loupe->geometry().bottomLeft();
        // A step is 64 points; 192 + 64 = 256 passes the limit, so the side becomes 240.
        QTest::keyClick(loupe, Qt::Key_BracketRight);
        QCOMPARE(loupe->size(), QSize(240, 240));
        QCOMPARE(loupe->geometry().bottomLeft(), bottomLeft); // the y-up origin stays
        QCOMPARE(UserDefaults::standard().doubleValue(MagnifyView::defaultSizeKey), 240.0);
        // Shrinks by a full step from the clipped size: 240 - 64 = 176. The next step would give
        // 112, below the smallest side, and stops at 128.
        QTest::keyClick(loupe, Qt::Key_Slash);
        QCOMPARE(loupe->size(), QSize(176, 176));
        QTest::keyClick(loupe, Qt::Key_Minus);
        QCOMPARE(loupe->size(), QSize(128, 128));
        QCOMPARE(UserDefaults::standard().doubleValue(MagnifyView::defaultSizeKey), 128.0);
        // A held key repeats no step.
        QTest::keyEvent(QTest::Release, loupe, Qt::Key_Plus, Qt::NoModifier);
        // A release with no press before it made the step from 128, so it is the release that the
        // loupe acts on.
        QCOMPARE(loupe->size(), QSize(192, 192));
        // The last argument marks the event as an auto-repeat, which must leave the size alone.
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Plus, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(loupe, &repeat);
        QCOMPARE(loupe->size(), QSize(192, 192));
        QCOMPARE(host.hides, 0);
        QTest::keyClick(loupe, Qt::Key_Escape);
        QCOMPARE(host.hides, 1);
    }

    void loupeShowsTheContentDoubledInsideTheMask() {
        PatternHost host;
        // No size is stored here, so the loupe has its default side of 128 and its centre at (64,
        // 64).
        MagnifyView* loupe = MagnifyView::make(&host, QPointF(150, 120), QPointF(), &host);
        QCOMPARE(loupe->size(), QSize(128, 128));
        const QImage content = loupe->renderContent();
        // Centre: the touch point; 20 pixels right of it in the loupe: 10 pixels right of it in the content.
        QCOMPARE(content.pixelColor(64, 64), host.pattern.pixelColor(150, 120));
        QCOMPARE(content.pixelColor(84, 64), host.pattern.pixelColor(160, 120));
        // Rows run downwards in both images: 20 rows above the centre are 10 rows above the touch
        // point, 120 - 10 = 110. A flipped loupe would show row 130.
        QCOMPARE(content.pixelColor(64, 44), host.pattern.pixelColor(150, 110));
        // The mask's lens is round: the corners stay clear.
        QCOMPARE(content.pixelColor(1, 1).alpha(), 0);
        QCOMPARE(content.pixelColor(126, 126).alpha(), 0);
    }

    // The distance between the pointer and the corner at the press is kept through the drag, so
    // only the pointer's travel moves the corner, not the 2.4 points by which the grab missed it.
    void halfPointDragSnapsToTheWholeImage() {
        CropFixture f;
        // Grabbed 2.4 points right of the corner; moved 0.2 points: within half a point of the whole image.
        f.drag(QPointF(12.4, 12), {QPointF(12.6, 12)});
        // The drag is reported even though the snap put the corner back where it started.
        QCOMPARE(f.reports.count, 1);
        QVERIFY(sameControlPoints(f.crop->curvePoints(), surfkit::Crop::defaultCrop()));
        // Further: the unsnapped value stays, still one report per drag.
        f.drag(QPointF(12.4, 12), {QPointF(13.6, 12), QPointF(15.6, 12)});
        QCOMPARE(f.reports.count, 2);
        // The travel is 15.6 - 12.4 = 3.2 points of the 200-point width; y stays 1 because the
        // pointer kept its height.
        QVERIFY(near(f.corner(0), {3.2 / 200, 1}));
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::optional<int>(0));
    }

    // A press and release without a move only changes the selection, so neither click here may
    // reach the delegate.
    void handleClickSelectsWithoutReport() {
        CropFixture f;
        f.drag(QPointF(210, 110), {}); // bottom right
        QCOMPARE(f.reports.count, 0);
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::optional<int>(2));
        // A click outside the quadrilateral clears the selection.
        f.crop->setCurvePoints({{"inputTopLeft", {0.2, 0.8}},
                                {"inputTopRight", {0.8, 0.8}},
                                {"inputBottomRight", {0.8, 0.2}},
                                {"inputBottomLeft", {0.2, 0.2}}});
        // With these corners the top left one is drawn at (50, 30), so (12, 12) is outside the
        // quadrilateral and far from its handles.
        f.drag(QPointF(12, 12), {});
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::nullopt);
        QCOMPARE(f.reports.count, 0);
    }

    void wholeDragStopsAtTheEdge() {
        CropFixture f;
        f.crop->setCurvePoints({{"inputTopLeft", {0.2, 0.8}},
                                {"inputTopRight", {0.8, 0.8}},
                                {"inputBottomRight", {0.8, 0.2}},
                                {"inputBottomLeft", {0.2, 0.2}}});
        // The press at (110, 60) is the middle of the quadrilateral, away from the handles, so all
        // four corners move. The pointer travels 110 points left, or 0.55, but the left side has
        // only 0.2 to go: the shift stops there, and the right side ends at 0.8 - 0.2 = 0.6.
        f.drag(QPointF(110, 60), {QPointF(80, 60), QPointF(0, 60)});
        QCOMPARE(f.reports.count, 1);
        QVERIFY(near(f.corner(0), {0, 0.8}));
        QVERIFY(near(f.corner(2), {0.6, 0.2}));
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::nullopt);
    }

    // Tab and Backtab go round the four corners in index order, wrapping at both ends, and
    // selecting is not reported. Arrow keys move the selected corner, or the whole crop when none
    // is selected.
    void keysWalkAndNudgeTheCorners() {
        CropFixture f;
        QTest::keyClick(f.crop, Qt::Key_Escape); // nothing selected: nothing happens
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::nullopt);
        QTest::keyClick(f.crop, Qt::Key_Tab);
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::optional<int>(0));
        QTest::keyClick(f.crop, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::optional<int>(3));
        QTest::keyClick(f.crop, Qt::Key_Tab);
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::optional<int>(0));
        QVERIFY(f.crop->hasFocus()); // Tab stayed with the overlay
        QCOMPARE(f.reports.count, 0);

        // With Alt an arrow key moves by 10 points, here 10 / 200 = 0.05 of the width.
        QTest::keyClick(f.crop, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(f.reports.count, 1);
        QVERIFY(near(f.corner(0), {10.0 / 200, 1}));
        QTest::keyClick(f.crop, Qt::Key_Escape);
        QCOMPARE(f.crop->lastTrackingPointIndex(), std::nullopt);

        // No selection: the whole moves; a move the edge blocks entirely is not reported.
        QTest::keyClick(f.crop, Qt::Key_Left);
        // The bottom left corner is still at x = 0, so the whole crop cannot go left, although the
        // top left one now stands at 0.05.
        QCOMPARE(f.reports.count, 1);
        // Corners set from code are not reported: the count stays at 1 until the key below.
        f.crop->setCurvePoints({{"inputTopLeft", {0.2, 0.8}},
                                {"inputTopRight", {0.8, 0.8}},
                                {"inputBottomRight", {0.8, 0.2}},
                                {"inputBottomLeft", {0.2, 0.2}}});
        QTest::keyClick(f.crop, Qt::Key_Up);
        QCOMPARE(f.reports.count, 2);
        // Without Alt the step is one point, 1 / 100 of the height, so 0.8 becomes 0.81.
        QVERIFY(near(f.corner(0), {0.2, 0.81}));
    }

    void loupeReleasePlacesAndReportsTheCorner() {
        CropFixture f;
        // Tab selects corner 0, the corner that the release of the right button then places.
        QTest::keyClick(f.crop, Qt::Key_Tab); // top left
        f.send(QEvent::MouseButtonPress, QPointF(5, 60), Qt::RightButton, Qt::RightButton);
        QVERIFY(f.crop->magnifyView());
        QVERIFY(f.crop->magnifyView()->isVisible());
        f.send(QEvent::MouseMove, QPointF(4, 50), Qt::NoButton, Qt::RightButton);
        QCOMPARE(f.crop->magnifyView()->touchPoint(), QPointF(4, 50));
        // The point (4, 50) is 6 points left of the crop rectangle, so x becomes -0.03; from the
        // bottom it is 120 - 50 = 70 points up, 60 above the margin, so y becomes 0.6.
        f.send(QEvent::MouseButtonRelease, QPointF(4, 50), Qt::RightButton, Qt::NoButton);
        // Put in the margin, unclamped, and reported so that the previews follow.
        QVERIFY(near(f.corner(0), {(4.0 - 10) / 200, (70.0 - 10) / 100}));
        QCOMPARE(f.reports.count, 1);
        QVERIFY(!f.crop->magnifyView());
    }

    void pointerMarkerFollowsThePreview() {
        CropFixture f;
        f.crop->pointerEntered(nullptr);
        f.crop->pointerMoved(nullptr, QPointF(0.5, 0.25));
        QWidget* marker = f.crop->pointerMarker();
        // The centre is compared as QRectF, since QRect's own centre is rounded to whole points.
        // The 120 is the overlay's height, turning 34.5 upwards into Qt's 85.5 downwards.
        QVERIFY(marker && marker->isVisible());
        // Centre (round(100) - 0.5 + 10, round(25) - 0.5 + 10) y-up.
        QCOMPARE(QRectF(marker->geometry()).center(), QPointF(109.5, 120 - 34.5));
        // Leaving hides the marker but keeps the widget, whose pointer is read once more below.
        f.crop->pointerExited(nullptr);
        QVERIFY(!marker->isVisible());
    }

    void imageViewLoupeOnTheRightButton() {
        QWidget window;
        window.resize(400, 300);
        auto* view = new MagnifyImageView(&window);
        view->setGeometry(0, 0, 400, 300);
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::red);
        view->setImage(image);
        window.show();
        QTest::mousePress(view, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(view->magnifyView());
        QCOMPARE(view->magnifyView()->size(), QSize(128, 128));
        QCOMPARE(view->cursor().shape(), Qt::CrossCursor);
        QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(!view->magnifyView());
        // While editing, the image view opens no loupe on the right button; the crop overlay has
        // one of its own.
        view->setIsEditing(true);
        QTest::mousePress(view, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(!view->magnifyView());
        // Three quarters of the view's height: 300 x 0.75.
        QCOMPARE(view->loupeSize(), 225.0);
    }

    // The map is 64 x 32 and the mask 16 x 8, so the size of the shown image tells which of the
    // two was chosen.
    void theDefaultChildShowsTheMaskOnlyWhenThereIsOne() {
        MagnifyViewController child;
        child.view();
        auto filter = surfkit::RoughnessFilter::make();
        child.setRepresentedObject(surfkit::ImageFilterPtr(filter));
        QImage map(64, 32, QImage::Format_RGB32);
        map.fill(Qt::green);
        // Asked for before the filter has a mask: the child must fall back to the backing image
        // instead of showing nothing.
        child.setShowMask(true);
        child.setBackingImage(map);
        QCOMPARE(child.magnifyImageView()->image(), map); // no mask painted yet
        filter->setImageFilterMask(surfkit::testing::paintedMask(16, 8));
        // The mask was set on the filter, not on the child, so the child is told to choose its
        // image again.
        child.updateImage();
        QCOMPARE(child.magnifyImageView()->image().size(), QSize(16, 8));
        child.setShowMask(false);
        child.updateImage();
        QCOMPARE(child.magnifyImageView()->image(), map);
        QCOMPARE(child.imageView(), child.magnifyImageView());
    }
};

SURFKIT_UI_TEST_MAIN(CropToolsTests)
#include "CropToolsTests.moc"
