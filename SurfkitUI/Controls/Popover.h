// A panel that hangs beside a place in a window and shows one controller's view: a frameless top-level window placed
// against the place's rectangle on the preferred side, flipped to the other side when it would leave the screen. A
// transient popover closes when the user clicks elsewhere (a Qt popup); an application-defined one stays until code
// closes it. A popover whose content changes its size while shown is placed again. The popover owns its content
// controller. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include "SurfkitUI/Controls/ViewController.h"

class QWidget;

namespace surfkit::ui {

class Popover : public QObject {
    Q_OBJECT
public:
    enum class Behavior { applicationDefined, transient };
    // The side of the rectangle the popover hangs on.
    enum class Edge { minX, maxX, minY, maxY };
    // The gap between the rectangle and the popover.
    static constexpr int spacing = 6;

    explicit Popover(QObject* parent = nullptr);
    ~Popover() override;

    void setContentViewController(ViewControllerPtr content);
    ViewController* contentViewController() const { return content_.get(); }
    void setBehavior(Behavior behavior) { behavior_ = behavior; }
    Behavior behavior() const { return behavior_; }

    // Shows the content beside the rectangle, given in the view's coordinates, on the edge (or the opposite one
    // when the screen has no room there). Nothing without content or view.
    void show(const QRect& relativeTo, QWidget* ofView, Edge preferredEdge);
    void close();
    bool isShown() const;
    // The popover's window while it exists (made by the first show).
    QWidget* window() const { return window_.data(); }

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Beside the place the last show() named, on its screen's free area.
    void place();

    ViewControllerPtr content_;
    QPointer<QWidget> window_;
    Behavior behavior_ = Behavior::transient;
    QRect anchor_, area_;
    Edge edge_ = Edge::maxY;
    bool placing_ = false;
};

// Where a popover of that size hangs beside the rectangle (global coordinates) on the edge, kept on the screen's
// free area: on the opposite edge when the preferred one has no room, then moved inside the area.
QRect popoverFrame(const QRect& anchor, const QSize& size, Popover::Edge edge, const QRect& screen);

} // namespace surfkit::ui
