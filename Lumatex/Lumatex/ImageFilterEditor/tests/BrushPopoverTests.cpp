// The brush popover over a mask canvas, by real events: the eraser's disabled rows, a slider applied once on
// release, the fields' clamping and restoring, the link button, the width row following a radius drag, closing on a
// press elsewhere; with screenshots in both palettes.
#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "Lumatex/Lumatex/ImageFilterEditor/BrushPopover.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using Row = BrushPopover::Row;
using Type = BrushData::BrushType;

// Lets a Row travel in a QVariant, as the first column of fieldsClampOrRestore_data and its QFETCH
// need.
Q_DECLARE_METATYPE(Row)

namespace {

// Delivers the event synchronously, so the view's handlers have run when this returns. The two
// button values follow Qt's rule: a move names no button but reports the left one as held, which
// makes it a drag, while a release names the left button and reports none held any more.
void sendMouse(QWidget* view, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(view, &event);
}

// Asks the style where it draws the handle, so that a press there grabs the handle whatever the
// style or palette. The option is filled by hand because QSlider::initStyleOption is protected;
// position and value both count, as the handle's place follows from them and the range.
QPoint handleCentre(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

} // namespace

// Each test runs on its own defaults file, model, window and popover, all built in init(). The raw
// pointers are children of window_ and die with it, so they are valid only between init() and
// cleanup(). Tests open the popover through showFor(), act on it or on the canvas, then compare
// three places: the popover's rows, the brush store in model_, and saves_, the number of writes to
// the brushes key.
class BrushPopoverTests : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;
    int file_ = 0;
    std::unique_ptr<platform::foundation::UserDefaults> defaults_;
    std::unique_ptr<BrushModel> model_;
    std::unique_ptr<QWidget> window_;
    MaskCanvasView* canvas_ = nullptr;
    QToolButton* button_ = nullptr;
    QToolButton* other_ = nullptr;
    std::unique_ptr<BrushPopover> popover_;
    int saves_ = 0;
    platform::foundation::ObserverToken saved_;

    // The draw mode is set first because currentBrush() depends on it: in erase mode the width row
    // shows 100, in dodge mode 20. The brush and the canvas are handed over after each showing.
    void showFor(CanvasDrawMode mode) {
        canvas_->setCurrentDrawMode(mode);
        popover_->showPopover(button_);
        popover_->setBrush(canvas_->currentBrush());
        popover_->setCanvasDelegate(canvas_);
        QCoreApplication::processEvents();
        QVERIFY(popover_->isPopoverShown());
    }

private slots:
    void init() {
        // The counter gives d1.json, d2.json and so on, so brushes saved by one test are not read
        // by the next.
        defaults_ = std::make_unique<platform::foundation::UserDefaults>(
            (folder_.path() + QStringLiteral("/d%1.json").arg(++file_)).toStdString());
        model_ = std::make_unique<BrushModel>(*defaults_);
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        canvas_ = new MaskCanvasView(window_.get(), model_.get(), defaults_.get());
        canvas_->setFixedSize(400, 300);
        layout->addWidget(canvas_);
        button_ = new QToolButton(window_.get());
        button_->setText(QStringLiteral("Brush"));
        other_ = new QToolButton(window_.get());
        other_->setText(QStringLiteral("Other"));
        layout->addWidget(button_);
        layout->addWidget(other_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Twice the canvas's 400 x 300 in each direction. The radius drag below still counts in
        // widget points: 30 points add 30 to the radius.
        canvas_->prepareEditing(QSizeF(800, 600));
        popover_ = std::make_unique<BrushPopover>();
        saves_ = 0;
        // Registered last, so that saves_ counts what the test itself writes and nothing from the
        // setup.
        saved_ = defaults_->observe(BrushModel::brushesKey, [this](const std::string&, const auto&) { ++saves_; });
    }
    void cleanup() {
        // The observer goes first, since its callback writes to this object. The popover goes
        // before the window because it was given canvas_ and button_, which the window owns.
        saved_.remove();
        popover_.reset();
        window_.reset();
    }

    void eraserDisablesOpacityFlowAndLink() {
        showFor(CanvasDrawMode::erase);
        QVERIFY(!popover_->slider(Row::opacity)->isEnabled());
        QVERIFY(!popover_->textField(Row::flow)->isEnabled());
        QVERIFY(!popover_->linkSettingButton()->isEnabled());
        QVERIFY(popover_->slider(Row::width)->isEnabled());
        QCOMPARE(popover_->textField(Row::width)->text(), QStringLiteral("100"));
        // The popover stays open here: a new brush alone must enable the rows again and change the
        // width from the eraser's 100 to dodge's 20.
        canvas_->setCurrentDrawMode(CanvasDrawMode::dodge);
        popover_->setBrush(canvas_->currentBrush());
        QCoreApplication::processEvents();
        QVERIFY(popover_->slider(Row::opacity)->isEnabled());
        QVERIFY(popover_->linkSettingButton()->isEnabled());
        QVERIFY(popover_->linkSettingButton()->isChecked());
        QCOMPARE(popover_->textField(Row::width)->text(), QStringLiteral("20"));
    }

    // Dragging shows the value in the field at once; the brush changes, and the store is saved, on release.
    void sliderAppliesOnRelease() {
        showFor(CanvasDrawMode::dodge);
        QSlider* slider = popover_->slider(Row::opacity);
        QPoint at = handleCentre(slider);
        sendMouse(slider, QEvent::MouseButtonPress, at);
        // Walks left a pixel at a time from 100 until the value reaches 40; the bound on x ends
        // the loop if the slider doesn't follow. The exact comparison below relies on one pixel
        // not skipping past 40.
        while (slider->value() > 40 && at.x() > 0) {
            at.rx() -= 1;
            sendMouse(slider, QEvent::MouseMove, at);
        }
        QCOMPARE(slider->value(), 40);
        QCOMPARE(popover_->textField(Row::opacity)->text(), QStringLiteral("40"));
        QCOMPARE(model_->brushStore.brush(Type::dodge).opacity, 1.0f);
        QCOMPARE(saves_, 0);
        sendMouse(slider, QEvent::MouseButtonRelease, at);
        // One save, although the release changes two entries: 40 percent becomes 0.4 in dodge and,
        // through the link, in burn.
        QCOMPARE(saves_, 1);
        QCOMPARE(model_->brushStore.brush(Type::dodge).opacity, 0.4f);
        QCOMPARE(model_->brushStore.brush(Type::burn).opacity, 0.4f); // linked
        QCOMPARE(canvas_->whiteBrush()->brushData.opacity, 0.4f);
    }

    void fieldsClampOrRestore_data() {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<float>("stored"); // the dodge brush's radius, or fraction, afterwards
        QTest::addColumn<int>("saves");
        // Width is stored as typed, the other rows as a fraction of 100. A number out of range is
        // clamped and saved once (750 becomes 500, -5 becomes 0); text that is no number brings
        // the old value back and saves nothing. "3,5" counts as no number: it must become neither
        // 3 nor 35.
        QTest::newRow("width 750") << Row::width << QStringLiteral("750") << QStringLiteral("500") << 500.0f << 1;
        QTest::newRow("width 35.5") << Row::width << QStringLiteral("35.5") << QStringLiteral("35.5") << 35.5f << 1;
        QTest::newRow("hardness -5") << Row::hardness << QStringLiteral("-5") << QStringLiteral("0") << 0.0f << 1;
        QTest::newRow("opacity abc") << Row::opacity << QStringLiteral("abc") << QStringLiteral("100") << 1.0f << 0;
        QTest::newRow("width comma") << Row::width << QStringLiteral("3,5") << QStringLiteral("20") << 20.0f << 0;
    }
    void fieldsClampOrRestore() {
        QFETCH(Row, row);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(float, stored);
        QFETCH(int, saves);
        showFor(CanvasDrawMode::dodge);
        QLineEdit* field = popover_->textField(row);
        // Keyboard focus needs an active window, and the popover has one of its own.
        popover_->popover()->window()->activateWindow();
        field->setFocus();
        // Typing then replaces the old text; otherwise 750 would be added to the 20 already there.
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), shown);
        QCOMPARE(saves_, saves);
        const BrushData dodge = model_->brushStore.brush(Type::dodge);
        // Any row other than width and hardness is compared with the opacity, so a data row for
        // flow would need a branch of its own.
        QCOMPARE(row == Row::width ? dodge.radius : row == Row::hardness ? dodge.hardness : dodge.opacity, stored);
    }

    void linkButtonSavesTheSwitch() {
        showFor(CanvasDrawMode::dodge);
        QTest::mouseClick(popover_->linkSettingButton(), Qt::LeftButton);
        QCOMPARE(saves_, 1);
        QVERIFY(!model_->brushStore.linkBrushes);
        // A second model reads the same defaults, which shows that the switch was stored and not
        // just changed in memory.
        QVERIFY(!BrushModel(*defaults_).brushStore.linkBrushes);
    }

    void widthRowFollowsARadiusDrag() {
        showFor(CanvasDrawMode::dodge);
        // Pressed, the canvas takes the focus, and with it the popover stays.
        canvas_->setFocus();
        // With these two keys held, a drag changes the radius instead of painting: from x 100 to
        // 130 it adds 30 to dodge's 20, giving 50.
        const auto keys = Qt::ControlModifier | Qt::AltModifier;
        sendMouse(canvas_, QEvent::MouseButtonPress, {100, 100}, keys);
        sendMouse(canvas_, QEvent::MouseMove, {130, 100}, keys);
        sendMouse(canvas_, QEvent::MouseButtonRelease, {130, 100}, keys);
        QVERIFY(popover_->isPopoverShown());
        QTRY_COMPARE(popover_->textField(Row::width)->text(), QStringLiteral("50"));
        QCOMPARE(popover_->slider(Row::width)->value(), 50);
    }

    // A press elsewhere in the canvas's window closes it, unless the editor asked it to stay once.
    void pressElsewhereCloses() {
        showFor(CanvasDrawMode::dodge);
        other_->setFocus();
        // Good for one press only: the first press on the other button uses it up, and the second
        // one closes the popover.
        popover_->setDontClose(true);
        QTest::mousePress(other_, Qt::LeftButton);
        QTest::mouseRelease(other_, Qt::LeftButton);
        QVERIFY(popover_->isPopoverShown());
        QTest::mousePress(other_, Qt::LeftButton);
        QTest::mouseRelease(other_, Qt::LeftButton);
        QTRY_VERIFY(!popover_->isPopoverShown());
        showFor(CanvasDrawMode::dodge); // a new popover
        QVERIFY(popover_->slider(Row::width));
    }

    void screenshots() {
        showFor(CanvasDrawMode::dodge);
        QVERIFY(QTest::qWaitForWindowExposed(popover_->popover()->window()));
        // Keeps the pictures of a scaled run from overwriting those of a plain one.
        const QString suffix = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? QStringLiteral("-scaled") : QString();
        surfkit::ui::testing::saveScreenshot(popover_->popover()->window(), QStringLiteral("brush-popover") + suffix);
        // The palette belongs to the whole application, so it is kept here and put back at the end
        // for whatever runs later.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        showFor(CanvasDrawMode::erase);
        QCoreApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(popover_->popover()->window(),
                                             QStringLiteral("brush-popover-dark-eraser") + suffix);
        QApplication::setPalette(light);
    }
};

SURFKIT_UI_TEST_MAIN(BrushPopoverTests)
#include "BrushPopoverTests.moc"
