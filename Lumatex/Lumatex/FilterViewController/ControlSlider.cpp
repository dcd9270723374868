#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"

#include <QMouseEvent>

#include "Platform/Foundation/NotificationCenter.h"

namespace lumatex {

ControlSlider::ControlSlider(Qt::Orientation orientation, QWidget* parent) : DoubleSlider(orientation, parent) {
    setContinuous(true);
}

void ControlSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    // Not passed on: the second click never moves the knob (the first one did, as a plain click).
    event->accept();
    platform::foundation::NotificationCenter::defaultCenter().post(doubleClickNotification, this);
}

} // namespace lumatex
