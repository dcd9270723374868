// A view that follows the pointer over a list of rectangles of its own (its tracking areas; one, its whole rectangle,
// by default): it is told when the pointer enters or leaves an area, with the area's index, and keeps whether the
// pointer is inside one. The areas are made again whenever the view's size changes. Main thread only.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

namespace surfkit::ui {

class SimpleTrackingView : public QWidget {
    Q_OBJECT
public:
    struct TrackingArea {
        QRectF rect;
        // The area's position in the list; none for an area made without one.
        std::optional<int> index;
    };
    // One entry into or exit from an area: the area, and the time of the event that caused it (in seconds, the
    // events' own time base).
    struct TrackingEvent {
        std::optional<int> index;
        double timestamp = 0;
    };

    explicit SimpleTrackingView(QWidget* parent = nullptr);

    bool trackingEntered() const { return trackingEntered_; }
    const std::vector<TrackingArea>& viewTrackingAreas() const { return viewTrackingAreas_; }

    // The rectangles to follow, in the view's coordinates; the base: the whole view.
    virtual std::vector<QRectF> trackingRects() const;
    // One area per rectangle, in order, each with its position as index.
    virtual std::vector<TrackingArea> makeTrackingAreas() const;
    // Replaces the areas with makeTrackingAreas().
    void updateViewTrackingAreas();

    // The pointer entered or left an area. The base sets or clears trackingEntered.
    virtual void mouseEntered(const TrackingEvent& event);
    virtual void mouseExited(const TrackingEvent& event);

protected:
    void setTrackingEntered(bool entered) { trackingEntered_ = entered; }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Moves the pointer's area to the one at the point (none outside every area).
    void track(std::optional<QPointF> point, double timestamp);

    std::vector<TrackingArea> viewTrackingAreas_;
    bool trackingEntered_ = false;
    // The position in viewTrackingAreas_ of the area the pointer is in.
    std::optional<std::size_t> currentArea_;
};

} // namespace surfkit::ui
