/*
 * Lets a view inside a menu act as a menu item. Entries and exits keep the last area and the time
 * it was entered, and repaint the view when the pointer state changes. A release while the pointer
 * is inside then finds the enclosing QWidgetAction, closes the menus, puts the value in the action
 * and triggers it.
 */
#include "SurfkitUI/PBRInspector/TrackingAreaView.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWidgetAction>

namespace surfkit::ui {

TrackingAreaView::TrackingAreaView(QWidget* parent) : SimpleTrackingView(parent) {}

bool TrackingAreaView::event(QEvent* event) {
    // A view moved into another parent (a menu) starts its guard afresh.
    if (event->type() == QEvent::ParentChange) lastEnteredTime_ = 0;
    return SimpleTrackingView::event(event);
}

void TrackingAreaView::mouseEntered(const TrackingEvent& event) {
    const int index = event.index.value_or(-1);
    // Entering the same area again keeps the earlier time; only a change of area starts the delay
    // anew.
    if (index != whichTrackID_) {
        lastEnteredTime_ = event.timestamp;
        whichTrackID_ = index;
    }
    if (!trackingEntered()) {
        setTrackingEntered(true);
        update();
    }
}

void TrackingAreaView::mouseExited(const TrackingEvent& event) {
    const int index = event.index.value_or(-1);
    if (index != whichTrackID_) whichTrackID_ = index;
    if (trackingEntered()) {
        setTrackingEntered(false);
        update();
    }
}

QWidgetAction* TrackingAreaView::enclosingMenuItem() const {
    QMenu* menu = enclosingMenu();
    if (!menu) return nullptr;
    for (QAction* action : menu->actions()) {
        auto* item = qobject_cast<QWidgetAction*>(action);
        // A view nested deeper in the action's widget is not matched.
        if (item && (item->defaultWidget() == this)) return item;
    }
    return nullptr;
}

QMenu* TrackingAreaView::enclosingMenu() const {
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget())
        if (auto* menu = qobject_cast<QMenu*>(parent)) return menu;
    return nullptr;
}

QVariant TrackingAreaView::menuItemValue(const QMouseEvent*) const {
    QWidgetAction* item = enclosingMenuItem();
    return item ? item->data() : QVariant();
}

void TrackingAreaView::mouseReleaseEvent(QMouseEvent* event) {
    if (!trackingEntered()) return;
    // A release too soon after entry chooses nothing and leaves the state as it is.
    if (static_cast<double>(event->timestamp()) / 1000.0 - lastEnteredTime_ < chooseDelay) return;
    if (QWidgetAction* item = enclosingMenuItem()) {
        const QVariant value = menuItemValue(event);
        // Close the whole chain of open menus (the item's menu and the menus it opened from), then choose.
        enclosingMenu()->close();
        for (QWidget* open = QApplication::activePopupWidget(); qobject_cast<QMenu*>(open);) {
            open->close();
            QWidget* next = QApplication::activePopupWidget();
            // A popup that is still active after close() would otherwise keep the loop running
            // forever.
            if (next == open) break;
            open = next;
        }
        // Set before trigger() so that whatever the action calls can read the choice from its
        // data.
        item->setData(value);
        item->trigger();
    }
    whichTrackID_ = notFound;
    lastEnteredTime_ = 0;
    setTrackingEntered(false);
    update();
}

} // namespace surfkit::ui
