// A controller that lays its items' views side by side (or one above the other) in a QSplitter. Each item holds one
// child controller, may be collapsed (hidden; its divider goes with it) and keeps its thickness between a minimum
// and a maximum (widths for a horizontal split, heights for a vertical one). The controller owns the items'
// controllers. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "SurfkitUI/Controls/ViewController.h"

class QSplitter;

namespace lumatex {

class SplitViewController;

class SplitViewItem {
public:
    surfkit::ui::ViewController* viewController() const { return controller_; }
    // While an animated change runs, the state it ends in.
    bool isCollapsed() const;
    void setCollapsed(bool collapsed);
    // The same, with the item's thickness running to or from nothing over the duration (milliseconds; 0 changes at
    // once); the completion runs when it has ended (at once for 0). A change while one runs ends the running one.
    void setCollapsed(bool collapsed, int durationMs, std::function<void()> completion);
    void setMinimumThickness(int thickness);
    void setMaximumThickness(int thickness);
    int minimumThickness() const { return minimum_; }
    int maximumThickness() const { return maximum_; }

private:
    friend class SplitViewController;
    SplitViewItem(SplitViewController* owner, surfkit::ui::ViewController* controller)
        : owner_(owner), controller_(controller) {}

    SplitViewController* owner_;
    surfkit::ui::ViewController* controller_;
    void finishAnimation();

    int minimum_ = 0;
    int maximum_ = QWIDGETSIZE_MAX;
    // The thickness before the last collapse, to expand to.
    int lastThickness_ = 0;
    std::optional<bool> animatingTo_;
    QPointer<QObject> animation_;
    std::function<void()> animationEnd_;
};

class SplitViewController : public surfkit::ui::ViewController {
    Q_OBJECT
public:
    // Horizontal: items side by side; vertical: one above the other.
    explicit SplitViewController(Qt::Orientation orientation, QObject* parent = nullptr);
    ~SplitViewController() override;

    // Adds an item for the controller, which becomes a child of this one. Before or after the view loaded.
    SplitViewItem* addSplitViewItem(surfkit::ui::ViewController* controller);
    const std::vector<std::unique_ptr<SplitViewItem>>& splitViewItems() const { return items_; }
    // The item at the index, or null.
    SplitViewItem* splitViewItem(std::size_t index) const;
    // The splitter; null until the view has loaded.
    QSplitter* splitView() const { return splitter_; }

protected:
    QWidget* loadView() override;

private:
    friend class SplitViewItem;
    void applyLimits(SplitViewItem& item) const;

    Qt::Orientation orientation_;
    QSplitter* splitter_ = nullptr;
    std::vector<std::unique_ptr<SplitViewItem>> items_;
};

} // namespace lumatex
