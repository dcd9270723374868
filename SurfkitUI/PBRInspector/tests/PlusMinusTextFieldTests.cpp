// The plus-minus field: the geometry of its images and text area, a press on an image told to a delegate that
// adopts the stepping interface (plus before minus where they overlap), no one told otherwise, and ordinary editing
// between the images.
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

using namespace surfkit::ui;

namespace {

class Stepper : public QObject, public PlusMinusTextFieldCellDelegate {
public:
    std::vector<QString> calls;
    void plusClicked(QLineEdit* field) override { calls.push_back(QStringLiteral("plus ") + field->objectName()); }
    void minusClicked(QLineEdit* field) override { calls.push_back(QStringLiteral("minus ") + field->objectName()); }
};

// A delegate that does not step.
class Bystander : public QObject {};

// Shows where the field puts its cursor.
class ProbedField : public PlusMinusTextField {
public:
    using QLineEdit::cursorRect;
};

} // namespace

class PlusMinusTextFieldTests : public QObject {
    Q_OBJECT
private slots:
    void aTwentyTwoPointFieldHasTwelvePointImagesFivePointsDown() {
        const QRectF frame(0, 0, 100, 22);
        QCOMPARE(PlusMinusTextFieldCell::imageSide(frame), 12.0);
        QCOMPARE(PlusMinusTextFieldCell::minusImageRect(frame), QRectF(8, 5, 12, 12));
        QCOMPARE(PlusMinusTextFieldCell::plusImageRect(frame), QRectF(80, 5, 12, 12));
        QCOMPARE(PlusMinusTextFieldCell::textArea(frame), QRectF(20, 0, 60, 22));
        // The side counts the frame's y: the Part's cell frames within a view.
        QCOMPARE(PlusMinusTextFieldCell::imageSide(QRectF(0, 2, 100, 22)), 10.0);
        QCOMPARE(PlusMinusTextFieldCell::minusImageRect(QRectF(0, 2, 100, 22)), QRectF(8, 8, 10, 10));
    }

    void theFieldAsksForRoomByItsOwnHeight() {
        // A field not laid out yet has no height of its own to size its images by.
        PlusMinusTextField field;
        QVERIFY(field.minimumSizeHint().width() < 150);
        field.resize(100, 22);
        QCOMPARE(field.textMargins().left() + field.textMargins().right() <= 2 * 20, true);
        QVERIFY(field.minimumSizeHint().width() < 150);
    }

    void aPressOnAnImageTellsTheDelegate_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("plus") << 100 << QPoint(86, 11) << QStringList{"plus field"};
        QTest::newRow("minus") << 100 << QPoint(13, 11) << QStringList{"minus field"};
        QTest::newRow("plus, its corner") << 100 << QPoint(80, 5) << QStringList{"plus field"};
        QTest::newRow("above plus") << 100 << QPoint(86, 3) << QStringList{};
        QTest::newRow("the text") << 100 << QPoint(50, 11) << QStringList{};
        QTest::newRow("left of minus") << 100 << QPoint(4, 11) << QStringList{};
        // 24 wide: minus spans 8..20 and plus 4..16, so both hold x = 10.
        QTest::newRow("where both overlap") << 24 << QPoint(10, 11) << QStringList{"plus field", "minus field"};
    }
    void aPressOnAnImageTellsTheDelegate() {
        QFETCH(int, width);
        QFETCH(QPoint, press);
        QFETCH(QStringList, calls);
        PlusMinusTextField field;
        field.setObjectName(QStringLiteral("field"));
        field.setMinimumSize(0, 0);
        field.setFixedSize(width, 22);
        Stepper stepper;
        field.setDelegate(&stepper);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QTest::mouseClick(&field, Qt::LeftButton, {}, press);
        QCOMPARE(QStringList(stepper.calls.begin(), stepper.calls.end()), calls);
        // Holding the button adds nothing; a second, quick click is one more step.
        if (!calls.isEmpty()) {
            QTest::mouseDClick(&field, Qt::LeftButton, {}, press);
            QVERIFY(stepper.calls.size() > static_cast<std::size_t>(calls.size()));
        }
    }

    void aDelegateWithoutTheInterfaceOrNoneIsNotTold() {
        PlusMinusTextField field;
        field.setFixedSize(100, 22);
        field.setText(QStringLiteral("1"));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QSignalSpy edits(&field, &QLineEdit::textEdited);
        Bystander bystander;
        field.setDelegate(&bystander);
        QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(86, 11));
        field.setDelegate(nullptr);
        QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(13, 11));
        {
            // A delegate that went away is none.
            auto* gone = new Stepper;
            field.setDelegate(gone);
            delete gone;
            QVERIFY(!field.delegate());
            QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(86, 11));
        }
        QCOMPARE(field.text(), QStringLiteral("1"));
        QCOMPARE(edits.count(), 0);
        // The press still reached the field: it has the keyboard.
        QVERIFY(field.hasFocus());
    }

    void textIsEditedBetweenTheImages() {
        ProbedField field;
        field.setFixedSize(120, 22);
        Stepper stepper;
        field.setDelegate(&stepper);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(60, 11));
        QTest::keyClicks(&field, QStringLiteral("0.25"));
        QCOMPARE(field.text(), QStringLiteral("0.25"));
        QVERIFY(stepper.calls.empty());
        // The text runs inside the text area, clear of both images.
        const QRectF area = PlusMinusTextFieldCell::textArea(QRectF(field.rect()));
        field.setCursorPosition(0);
        QVERIFY(field.cursorRect().center().x() >= area.left());
        field.setText(QStringLiteral("12345678901234567890"));
        field.setCursorPosition(field.text().size());
        // The line edit scrolls its text when it paints.
        field.repaint();
        QVERIFY(field.cursorRect().center().x() <= area.right());
        QVERIFY(field.cell().hasImages());
    }
};

SURFKIT_UI_TEST_MAIN(PlusMinusTextFieldTests)
#include "PlusMinusTextFieldTests.moc"
