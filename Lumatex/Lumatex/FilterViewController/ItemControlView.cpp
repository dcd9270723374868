#include "Lumatex/Lumatex/FilterViewController/ItemControlView.h"

#include <QVBoxLayout>

namespace lumatex {

ItemControlView::ItemControlView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

ItemControlView::~ItemControlView() {
    for (auto* row : controllerItems_)
        surfkit::ui::ViewControllerDeleter{}(row);
}

void ItemControlView::setControls(const std::vector<surfkit::ControlSetting>& controls) {
    hideRows(false);
    for (auto* row : controllerItems_)
        surfkit::ui::ViewControllerDeleter{}(row);
    controllerItems_.clear();
    for (const auto& control : controls) {
        auto* row = new FilterControlViewController;
        row->setRepresentedObject(control);
        row->view()->setFixedHeight(rowHeight);
        row->view()->hide();
        layout_->addWidget(row->view());
        controllerItems_.push_back(row);
    }
}

void ItemControlView::showRows(bool) {
    if (expanded_ || controllerItems_.empty()) return;
    expanded_ = true;
    for (auto* row : controllerItems_)
        row->view()->show();
    if (delegate_)
        delegate_->setAdditionalControlHeight(delegate_->additionalControlHeight() +
                                              double(rowHeight) * double(controllerItems_.size()));
}

void ItemControlView::hideRows(bool) {
    if (!expanded_) return;
    expanded_ = false;
    for (auto* row : controllerItems_)
        row->view()->hide();
    if (delegate_)
        delegate_->setAdditionalControlHeight(
            std::max(0.0, delegate_->additionalControlHeight() - double(rowHeight) * double(controllerItems_.size())));
}

} // namespace lumatex
