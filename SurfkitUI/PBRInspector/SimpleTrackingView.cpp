/*
 * Turns Qt's pointer events into enter and exit calls for rectangles within the view. Enter and
 * move events hand track() a position and a leave event hands it none; track() finds the area
 * there and compares it with the remembered one. Resizing rebuilds the areas.
 */
#include "SurfkitUI/PBRInspector/SimpleTrackingView.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace surfkit::ui {

SimpleTrackingView::SimpleTrackingView(QWidget* parent) : QWidget(parent) {
    // Without this Qt sends moves only while a button is held, and crossings between areas would
    // be missed.
    setMouseTracking(true);
    updateViewTrackingAreas();
}

std::vector<QRectF> SimpleTrackingView::trackingRects() const {
    return {QRectF(rect())};
}

std::vector<SimpleTrackingView::TrackingArea> SimpleTrackingView::makeTrackingAreas() const {
    std::vector<TrackingArea> areas;
    const auto rects = trackingRects();
    for (std::size_t i = 0; i < rects.size(); ++i)
        areas.push_back({rects[i], static_cast<int>(i)});
    return areas;
}

void SimpleTrackingView::updateViewTrackingAreas() {
    viewTrackingAreas_ = makeTrackingAreas();
    // track() indexes the list with this position, so one past the new end must be dropped.
    if (currentArea_ && *currentArea_ >= viewTrackingAreas_.size()) currentArea_.reset();
}

void SimpleTrackingView::mouseEntered(const TrackingEvent&) {
    trackingEntered_ = true;
}

void SimpleTrackingView::mouseExited(const TrackingEvent&) {
    trackingEntered_ = false;
}

void SimpleTrackingView::track(std::optional<QPointF> point, double timestamp) {
    std::optional<std::size_t> area;
    if (point)
        for (std::size_t i = 0; i < viewTrackingAreas_.size() && !area; ++i)
            if (viewTrackingAreas_[i].rect.contains(*point)) area = i;
    if (area == currentArea_) return;
    const std::optional<std::size_t> left = currentArea_;
    currentArea_ = area;
    // The exit comes before the entry: moving from area 0 to area 1 calls mouseExited with 0, then
    // mouseEntered with 1.
    if (left) mouseExited({viewTrackingAreas_[*left].index, timestamp});
    if (area) mouseEntered({viewTrackingAreas_[*area].index, timestamp});
}

void SimpleTrackingView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Qt gives milliseconds; 2500 becomes 2.5 seconds.
    track(event->position(), static_cast<double>(event->timestamp()) / 1000.0);
}

void SimpleTrackingView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    track(std::nullopt, 0);
}

void SimpleTrackingView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    track(event->position(), static_cast<double>(event->timestamp()) / 1000.0);
}

void SimpleTrackingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateViewTrackingAreas();
}

} // namespace surfkit::ui
