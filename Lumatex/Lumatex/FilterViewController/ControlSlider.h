// The sliders of a map item: a double slider that announces a double-click ("ControlSliderDoubleClick", the slider
// as object) instead of tracking it, on which the item resets the slider to its default. The first click of a
// double-click moves the knob as usual; the second never reaches the slider.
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
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Between the second press of a double-click and its release: the slider does not track.
    bool swallowing_ = false;
};

} // namespace lumatex
