// The content of the value entry popover of a map item's slider: one text field, a save button and a cancel. The
// slider is the represented object; the field starts with settingValue (the typed characters) and the caret behind
// them. Saving is offered only for a text that reads (with "." or else "," as decimal separator; unreadable text
// counts as 0) strictly between -100 and 100, whatever the slider's own range. A save hands a non-empty text to the
// delegate and closes the popover; a cancel (Escape) drops the text, also against a save that arrives afterwards.
// Main thread only.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <string>

#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

class ControlSlider;
class SetValueViewController;

class SetValueViewControllerDelegate {
public:
    virtual ~SetValueViewControllerDelegate() = default;
    // The controller's field holds the text to apply.
    virtual void setValueViewControllerDidSave(SetValueViewController* controller) = 0;
};

class SetValueViewController : public surfkit::ui::ViewController {
    Q_OBJECT
public:
    // Values at or beyond these bounds are not offered for saving.
    static constexpr double lowerBound = -100;
    static constexpr double upperBound = 100;

    using ViewController::ViewController;

    SetValueViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SetValueViewControllerDelegate* delegate) { delegate_ = delegate; }
    // Shown when the popover appears; empty for none.
    const std::string& settingValue() const { return settingValue_; }
    void setSettingValue(std::string value) { settingValue_ = std::move(value); }
    QLineEdit* valueTextField() const { return valueTextField_; }
    QPushButton* saveButton() const { return saveButton_; }
    // The represented slider; none when the represented object is something else.
    ControlSlider* slider() const;
    bool willCancel() const { return willCancel_; }

    // Whether the save button offers the text.
    static bool isAcceptable(const std::string& text);

    // The popover is on screen: fills the field, puts the caret behind the text and takes the keyboard.
    void viewDidAppear();
    void validateValue();
    void save();
    void saveAction() { save(); }
    void cancelAction();

signals:
    // The popover showing the controller is to close.
    void dismissed();

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SetValueViewControllerDelegate* delegate_ = nullptr;
    std::string settingValue_;
    QPointer<QLineEdit> valueTextField_;
    QPointer<QPushButton> saveButton_;
    bool willCancel_ = false;
};

} // namespace lumatex
