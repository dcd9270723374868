#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"

#include <QMouseEvent>

#include "Platform/Foundation/NotificationCenter.h"

namespace lumatex {

void ControlSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    platform::foundation::NotificationCenter::defaultCenter().post(doubleClickNotification, this);
}

} // namespace lumatex
