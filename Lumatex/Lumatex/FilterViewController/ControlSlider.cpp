#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"

#include <QMouseEvent>

#include "Platform/Foundation/NotificationCenter.h"

namespace lumatex {

void ControlSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    swallowing_ = true;
    platform::foundation::NotificationCenter::defaultCenter().post(doubleClickNotification, this);
}

void ControlSlider::mouseMoveEvent(QMouseEvent* event) {
    if (swallowing_) {
        event->accept();
        return;
    }
    DoubleSlider::mouseMoveEvent(event);
}

void ControlSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (swallowing_) {
        swallowing_ = false;
        event->accept();
        return;
    }
    DoubleSlider::mouseReleaseEvent(event);
}

} // namespace lumatex
