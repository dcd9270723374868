#include "Lumatex/Lumatex/Workspace/SplitViewController.h"

#include <QPainter>
#include <QSplitter>
#include <QSplitterHandle>
#include <QWidget>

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
    return controller_->isViewLoaded() && controller_->view()->isHidden();
}

void SplitViewItem::setCollapsed(bool collapsed) {
    // The splitter hides the item's divider with the item.
    controller_->view()->setHidden(collapsed);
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
    items_.push_back(std::unique_ptr<SplitViewItem>(new SplitViewItem(this, controller)));
    SplitViewItem* item = items_.back().get();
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
