// One control row of a map item: the label, the slider and the value of one of its filter's sliders. The row's
// model is its represented object, a ControlSetting; applying one sets the label and the slider's range and then
// the value. Moving the slider stores the value, cut to hundredths, as the setting's shortest number text, and
// announces "FilterControlValueChangedNotification" with the row as object. Values show one fraction digit in the
// user's locale. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <optional>

#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"
#include "SurfkitCore/PBRConfiguration/ControlSetting.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

class FilterControlViewController : public surfkit::ui::ViewController {
    Q_OBJECT
public:
    static constexpr const char* valueChangedNotification = "FilterControlValueChangedNotification";
    // Every row has this one compact height.
    static constexpr int rowHeight = 22;
    using ViewController::ViewController;

    // The represented object as a setting; none when it is something else.
    std::optional<surfkit::ControlSetting> controlSetting() const;
    // Reads the setting, lets the change run on it and stores it back (which applies the whole row again).
    void modifyControlSetting(const std::function<void(surfkit::ControlSetting&)>& change);

    QLabel* labelTextField() const { return labelTextField_; }
    ControlSlider* slider() const { return slider_; }
    QLabel* valueTextField() const { return valueTextField_; }
    bool isEnabled() const { return isEnabled_; }
    // Takes effect with the next updateControls().
    void setEnabled(bool enabled) { isEnabled_ = enabled; }

    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;
    // The slider's value and enabled state and the value text, from the setting.
    void updateControls();
    // updateControls() on the next turn of the main queue.
    void updateControlsLater();
    // The slider's action: stores its value and announces the change.
    void sliderChanged();
    // The value a slider position stores: cut toward zero to hundredths.
    static float storedValue(double sliderValue);

protected:
    QWidget* loadView() override;

private:
    void applySetting();

    QPointer<QLabel> labelTextField_, valueTextField_;
    QPointer<ControlSlider> slider_;
    bool isEnabled_ = true;
};

} // namespace lumatex
