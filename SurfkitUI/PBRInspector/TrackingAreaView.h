// A view inside a menu item that behaves like the item: it remembers which of its areas the pointer entered last and
// when, and a mouse release inside an area, at least 0.2 s after the pointer entered it, closes the menus and
// triggers the enclosing item (the QWidgetAction of a menu whose default widget this view is) with the value the view
// chooses as the item's data. The guard keeps the release of the click that opened the menu from choosing at once. Main
// thread only.
#pragma once

#include <QVariant>
#include <optional>

#include "SurfkitUI/PBRInspector/SimpleTrackingView.h"

class QMenu;
class QWidgetAction;

namespace surfkit::ui {

class TrackingAreaView : public SimpleTrackingView {
    Q_OBJECT
public:
    // The least time, in seconds, between entering an area and a release that chooses.
    static constexpr double chooseDelay = 0.2;
    // whichTrackID before any area was entered or left.
    static constexpr int notFound = -2;

    explicit TrackingAreaView(QWidget* parent = nullptr);

    int whichTrackID() const { return whichTrackID_; }
    double lastEnteredTime() const { return lastEnteredTime_; }

    // The menu item that shows this view, and its menu; none when the view is in none.
    QWidgetAction* enclosingMenuItem() const;
    QMenu* enclosingMenu() const;

    // The value the release chooses, stored as the item's data; the base keeps the item's current data.
    virtual QVariant menuItemValue(const QMouseEvent* event) const;

    void mouseEntered(const TrackingEvent& event) override;
    void mouseExited(const TrackingEvent& event) override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    int whichTrackID_ = notFound;
    double lastEnteredTime_ = 0;
};

} // namespace surfkit::ui
