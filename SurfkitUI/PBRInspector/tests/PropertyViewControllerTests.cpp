// The pane base: stored values (configuration texts and live values) into numbers, flags and integers, into text
// fields (the user's locale), sliders and check boxes; the plus and minus steps of a field, announced as the user's
// edit; a weak host. Run once in the C locale and once under "de_DE.UTF-8": stored texts read the same in both, shown
// numbers follow the locale.
#include <QCheckBox>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "Platform/Foundation/Color.h"
#include "SurfkitUI/Controls/DoubleSlider.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"
#include "SurfkitUI/PBRInspector/PropertyViewController.h"

using namespace surfkit::ui;
using platform::scene::Value;

// Test data columns travel through QVariant, so each type that a column holds and Qt does not
// register itself is declared here, at global scope and ahead of its first use in addColumn or
// QFETCH.
Q_DECLARE_METATYPE(Value)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// A number as the user's locale writes it: "0.25" becomes "0,25" under a German locale.
QString shown(const char* text) {
    // Swaps the point and adds no group separators, so "1234.5" becomes "1234,5" in the German
    // run, never "1.234,5".
    return QString::fromLatin1(text).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// The explicit std::string makes the value a text: a bare literal would arrive as a pointer, which
// C++ also converts to bool.
Value text(const char* value) {
    return Value(std::string(value));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a partner of the same name ending in
// _data once per row of that partner. The conversions are static and need no pane; the last two
// tests build one.
class PropertyViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before the first test, and a failure here keeps the others from running.
    void initTestCase() {
        // The second run must really be German, or it tests nothing more than the first.
        if (qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("de_DE")))
            QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
    }

    void storedValuesBecomeNumbers_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<float>("expected");
        QTest::newRow("text with a point") << text("0.25") << 0.25f;
        // Both separators are read the same in either run, whichever one the user's locale writes.
        QTest::newRow("text with a comma") << text("0,25") << 0.25f;
        // Text always counts as a number, 0 if it holds none; the default is for values of another
        // kind, as in the last three rows.
        QTest::newRow("text with no number gives 0") << text("rough") << 0.0f;
        QTest::newRow("empty text gives 0") << text("") << 0.0f;
        QTest::newRow("a number") << Value(1.5) << 1.5f;
        QTest::newRow("an integer") << Value(3) << 3.0f;
        QTest::newRow("a colour gives the default") << Value(platform::foundation::Color::white()) << 7.0f;
        QTest::newRow("a flag gives the default") << Value(true) << 7.0f;
        QTest::newRow("nothing gives the default") << Value() << 7.0f;
    }
    void storedValuesBecomeNumbers() {
        QFETCH(Value, value);
        QFETCH(float, expected);
        // The default of 7 is the result of no readable row, so a 7 can only mean that the default
        // was taken.
        QCOMPARE(PropertyViewController::floatValue(value, 7.0f), expected);
    }

    void storedValuesBecomeFlags_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("1") << text("1") << std::optional<bool>(true);
        QTest::newRow("true") << text("true") << std::optional<bool>(true);
        QTest::newRow("0") << text("0") << std::optional<bool>(false);
        QTest::newRow("false") << text("false") << std::optional<bool>(false);
        // Flags are matched by exact text: another number or another case is no answer, not false.
        QTest::newRow("2") << text("2") << std::optional<bool>();
        QTest::newRow("TRUE") << text("TRUE") << std::optional<bool>();
        QTest::newRow("a flag") << Value(false) << std::optional<bool>(false);
        // Text "1" is a flag but the integer 1 is not, so the kind of the value matters as well as
        // its content.
        QTest::newRow("an integer") << Value(1) << std::optional<bool>();
        QTest::newRow("nothing") << Value() << std::optional<bool>();
    }
    void storedValuesBecomeFlags() {
        QFETCH(Value, value);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(PropertyViewController::boolValue(value), expected);
    }

    void storedValuesBecomeIntegers_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("12") << text("12") << std::optional<int>(12);
        QTest::newRow("-4") << text("-4") << std::optional<int>(-4);
        // The whole text must be an integer: "12.5" is refused, not cut to 12.
        QTest::newRow("12.5") << text("12.5") << std::optional<int>();
        QTest::newRow("empty") << text("") << std::optional<int>();
        QTest::newRow("no digits") << text("mirror") << std::optional<int>();
        QTest::newRow("an integer") << Value(3) << std::optional<int>(3);
        // A floating-point value is refused even when it is whole.
        QTest::newRow("a number") << Value(3.0) << std::optional<int>();
        // 2^40 is 1099511627776, far above the largest int, 2147483647; it must give nothing, not
        // a wrapped number. The shift is done in 64 bits because shifting a plain int that far is
        // undefined.
        QTest::newRow("too large") << Value(std::int64_t(1) << 40) << std::optional<int>();
    }
    void storedValuesBecomeIntegers() {
        QFETCH(Value, value);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(PropertyViewController::intValue(value), expected);
    }

    void checkBoxesShowOnOffOrMixed() {
        QCheckBox a, b;
        PropertyViewController::setState(text("1"), {&a, &b});
        QCOMPARE(a.checkState(), Qt::Checked);
        QVERIFY(!a.isTristate());
        PropertyViewController::setState(Value(false), {&a, &b});
        QCOMPARE(b.checkState(), Qt::Unchecked);
        // Neither text nor a flag: every box is mixed.
        PropertyViewController::setState(Value(platform::foundation::Color::black()), {&a, &b});
        // In Qt, setting a box to partially checked also turns its tristate mode on, which matters
        // for the next step.
        QCOMPARE(a.checkState(), Qt::PartiallyChecked);
        QCOMPARE(b.checkState(), Qt::PartiallyChecked);
        PropertyViewController::setState(text("true"), {&a});
        QCOMPARE(a.checkState(), Qt::Checked);
        // Leaving the mixed state must switch tristate off again, or the user's clicks would keep
        // passing through the mixed state.
        QVERIFY(!a.isTristate());
    }

    void numbersGoIntoFieldsInTheLocaleAndIntoSliders() {
        QLineEdit field;
        DoubleSlider slider;
        slider.setDoubleRange(0, 2);
        PropertyViewController::setFloatValue(Value(1.23456), {&field, &slider}, 0);
        // Three decimals at most, rounded: 1.23456 shows as 1.235.
        QCOMPARE(field.text(), shown("1.235"));
        // The slider holds whole steps, so the value may be off by up to one step of its range of
        // 2.
        QVERIFY(std::abs(slider.doubleValue() - 1.23456) <= 2.0 / DoubleSlider::defaultStepCount);
        // Stored text is read in the C locale whatever the user's is.
        PropertyViewController::setFloatValue(text("0.5"), {&field}, 0);
        QCOMPARE(field.text(), shown("0.5"));
        // An empty value falls back on the last argument, shown without trailing decimals.
        PropertyViewController::setFloatValue(Value(), {&field}, 2);
        QCOMPARE(field.text(), QStringLiteral("2"));
        // Rounds to zero at three decimals and must then lose its sign: "0", not "-0".
        QCOMPARE(PropertyViewController::localizedStringValue(-0.0001f), QStringLiteral("0"));
        QCOMPARE(PropertyViewController::localizedStringValue(1234.5f), shown("1234.5"));
    }

    // The step follows the size of the number: 0.001 at 0.005, 0.01 at 0.01 and 0.05, 0.1 at 0.1
    // and 2, and also 0.1 at 0.
    void plusAndMinusStepTheFieldAsTheUserWould_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QString>("result");
        QTest::newRow("0 up") << QStringLiteral("0") << true << QStringLiteral("0.1");
        QTest::newRow("0 down") << QStringLiteral("0") << false << QStringLiteral("-0.1");
        QTest::newRow("0.005 up") << QStringLiteral("0.005") << true << QStringLiteral("0.006");
        QTest::newRow("0.05 up") << QStringLiteral("0.05") << true << QStringLiteral("0.06");
        // The size counts without its sign: -0.05 moves by 0.01 to -0.04, just as 0.05 moves to
        // 0.06.
        QTest::newRow("-0.05 up") << QStringLiteral("-0.05") << true << QStringLiteral("-0.04");
        QTest::newRow("2 up") << QStringLiteral("2") << true << QStringLiteral("2.1");
        QTest::newRow("0.1 down") << QStringLiteral("0.1") << false << QStringLiteral("0");
        // Exactly 0.01 already takes the larger step and lands on 0; a step of 0.001 would give
        // 0.009.
        QTest::newRow("0.01 down") << QStringLiteral("0.01") << false << QStringLiteral("0");
        // Text without a number steps from 0.
        QTest::newRow("no number up") << QStringLiteral("rough") << true << QStringLiteral("0.1");
    }
    void plusAndMinusStepTheFieldAsTheUserWould() {
        QFETCH(QString, start);
        QFETCH(bool, plus);
        QFETCH(QString, result);
        PropertyViewController pane;
        PlusMinusTextField field;
        field.setFixedSize(100, 22);
        field.setDelegate(&pane);
        // The field shows what the pane wrote before, in the user's locale.
        field.setText(QString(start).replace(QLatin1Char('.'), QLocale().decimalPoint()));
        QStringList edits;
        // QLineEdit does not emit textEdited for setText, so an entry in this list means that the
        // step was announced as the user's edit.
        connect(&field, &QLineEdit::textEdited, this, [&edits](const QString& value) { edits << value; });
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // In a field of 100 x 22 the images are 12 wide, plus from x = 80 and minus from x = 8,
        // both from y = 5; each point lies inside its image.
        QTest::mouseClick(&field, Qt::LeftButton, {}, plus ? QPoint(86, 11) : QPoint(13, 11));
        const QString expected = shown(result.toLatin1().constData());
        QCOMPARE(field.text(), expected);
        // Exactly one announcement, carrying the new text.
        QCOMPARE(edits, QStringList{expected});
    }

    void theHostIsHeldWeaklyAndRefreshDoesNothing() {
        PropertyViewController pane;
        auto* host = new PropertyViewController;
        pane.setDelegate(host);
        QCOMPARE(pane.delegate(), host);
        pane.refresh();
        // The test deletes the host itself: the pane does not own it, and its pointer must turn
        // null instead of dangling.
        delete host;
        QVERIFY(!pane.delegate());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file.
SURFKIT_UI_TEST_MAIN(PropertyViewControllerTests)
#include "PropertyViewControllerTests.moc"
