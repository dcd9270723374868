// A view controller that shows another's view without owning it, for a popover whose content lives on after the
// popover: the view is shown inside the controller's frame and handed back (hidden, without parent) when the
// controller goes.
#pragma once

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "SurfkitUI/Controls/ViewController.h"

namespace surfkit::ui {

class BorrowedViewController : public ViewController {
public:
    explicit BorrowedViewController(QWidget* content) : content_(content) {}
    ~BorrowedViewController() override {
        if (content_) {
            content_->hide();
            content_->setParent(nullptr);
        }
    }

protected:
    QWidget* loadView() override {
        auto* frame = new QWidget;
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content_);
        content_->show();
        return frame;
    }

private:
    QPointer<QWidget> content_;
};

} // namespace surfkit::ui
