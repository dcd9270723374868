// The content of the value entry popover of a map item's slider: the slider is the represented object, the field
// starts with settingValue; saving hands a non-empty text to the delegate (unless the entry was cancelled) and
// closes the popover. Main thread only.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <string>

#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

class ControlSlider;
class SetValueViewController;

class SetValueViewControllerDelegate {
public:
    virtual ~SetValueViewControllerDelegate() = default;
    virtual void setValue(SetValueViewController* controller, const std::string& text) = 0;
};

class SetValueViewController : public surfkit::ui::ViewController {
    Q_OBJECT
public:
    using ViewController::ViewController;

    SetValueViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SetValueViewControllerDelegate* delegate) { delegate_ = delegate; }
    const std::string& settingValue() const { return settingValue_; }
    void setSettingValue(std::string value);
    QLineEdit* valueTextField() const { return valueTextField_; }
    ControlSlider* slider() const;

    void cancel() { cancelled_ = true; }
    void saveAction();

signals:
    void dismissed();

protected:
    QWidget* loadView() override;

private:
    SetValueViewControllerDelegate* delegate_ = nullptr;
    std::string settingValue_;
    QPointer<QLineEdit> valueTextField_;
    bool cancelled_ = false;
};

} // namespace lumatex
