// The sliders of a map item: a continuous double slider (a map is tuned by eye, so its edits follow the knob) that
// announces a double-click ("ControlSliderDoubleClick", the slider as object), on which the item resets the slider
// to its default.
#pragma once

#include "SurfkitUI/Controls/DoubleSlider.h"

namespace lumatex {

class ControlSlider : public surfkit::ui::DoubleSlider {
    Q_OBJECT
public:
    static constexpr const char* doubleClickNotification = "ControlSliderDoubleClick";
    explicit ControlSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace lumatex
