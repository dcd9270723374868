/*
 * Lays child controllers' views out in a QSplitter and collapses or expands them, at once or
 * animated. Items may be added before the view exists; loadView() then puts them into the splitter
 * with their limits. An animated change loosens the item's minimum, moves thickness between the
 * item and its largest neighbour, and ends in finishAnimation(), which restores the limits, sets
 * the final visibility and runs the completion. Each new change first finishes the running one, so
 * one animation at most runs per item.
 */
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"

#include <QPainter>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

namespace lumatex {

namespace {

// A divider of one line in the palette's mid tone, so that the panes read apart also while they are empty.
class DividerHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Mid));
    }
};

class DividerSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new DividerHandle(orientation(), this); }
};

} // namespace

bool SplitViewItem::isCollapsed() const {
    if (animatingTo_) return *animatingTo_;
    // isViewLoaded() is asked first, so that the query does not touch a view that has not been
    // loaded.
    return controller_->isViewLoaded() && controller_->view()->isHidden();
}

void SplitViewItem::setCollapsed(bool collapsed) {
    finishAnimation();
    QWidget* view = controller_->view();
    // Only a shown view is measured, so collapsing twice keeps the thickness from the first time.
    if (collapsed && !view->isHidden())
        lastThickness_ = owner_->orientation_ == Qt::Horizontal ? view->width() : view->height();
    // The splitter hides the item's divider with the item.
    view->setHidden(collapsed);
}

// Ends a running change at its final state, whether it ran out or a new change cuts it short;
// without one it does nothing.
void SplitViewItem::finishAnimation() {
    if (!animatingTo_) return;
    if (animation_) {
        // Disconnecting stops further steps from a cut-short animation. It is deleted later
        // because this may be running inside its own finished signal.
        animation_->disconnect();
        animation_->deleteLater();
    }
    const bool collapsed = *animatingTo_;
    animatingTo_.reset();
    owner_->applyLimits(*this);
    controller_->view()->setHidden(collapsed);
    // The completion is moved out and the state cleared before it is called, so it may start
    // another change on this item without that one being lost or ended.
    if (auto end = std::move(animationEnd_)) {
        animationEnd_ = nullptr;
        end();
    }
}

void SplitViewItem::setCollapsed(bool collapsed, int durationMs, std::function<void()> completion) {
    finishAnimation();
    QSplitter* splitter = owner_->splitter_;
    QWidget* view = controller_->view();
    const int index = splitter ? splitter->indexOf(view) : -1;
    // Nothing can be animated with no duration, outside a splitter, in an invisible splitter or
    // when the state is already reached; the change and the completion then happen before this
    // returns.
    if (durationMs <= 0 || index < 0 || !splitter->isVisible() || collapsed == view->isHidden()) {
        setCollapsed(collapsed);
        if (completion) completion();
        return;
    }
    const bool horizontal = owner_->orientation_ == Qt::Horizontal;
    const int current = horizontal ? view->width() : view->height();
    if (collapsed) lastThickness_ = current;
    // The target stays within the limits: with a minimum of 200 and a maximum of 400, a last
    // thickness of 900 opens to 400, and an item never measured (0) opens to 200.
    const int target = std::clamp(lastThickness_ > 0 ? lastThickness_ : minimum_, minimum_, maximum_);
    // The limits give way while the thickness runs through them.
    if (horizontal)
        view->setMinimumWidth(0);
    else
        view->setMinimumHeight(0);
    if (!collapsed) {
        // The sizes are read before the view is shown, so they hold the neighbours' present
        // thicknesses and the item starts from 0.
        QList<int> sizes = splitter->sizes();
        sizes[index] = 0;
        view->setHidden(false);
        splitter->setSizes(sizes);
    }
    animatingTo_ = collapsed;
    animationEnd_ = std::move(completion);
    auto* animation = new QVariantAnimation(splitter);
    animation_ = animation;
    animation->setDuration(durationMs);
    animation->setStartValue(collapsed ? current : 0);
    animation->setEndValue(collapsed ? 0 : target);
    // Each step takes the item's change from the largest other pane, which keeps the sum. Sizes
    // {200, 600} with item 0 at value 150 give a delta of -50 and become {150, 650}.
    QObject::connect(animation, &QVariantAnimation::valueChanged, splitter, [splitter, index](const QVariant& value) {
        QList<int> sizes = splitter->sizes();
        int largest = -1;
        for (int i = 0; i < sizes.size(); ++i)
            if (i != index && sizes[i] > 0 && (largest < 0 || sizes[i] > sizes[largest])) largest = i;
        const int delta = value.toInt() - sizes[index];
        sizes[index] += delta;
        if (largest >= 0) sizes[largest] = std::max(0, sizes[largest] - delta);
        splitter->setSizes(sizes);
    });
    QObject::connect(animation, &QVariantAnimation::finished, splitter, [this] { finishAnimation(); });
    animation->start();
}

void SplitViewItem::setMinimumThickness(int thickness) {
    minimum_ = thickness;
    owner_->applyLimits(*this);
}

void SplitViewItem::setMaximumThickness(int thickness) {
    maximum_ = thickness;
    owner_->applyLimits(*this);
}

SplitViewController::SplitViewController(Qt::Orientation orientation, QObject* parent)
    : ViewController(parent), orientation_(orientation) {}

SplitViewController::~SplitViewController() = default;

SplitViewItem* SplitViewController::addSplitViewItem(surfkit::ui::ViewController* controller) {
    addChildViewController(controller);
    // Items are held by pointer, so the returned address stays valid when the vector grows.
    items_.push_back(std::unique_ptr<SplitViewItem>(new SplitViewItem(this, controller)));
    SplitViewItem* item = items_.back().get();
    // Before the view has loaded the item just waits in items_ for loadView().
    if (splitter_) {
        splitter_->addWidget(controller->view());
        splitter_->setCollapsible(splitter_->count() - 1, false);
    }
    return item;
}

SplitViewItem* SplitViewController::splitViewItem(std::size_t index) const {
    return index < items_.size() ? items_[index].get() : nullptr;
}

QWidget* SplitViewController::loadView() {
    splitter_ = new DividerSplitter(orientation_);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    for (const auto& item : items_) {
        splitter_->addWidget(item->controller_->view());
        applyLimits(*item);
    }
    return splitter_;
}

void SplitViewController::applyLimits(SplitViewItem& item) const {
    QWidget* view = item.controller_->view();
    if (orientation_ == Qt::Horizontal) {
        view->setMinimumWidth(item.minimum_);
        view->setMaximumWidth(item.maximum_);
    } else {
        view->setMinimumHeight(item.minimum_);
        view->setMaximumHeight(item.maximum_);
    }
}

} // namespace lumatex
