// The base of every pane of the two inspectors: a weak link to the pane that hosts it, refresh() to re-read the
// pane's controls, the steps of its plus-minus text fields, and the operations that put stored material values into
// controls.
//
// Stored values reach a pane as text from the document's configuration (numbers as decimal text in the C locale,
// flags as "1"/"0" or "true"/"false") or as the live material's own values (numbers, integers, flags); both arrive
// as a scene value. Numbers shown in text fields are written in the user's locale. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "Platform/Scene/Value.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

class QCheckBox;
class QLineEdit;
class QWidget;

namespace surfkit::ui {

class PropertyViewController : public ViewController, public PlusMinusTextFieldCellDelegate {
    Q_OBJECT
public:
    explicit PropertyViewController(QObject* parent = nullptr);

    // The pane that hosts this one, held weakly; this class never reads it.
    PropertyViewController* delegate() const { return delegate_; }
    void setDelegate(PropertyViewController* delegate) { delegate_ = delegate; }

    // Re-reads the pane's controls from the current document and selection; the base does nothing.
    virtual void refresh() {}

    // A press on a plus-minus field's image: the field's number (read as floatValueOfText does) goes up or down by
    // a step chosen from it (0.1 for 0; 0.001 below 0.01 in magnitude, 0.01 below 0.1, else 0.1), is written back
    // in the user's locale, and the change is announced as the user's own edit (the field's textEdited signal), so
    // that the pane stores it as after typing.
    void plusClicked(QLineEdit* textField) override;
    void minusClicked(QLineEdit* textField) override;
    // The step for a number, as above.
    static float stepFor(float value);

    // --- Stored values into controls -----------------------------------------------------------------------------
    // Text: its number with "." or else "," as decimal separator, 0 for text that holds none; a number (not a flag):
    // that number; anything else: the default.
    static float floatValue(const platform::scene::Value& value, float defaultValue);
    // The number floatValue gives, into each control: text fields (QLineEdit) show it in the user's locale with 0 to
    // 3 fraction digits, sliders (DoubleSlider, QAbstractSlider) and spin boxes take the number.
    static void setFloatValue(const platform::scene::Value& value, const std::vector<QWidget*>& controls,
                              float defaultValue);
    // Text "true" or "1": true; "false" or "0": false; a flag: that flag; anything else: none.
    static std::optional<bool> boolValue(const platform::scene::Value& value);
    // Each check box on for true, off for false, mixed for none.
    static void setState(const platform::scene::Value& value, const std::vector<QCheckBox*>& buttons);
    // Text that is wholly a decimal integer: that integer; an integer: itself; anything else: none.
    static std::optional<int> intValue(const platform::scene::Value& value);

    // A number as text fields show it: the user's locale, 0 to 3 fraction digits, no group separators.
    static QString localizedStringValue(float value);
    // A number typed into a field: "." or else "," as decimal separator, 0 for text that holds none.
    static float floatValueOfText(const QString& text);

private:
    void step(QLineEdit* textField, int direction);

    QPointer<PropertyViewController> delegate_;
};

} // namespace surfkit::ui
