// The camera settings popover driven through its fields and buttons: typed angles turn the node, the steppers act on
// the lens fields only, Reset restores the opening state and the default lens, lens values that are not positive are
// refused, and the popover stays until Done, which reports once.
#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <cmath>
#include <numbers>

#include "Lumatex/Lumatex/SceneView/CameraController.h"
#include "Lumatex/Lumatex/SceneView/CameraViewController.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using lumatex::CameraViewController;
using platform::scene::Node;
using platform::scene::NodePtr;
using platform::scene::Transform;
using platform::scene::Vector3;
using Field = CameraViewController::Field;

// Works the popover as a user would, with key and mouse events on its fields and buttons, and
// reads the outcome from the node, its lens and the field texts. init opens it on a node at (1, 2,
// 5) with a 50 mm lens on a 36 mm sensor, and the tests start from that state. Lens edits are
// checked at once, whereas turns of the node and refreshed texts are polled for, as they may need
// the event loop to run. The declaration here lets the field enum serve as a column of the data
// tables.
Q_DECLARE_METATYPE(CameraViewController::Field)

namespace {

// Counting, instead of a flag, lets a test tell a single report from a repeated one.
struct CountingDelegate : lumatex::CameraViewControllerDelegate {
    int reports = 0;
    void cameraControllerDidChange(CameraViewController*) override { ++reports; }
};

// The tolerance is absolute. A NaN on either side compares false, so it fails the check.
bool near(double a, double b) {
    return std::abs(a - b) < 1e-6;
}

// Compares all sixteen elements with the tolerance, because angles pass through sines and cosines
// and would rarely match bit for bit.
bool near(const Transform& a, const Transform& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!near(a.at(r, c), b.at(r, c))) return false;
    return true;
}

} // namespace

class CameraViewControllerTests : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window_;
    // Owned by window_ as its child widget, so it must not be used once the window is gone.
    QWidget* anchor_ = nullptr;
    std::unique_ptr<CameraViewController> controller_;
    CountingDelegate delegate_;
    NodePtr node_;
    // The transform the popover was opened with in init, which Reset has to bring back.
    Transform opened_;

    // Needs a node with a camera; it must not be called after a test has taken the camera away.
    platform::scene::Camera& camera() const { return *node_->camera(); }
    QLineEdit* field(Field f) const { return controller_->textField(f); }
    // Types the text into the field as the user does, ending with Return.
    void type(Field f, const QString& text) {
        QLineEdit* edit = field(f);
        edit->setFocus();
        edit->selectAll();
        // Clears the selected text explicitly: for an empty text keyClicks sends nothing, and the
        // old value would otherwise stay and be committed.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Takes the click position from the cell's own image rectangle, so it hits the stepper
    // whatever the field's width.
    void clickPlus(Field f) {
        QLineEdit* edit = field(f);
        const QRectF frame(edit->rect());
        QTest::mouseClick(edit, Qt::LeftButton, {},
                          surfkit::ui::PlusMinusTextFieldCell::plusImageRect(frame).center().toPoint());
    }
    void clickMinus(Field f) {
        QLineEdit* edit = field(f);
        const QRectF frame(edit->rect());
        QTest::mouseClick(edit, Qt::LeftButton, {},
                          surfkit::ui::PlusMinusTextFieldCell::minusImageRect(frame).center().toPoint());
    }
    void open(const NodePtr& node) {
        controller_->setDelegate(&delegate_);
        controller_->setPointOfView(node);
        // Without a node there is no opening transform either, which leaves Reset nothing to
        // restore.
        controller_->setInitialTransform(node ? std::optional(node->transform()) : std::nullopt);
        controller_->show(anchor_);
        QCoreApplication::processEvents();
        // A second round gives work queued during the first a chance to run before the test looks
        // at the fields.
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        window_ = std::make_unique<QWidget>();
        window_->resize(600, 400);
        anchor_ = new QWidget(window_.get());
        anchor_->setGeometry(0, 0, 600, 300);
        window_->show();
        // Resets the count in place; the object keeps its address, so the pointer handed to each
        // controller stays valid.
        delegate_ = {};
        controller_ = std::make_unique<CameraViewController>();
        node_ = Node::make(std::string("camera"));
        auto lens = std::make_shared<platform::scene::Camera>();
        lens->sensorHeight = 36;
        surfkit::setFocalLength(*lens, 50);
        node_->setCamera(lens);
        // Three different coordinates, so that a field showing the wrong axis is noticed.
        opened_ = Transform::translation(1, 2, 5);
        node_->setTransform(opened_);
        open(node_);
    }
    void cleanup() {
        // The controller goes first, while its anchor and its node still exist; the window then
        // takes the anchor with it.
        controller_.reset();
        window_.reset();
        node_.reset();
    }

    void theFieldsShowTheNodeAndItsLens() {
        QVERIFY(controller_->popover() && controller_->popover()->isShown());
        QCOMPARE(field(Field::x)->text(), QStringLiteral("1"));
        QCOMPARE(field(Field::y)->text(), QStringLiteral("2"));
        QCOMPARE(field(Field::z)->text(), QStringLiteral("5"));
        QCOMPARE(field(Field::yEuler)->text(), QStringLiteral("0"));
        QCOMPARE(field(Field::xScale)->text(), QStringLiteral("1"));
        QCOMPARE(field(Field::focalLength)->text(), QStringLiteral("50"));
        QCOMPARE(field(Field::sensorHeight)->text(), QStringLiteral("36"));
        // The field shows no more than four decimals, so the camera's value is rounded the same
        // way before the two are compared.
        QCOMPARE(field(Field::fov)->text().toDouble(), std::round(camera().fieldOfView * 1e4) / 1e4);
        // Relies on the enum's values running from 0 to fieldCount - 1 without gaps.
        for (int f = 0; f < CameraViewController::fieldCount; ++f)
            QVERIFY(field(Field(f))->isEnabled());
    }

    void ninetyInTheYAngleTurnsTheNodeAQuarterAboutY() {
        type(Field::yEuler, QStringLiteral("90"));
        // The same turn as a yaw of a quarter, with the position kept.
        Transform expected = lumatex::withYaw(opened_, std::numbers::pi / 2);
        QTRY_VERIFY_WITH_TIMEOUT(near(node_->transform(), expected), 250);
        QTRY_COMPARE(field(Field::yEuler)->text(), QStringLiteral("90"));
        // The same turn can also be written with half turns about x and z; the fields have to show
        // the plain form, 0, 90, 0.
        QCOMPARE(field(Field::xEuler)->text(), QStringLiteral("0"));
        QCOMPARE(field(Field::zEuler)->text(), QStringLiteral("0"));
        QCOMPARE(field(Field::x)->text(), QStringLiteral("1"));
    }

    void typingTheCurrentPositionAgainChangesNothing() {
        // The later comparison is exact: committing an unchanged number must not rebuild the
        // transform with rounding errors.
        const Transform before = node_->transform();
        type(Field::x, QStringLiteral("1"));
        QCoreApplication::processEvents();
        QCOMPARE(node_->transform(), before);
        type(Field::z, QStringLiteral("-3.5"));
        QTRY_COMPARE(node_->position(), (Vector3{1, 2, -3.5}));
    }

    void anglesReadBackAsTheyWereSet() {
        // Pitch, yaw and roll together, with a scale and a translation that stay.
        const Transform start = Transform::scaling(2, 3, 4) * Transform::translation(7, 8, 9);
        // In the second set y and z lie beyond a quarter turn while x stays within one. The same
        // rotation has another form with x past a quarter, so the reading has to settle on the one
        // with the small x.
        for (const Vector3 angles : {Vector3{0.3, -1.2, 0.5}, Vector3{-0.7, 2.5, -2.9}, Vector3{0, 0, 1}}) {
            const Transform turned = lumatex::withEulerAngles(start, angles);
            const Vector3 back = lumatex::eulerAngles(turned);
            QVERIFY(near(back.x, angles.x) && near(back.y, angles.y) && near(back.z, angles.z));
            // The node derives scale and position from the matrix, which shows that the turn
            // disturbed neither.
            Node n;
            n.setTransform(turned);
            QVERIFY(near(n.scale().x, 2) && near(n.scale().y, 3) && near(n.scale().z, 4));
            QCOMPARE(n.position(), (Vector3{7, 8, 9}));
        }
        // A yaw alone reads back as the yaw the rest of the view uses.
        QVERIFY(near(lumatex::yawOf(lumatex::withEulerAngles({}, {0, 0.8, 0})), 0.8));
    }

    void theSteppersActOnTheLensFieldsOnly_data() {
        QTest::addColumn<Field>("stepped");
        QTest::newRow("position") << Field::y;
        QTest::newRow("angle") << Field::xEuler;
        QTest::newRow("scale") << Field::zScale;
        QTest::newRow("focal length") << Field::focalLength;
    }
    void theSteppersActOnTheLensFieldsOnly() {
        QFETCH(Field, stepped);
        // Focus is given before the values are noted, so anything it sets off already belongs to
        // the state compared with.
        field(stepped)->setFocus();
        QCoreApplication::processEvents();
        const Transform transform = node_->transform();
        // A copy, not a reference: the camera is changed in place and would otherwise be compared
        // with itself.
        const platform::scene::Camera lens = camera();
        const QString steppedText = field(stepped)->text();
        const QString fovText = field(Field::fov)->text();
        // The node's fields have no stepper images; told of a click all the same, they ignore it.
        if (stepped == Field::focalLength)
            clickPlus(stepped);
        else
            controller_->plusClicked(field(stepped));
        QCoreApplication::processEvents();
        QCOMPARE(node_->transform(), transform);
        if (stepped != Field::focalLength) {
            QCOMPARE(camera(), lens);
            QCOMPARE(field(stepped)->text(), steppedText);
            return;
        }
        // At once, by one; the field of view keeps its text until the next refresh.
        QCOMPARE(camera().focalLength, 51.0);
        QCOMPARE(camera().sensorHeight, 36.0);
        QCOMPARE(field(Field::focalLength)->text(), QStringLiteral("51"));
        QCOMPARE(field(Field::fov)->text(), fovText);
        clickMinus(stepped);
        QCOMPARE(camera().focalLength, 50.0);
    }

    void resetRestoresTheOpeningPlaceAndTheDefaultLens() {
        type(Field::x, QStringLiteral("4"));
        type(Field::zEuler, QStringLiteral("30"));
        // Waits until an edit has reached the node; otherwise Reset could find nothing to undo and
        // the test would prove little.
        QTRY_VERIFY(!(node_->transform() == opened_));
        QTest::mouseClick(controller_->resetButton(), Qt::LeftButton);
        QCOMPARE(node_->transform(), opened_);
        // The lens does not return to the opening 36 and 50 but to the default 24 and 28.
        QCOMPARE(camera().sensorHeight, 24.0);
        QCOMPARE(camera().focalLength, 28.0);
        // Half the sensor over the focal length: 2 * atan(12 / 28) is about 46.4 degrees.
        QVERIFY(near(camera().fieldOfView, 2 * std::atan(12.0 / 28) * 180 / std::numbers::pi));
        QTRY_COMPARE(field(Field::focalLength)->text(), QStringLiteral("28"));
        QCOMPARE(field(Field::sensorHeight)->text(), QStringLiteral("24"));
        QCOMPARE(field(Field::x)->text(), QStringLiteral("1"));
        QCOMPARE(field(Field::zEuler)->text(), QStringLiteral("0"));
    }

    void withoutANodeOrCameraTheFieldsAreEmptyAndResetDoesNothing() {
        // The popover from init has to go before the controller is opened again on the node
        // without its camera.
        controller_->closeWithoutReport();
        node_->setCamera(nullptr);
        open(node_);
        // A missing camera disables the position fields too, although the node still has a
        // position.
        QTRY_VERIFY(!field(Field::x)->isEnabled());
        for (int f = 0; f < CameraViewController::fieldCount; ++f) {
            QVERIFY(!field(Field(f))->isEnabled());
            QVERIFY(field(Field(f))->text().isEmpty());
        }
        controller_->closeWithoutReport();
        open(nullptr);
        QTest::mouseClick(controller_->resetButton(), Qt::LeftButton);
        QCOMPARE(node_->transform(), opened_);
        QCoreApplication::processEvents();
        QVERIFY(!field(Field::x)->isEnabled());
    }

    void closeRequestsAreRefusedUntilDone() {
        QWidget* window = controller_->popover()->window();
        // QWidget::close returns false when the close event is refused.
        QVERIFY(!window->close());
        controller_->popover()->close();
        QVERIFY(controller_->popover()->isShown());
        QCOMPARE(delegate_.reports, 0);
        QTest::mouseClick(controller_->doneButton(), Qt::LeftButton);
        QCOMPARE(delegate_.reports, 1);
        QVERIFY(!controller_->popover());
        QVERIFY(!controller_->dontClose());
        // A later presentation makes a new popover.
        QCoreApplication::processEvents();
        open(node_);
        QVERIFY(controller_->popover() && controller_->popover()->isShown());
        QTRY_COMPARE(field(Field::x)->text(), QStringLiteral("1"));
        controller_->closeWithoutReport();
        QCOMPARE(delegate_.reports, 1);
    }

    void lensValuesThatAreNotPositiveAreRefused_data() {
        QTest::addColumn<Field>("edited");
        QTest::addColumn<QString>("text");
        // Three fields with five texts each give fifteen rows. "inf" is the special one: Qt parses
        // it as a number greater than zero, so a check for positive values alone would let it
        // through.
        for (const auto& [name, f] : {std::pair{"field of view", Field::fov},
                                      {"focal length", Field::focalLength},
                                      {"sensor height", Field::sensorHeight}})
            for (const char* text : {"0", "-5", "abc", "", "inf"})
                QTest::addRow("%s %s", name, text) << f << QString::fromLatin1(text);
    }
    void lensValuesThatAreNotPositiveAreRefused() {
        QFETCH(Field, edited);
        QFETCH(QString, text);
        const platform::scene::Camera lens = camera();
        const QString shown = field(edited)->text();
        type(edited, text);
        // Refused at once, so Done right after reads the camera's value.
        QCOMPARE(field(edited)->text(), shown);
        QCOMPARE(camera(), lens);
        // Looks again after the event loop has run, so that a late refresh cannot bring the
        // refused text back.
        QCoreApplication::processEvents();
        QCOMPARE(field(edited)->text(), shown);
    }

    void aStepBelowOneMillimetreIsRefused() {
        type(Field::focalLength, QStringLiteral("1"));
        QCOMPARE(camera().focalLength, 1.0);
        // The step would lead from 1 to 0, which is no valid focal length, so both the lens and
        // the text stay.
        clickMinus(Field::focalLength);
        QCOMPARE(camera().focalLength, 1.0);
        QCOMPARE(field(Field::focalLength)->text(), QStringLiteral("1"));
    }

    void screenshots() {
        for (bool dark : {false, true}) {
            QApplication::setPalette(dark ? surfkit::ui::testing::darkPalette()
                                          : QApplication::style()->standardPalette());
            QCoreApplication::processEvents();
            QWidget* window = controller_->popover()->window();
            // A window smaller than its minimum hint would cut off fields or labels, in either
            // palette.
            QVERIFY(window->width() >= window->minimumSizeHint().width());
            QVERIFY(window->height() >= window->minimumSizeHint().height());
            surfkit::ui::testing::saveScreenshot(window, dark ? QStringLiteral("camera-popover-dark")
                                                              : QStringLiteral("camera-popover"));
        }
        // The palette belongs to the whole application and would carry over into whatever runs
        // next.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

SURFKIT_UI_TEST_MAIN(CameraViewControllerTests)
#include "CameraViewControllerTests.moc"
