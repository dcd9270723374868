// One control row of a map item: the label, the slider and the value of one of its filter's sliders (a
// ControlSetting, the represented object). Moving the slider stores the value, cut to hundredths, as text in the
// setting and announces "FilterControlValueChangedNotification" with the row as object. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <optional>

#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"
#include "SurfkitCore/PBRConfiguration/ControlSetting.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

class FilterControlViewController : public surfkit::ui::ViewController {
    Q_OBJECT
public:
    static constexpr const char* valueChangedNotification = "FilterControlValueChangedNotification";
    using ViewController::ViewController;

    std::optional<surfkit::ControlSetting> controlSetting() const;
    QLabel* labelTextField() const { return labelTextField_; }
    ControlSlider* slider() const { return slider_; }
    QLabel* valueTextField() const { return valueTextField_; }
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);

    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;
    // The slider and the value text from the setting.
    void updateControls();
    void sliderAction(double value);

protected:
    QWidget* loadView() override;

private:
    QPointer<QLabel> labelTextField_, valueTextField_;
    QPointer<ControlSlider> slider_;
    bool isEnabled_ = true;
};

} // namespace lumatex
