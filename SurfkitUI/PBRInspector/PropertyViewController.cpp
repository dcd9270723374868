/*
 * Converts between scene values, text and controls for the inspector panes, and steps the numbers
 * in plus-minus fields. Stored values are first reduced to a float, an optional flag or an
 * optional integer, and the setters then spread that one result over several controls of different
 * kinds. Field text makes a round trip: localizedStringValue() writes it and floatValueOfText()
 * reads it back at the next step, so the two have to agree on the format. Apart from the step
 * entry points everything is static and keeps no state.
 */
#include "SurfkitUI/PBRInspector/PropertyViewController.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <cmath>

#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/Text.h"
#include "SurfkitUI/Controls/DoubleSlider.h"

namespace surfkit::ui {

PropertyViewController::PropertyViewController(QObject* parent) : ViewController(parent) {}

// Zero has its own case; otherwise it would fall into the smallest range and step by 0.001. The
// limits belong to the larger range: 0.05 steps by 0.01, while 0.1 already steps by 0.1.
float PropertyViewController::stepFor(float value) {
    if (value == 0) return 0.1f;
    const float magnitude = std::fabs(value);
    if (magnitude < 0.01f) return 0.001f;
    if (magnitude < 0.1f) return 0.01f;
    return 0.1f;
}

void PropertyViewController::plusClicked(QLineEdit* textField) {
    step(textField, 1);
}

void PropertyViewController::minusClicked(QLineEdit* textField) {
    step(textField, -1);
}

void PropertyViewController::step(QLineEdit* textField, int direction) {
    if (!textField) return;
    const float value = floatValueOfText(textField->text());
    const float changed = value + static_cast<float>(direction) * stepFor(value);
    textField->setText(localizedStringValue(changed));
    // setText() reports no edit; the pane's handler of typed text must run as after typing.
    emit textField->textEdited(textField->text());
}

float PropertyViewController::floatValueOfText(const QString& text) {
    return platform::foundation::floatValue(text.toStdString());
}

QString PropertyViewController::localizedStringValue(float value) {
    QLocale locale;
    // floatValueOfText() takes "." or "," as the decimal separator, so a group separator in the
    // text could be misread as one.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(static_cast<double>(value), 'f', 3);
    // 0 to 3 fraction digits: the trailing zeros go, and the separator with them.
    const QString separator = locale.decimalPoint();
    if (text.contains(separator)) {
        // The loop ends at the separator at the latest, so zeros of the whole part survive:
        // 100.000 becomes 100 and 0.250 becomes 0.25.
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(separator)) text.chop(separator.size());
    }
    // A small negative number rounds to a signed zero: -0.0004 is formatted as -0.000, trimmed to
    // -0 and shown as 0.
    if (text == QLatin1Char('-') + locale.zeroDigit()) text = locale.zeroDigit();
    return text;
}

// Text is tried first and never reaches the default: text without a number gives 0. The default is
// for values that are neither text nor a number.
float PropertyViewController::floatValue(const platform::scene::Value& value, float defaultValue) {
    if (const std::string* text = value.text()) return platform::foundation::floatValue(*text);
    if (const double* number = value.get<double>()) return static_cast<float>(*number);
    if (const std::int64_t* integer = value.get<std::int64_t>()) return static_cast<float>(*integer);
    return defaultValue;
}

void PropertyViewController::setFloatValue(const platform::scene::Value& value, const std::vector<QWidget*>& controls,
                                           float defaultValue) {
    const float number = floatValue(value, defaultValue);
    for (QWidget* control : controls) {
        // Each control is matched by the first type that fits, and a null pointer or another kind
        // of widget is skipped. DoubleSlider is tested before QAbstractSlider so that it receives
        // the unrounded number; a plain slider gets the nearest integer, with 2.5 giving 3.
        if (auto* field = qobject_cast<QLineEdit*>(control))
            field->setText(localizedStringValue(number));
        else if (auto* slider = qobject_cast<DoubleSlider*>(control))
            slider->setDoubleValue(number);
        else if (auto* intSlider = qobject_cast<QAbstractSlider*>(control))
            intSlider->setValue(static_cast<int>(std::lround(number)));
        else if (auto* spinBox = qobject_cast<QDoubleSpinBox*>(control))
            spinBox->setValue(number);
    }
}

// The text match is exact, so "True" or an empty string gives none. A numeric 1 gives none as
// well; only text and real flags count.
std::optional<bool> PropertyViewController::boolValue(const platform::scene::Value& value) {
    if (const std::string* text = value.text()) {
        if (*text == "true" || *text == "1") return true;
        if (*text == "false" || *text == "0") return false;
        return std::nullopt;
    }
    if (const bool* flag = value.get<bool>()) return *flag;
    return std::nullopt;
}

void PropertyViewController::setState(const platform::scene::Value& value, const std::vector<QCheckBox*>& buttons) {
    const std::optional<bool> flag = boolValue(value);
    for (QCheckBox* button : buttons) {
        if (!button) continue;
        // Only a box that shows the mixed state lets the user click through it.
        button->setTristate(!flag.has_value());
        // Has to follow setTristate(), as the mixed state is valid only on a tristate box.
        button->setCheckState(!flag ? Qt::PartiallyChecked : (*flag ? Qt::Checked : Qt::Unchecked));
    }
}

std::optional<int> PropertyViewController::intValue(const platform::scene::Value& value) {
    if (const std::string* text = value.text()) return platform::foundation::parseInt(*text);
    if (const std::int64_t* integer = value.get<std::int64_t>()) {
        // An integer outside the range of int gives none rather than a wrapped number. A double
        // gives none even when it is whole.
        if (*integer < std::numeric_limits<int>::min() || *integer > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(*integer);
    }
    return std::nullopt;
}

} // namespace surfkit::ui
