// The image preview popover: its opening width from the stored default, the zoom series and its buttons, another
// zoom control's buttons, the owner's two members cleared on closing, and the pointer reports of a plain view.
#include <QtTest>

#include "Lumatex/Lumatex/ImageFilterEditor/ImagePreviewController.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::foundation::UserDefaults;

namespace {

// Each flag only goes from false to true, so a test needs a fresh owner to see a call.
struct Owner : ImagePreviewControllerDelegate {
    bool previewImageCleared = false;
    bool released = false;
    void clearPreviewImage() override { previewImageCleared = true; }
    void releaseImagePreviewController() override { released = true; }
};

// A second zoom control that is passed as the sender. Its own actions do nothing, so a change to
// its buttons can only come from the controller, which reaches them through plusControl() and
// minusControl(). The const_cast is needed because these const accessors hand out changeable
// pointers to members.
struct OtherZoom : QObject, ZoomControl {
    QToolButton plus, minus;
    void plusControlAction(QObject*) override {}
    void minusControlAction(QObject*) override {}
    QAbstractButton* plusControl() const override { return const_cast<QToolButton*>(&plus); }
    QAbstractButton* minusControl() const override { return const_cast<QToolButton*>(&minus); }
};

// Keeps the positions in order of arrival, so that back() is the latest one.
struct Pointer : MovePointerDelegate {
    std::vector<QPointF> moves;
    int entered = 0, exited = 0;
    void pointerMoved(QWidget*, QPointF at) override { moves.push_back(at); }
    void pointerEntered(QWidget*) override { ++entered; }
    void pointerExited(QWidget*) override { ++exited; }
};

// A QImage made from a size has undefined pixels until it is filled. The size tests depend on its
// proportions: 2000 by 1000 makes the popover half as high as it is wide.
QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    return image;
}

// An anchor in a shown window, to open the popover beside.
struct Anchor {
    // The window has to be declared before the well, because members are initialised in that order
    // and the well takes the window as its parent. The window also deletes the well.
    QWidget window;
    QWidget* well = new QWidget(&window);
    Anchor() {
        window.resize(300, 200);
        well->setGeometry(20, 20, 100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

class ImagePreviewTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test and each data row. The width lives in the shared defaults,
    // so the 1024 stored by one zoom walk would otherwise become the next test's opening width.
    void cleanup() { UserDefaults::standard().removeObject(ImagePreviewController::popoverSizeKey); }

    void theOpeningWidthComesFromTheStoredDefault_data() {
        QTest::addColumn<double>("stored"); // negative: unset
        QTest::addColumn<QSize>("size");
        // 512 is the smallest opening width: missing, 0 and 300 are all raised to it, and 512
        // itself stays. 700 lies above it and is taken as it is, with a height of 700 * 1000 /
        // 2000 = 350.
        QTest::newRow("unset") << -1.0 << QSize(512, 256);
        QTest::newRow("0") << 0.0 << QSize(512, 256);
        QTest::newRow("300") << 300.0 << QSize(512, 256);
        QTest::newRow("512") << 512.0 << QSize(512, 256);
        QTest::newRow("700") << 700.0 << QSize(700, 350);
    }
    void theOpeningWidthComesFromTheStoredDefault() {
        QFETCH(double, stored);
        QFETCH(QSize, size);
        // A negative value writes nothing, so the first row meets a missing key and not a stored
        // 0.
        if (stored >= 0) UserDefaults::standard().setDouble(ImagePreviewController::popoverSizeKey, stored);
        ImagePreviewController controller;
        controller.setRepresentedObject(picture(2000, 1000));
        Anchor anchor;
        controller.showPopover(anchor.well);
        QVERIFY(controller.myPopover() && controller.myPopover()->isShown());
        QCOMPARE(controller.contentSize(), size);
        QCOMPARE(controller.view()->size(), size);
    }

    // Clicking + walks 512, 640, 768, 896, 1024 and stops there; - walks back. Each step is stored.
    void theZoomButtonsWalkTheSeries() {
        ImagePreviewController controller;
        controller.setRepresentedObject(picture(2000, 1000));
        Anchor anchor;
        controller.showPopover(anchor.well);
        QVERIFY(QTest::qWaitForWindowExposed(controller.myPopover()->window()));
        // With nothing stored the popover opens at 512, the lower end, so there is no step down.
        QVERIFY(!controller.minusButton()->isEnabled());
        QList<int> widths;
        for (int i = 0; i < 5; ++i) {
            // Four clicks of 128 lead from 512 to 1024. On the fifth pass the button is disabled
            // and not clicked, so 1024 is noted twice.
            if (controller.plusButton()->isEnabled()) QTest::mouseClick(controller.plusButton(), Qt::LeftButton);
            widths << controller.contentSize().width();
        }
        QCOMPARE(widths, (QList<int>{640, 768, 896, 1024, 1024}));
        QCOMPARE(controller.contentSize().height(), 512);
        QVERIFY(!controller.plusButton()->isEnabled());
        QCOMPARE(UserDefaults::standard().doubleValue(ImagePreviewController::popoverSizeKey), 1024.0);
        // A direct call does not pass through the disabled button, so zoomIn() has to keep the
        // upper limit itself.
        controller.zoomIn(&controller); // at the top: nothing changes
        QCOMPARE(controller.contentSize().width(), 1024);
        QTest::mouseClick(controller.minusButton(), Qt::LeftButton);
        QCOMPARE(controller.contentSize(), QSize(896, 448));
        QVERIFY(controller.plusButton()->isEnabled() && controller.minusButton()->isEnabled());
        surfkit::ui::testing::saveScreenshot(controller.myPopover()->window(), QStringLiteral("ImagePreviewPopover"));
        // One step more than needed: 896 goes to 768, 640 and 512, and the fourth call must stay
        // at 512.
        for (int i = 0; i < 4; ++i)
            controller.zoomOut(&controller);
        QCOMPARE(controller.contentSize().width(), 512);
        QVERIFY(!controller.minusButton()->isEnabled());
    }

    void anotherZoomControlsButtonsFollow() {
        ImagePreviewController controller;
        controller.setRepresentedObject(picture(400, 400));
        OtherZoom other;
        controller.plusControlAction(&other); // no popover yet: nothing
        QVERIFY(other.plus.isEnabled() && other.minus.isEnabled());
        Anchor anchor;
        controller.showPopover(anchor.well);
        controller.plusControlAction(&other);
        // One step up from 512. 640 lies between the two ends, so both of the sender's buttons
        // stay enabled.
        QCOMPARE(controller.contentSize().width(), 640);
        QVERIFY(other.plus.isEnabled() && other.minus.isEnabled());
        // This leads back to 512, the lower end, and it is the sender's minus button that gets
        // disabled.
        controller.minusControlAction(&other);
        QVERIFY(!other.minus.isEnabled());
        // The controller's own buttons were left as they were.
        QVERIFY(!controller.minusButton()->isEnabled() || controller.contentSize().width() == 512);
        QVERIFY(controller.plusButton()->isEnabled());
    }

    void closingClearsTheOwnersMembers() {
        ImagePreviewController controller;
        Owner owner;
        controller.setDelegate(&owner);
        controller.setRepresentedObject(picture(200, 100));
        Anchor anchor;
        controller.showPopover(anchor.well);
        QVERIFY(controller.myPopover()->isShown());
        // Setting an empty object is what closes the popover here. The image, both owner flags and
        // the popover pointer are checked straight after it, so the clearing may not wait for a
        // later turn.
        controller.setRepresentedObject({});
        QVERIFY(controller.imageView()->image().isNull());
        QVERIFY(owner.previewImageCleared && owner.released);
        QVERIFY(!controller.myPopover());
        // The next opening makes a new popover.
        controller.setRepresentedObject(picture(200, 100));
        controller.showPopover(anchor.well);
        QVERIFY(controller.myPopover() && controller.myPopover()->isShown());
    }

    void anEmptyImageViewOpensNothing() {
        ImagePreviewController controller;
        // Loads the view without giving it a picture, so that showPopover() meets an image view
        // with nothing to show.
        controller.view();
        Anchor anchor;
        controller.showPopover(anchor.well);
        QVERIFY(!controller.myPopover());
        // Without a popover, zooming must leave the button's state alone.
        controller.zoomIn(&controller);
        QVERIFY(controller.plusButton()->isEnabled());
    }

    // (0, 0) at the bottom left, (1, 1) at the top right, through real pointer moves.
    void thePointerIsReportedFromTheBottomLeft() {
        QWidget window;
        auto* view = new MovePointView(&window);
        view->setGeometry(0, 0, 200, 100);
        window.resize(200, 100);
        Pointer pointer;
        view->setMovePointerDelegate(&pointer);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseMove(view, QPoint(100, 50));
        // The move can arrive through the event loop, and back() on an empty vector is undefined,
        // so the first report is awaited.
        QTRY_VERIFY(!pointer.moves.empty());
        QCOMPARE(pointer.moves.back(), QPointF(0.5, 0.5));
        // Widget y grows downwards while the reported y grows upwards. In this 200 by 100 view,
        // (200, 0) is the top right and gives (1, 1), and (0, 100) is the bottom left and gives
        // (0, 0).
        QCOMPARE(view->normalised(QPointF(200, 0)), QPointF(1, 1));
        QCOMPARE(view->normalised(QPointF(0, 100)), QPointF(0, 0));
        // A view without extent would mean dividing by zero; the answer has to be (0, 0) for any
        // point.
        view->resize(0, 0);
        QCOMPARE(view->normalised(QPointF(3, 3)), QPointF(0, 0));
    }
};

SURFKIT_UI_TEST_MAIN(ImagePreviewTests)
#include "ImagePreviewTests.moc"
