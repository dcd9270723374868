/*
 * Shows a preview window without activating it, lets its delegate correct its size, and tears it
 * down on closing. A close passes the delegate's veto, then empties the process-wide controller
 * slot, then posts the closing notice. The controller in that slot owns the panel, so its release
 * is put off until the close event has returned.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/FloatingPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/Controls/WindowPlacement.h"

namespace lumatex {

using platform::foundation::NotificationCenter;

std::shared_ptr<PreviewWindowController>& previewWindowController() {
    static std::shared_ptr<PreviewWindowController> controller;
    return controller;
}

FloatingPanel::FloatingPanel(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void FloatingPanel::orderFront() {
    // First shown centred on the screen of the window in front, then wherever it was put.
    if (!placed_) surfkit::ui::centreOnScreenOf(this, size(), QApplication::activeWindow());
    placed_ = true;
    show();
    raise();
    NotificationCenter::defaultCenter().post(didShowNotification, static_cast<const QWidget*>(this));
}

void FloatingPanel::closeEvent(QCloseEvent* event) {
    if (delegate_ && !delegate_->windowShouldClose(this)) return event->ignore();
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    // The controller may own this panel: it goes on the next turn, after this close has returned.
    if (auto& shared = previewWindowController(); shared && shared->window() == this) {
        // The pointer moves into the timer's closure, so the controller and its panel outlive this
        // handler and the notification below, which still carries the panel's address.
        QTimer::singleShot(0, [keep = std::move(shared)] {});
        shared = nullptr;
    }
    NotificationCenter::defaultCenter().post(didCloseNotification, static_cast<const QWidget*>(this));
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A burst of resize events leads to one question to the delegate, asked with the size reached
    // by then. The correcting resize() raises a new event and so a new question; this settles once
    // the delegate returns the current size.
    if (!delegate_ || resizePending_) return;
    resizePending_ = true;
    QTimer::singleShot(0, this, [this] {
        resizePending_ = false;
        if (!delegate_) return;
        const QSize wanted = delegate_->windowDidResize(this, size());
        if (wanted.isValid() && wanted != size()) resize(wanted);
    });
}

PreviewWindowController::PreviewWindowController() : window_(new FloatingPanel) {
    window_->resize(512, 512);
}

PreviewWindowController::~PreviewWindowController() {
    // The view belongs to the content controller, so it leaves the panel before the panel deletes
    // its children.
    if (content_ && content_->isViewLoaded()) content_->view()->setParent(nullptr);
    delete window_.data();
}

void PreviewWindowController::setContentViewController(surfkit::ui::ViewController* controller) {
    if (content_ && content_->isViewLoaded() && content_ != controller) {
        window_->layout()->removeWidget(content_->view());
        content_->view()->setParent(nullptr);
    }
    content_ = controller;
    if (!controller) return;
    window_->layout()->addWidget(controller->view());
}

} // namespace lumatex
