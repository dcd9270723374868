// The sliders of a map item: a double slider that announces a double-click ("ControlSliderDoubleClick", the slider
// as object), on which the item resets the slider to its default.
#pragma once

#include "SurfkitUI/Controls/DoubleSlider.h"

namespace lumatex {

class ControlSlider : public surfkit::ui::DoubleSlider {
    Q_OBJECT
public:
    static constexpr const char* doubleClickNotification = "ControlSliderDoubleClick";
    using DoubleSlider::DoubleSlider;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace lumatex
