#include "Lumatex/Lumatex/FilterViewController/FilterPopover.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"

namespace lumatex {

// Watches the whole program for presses outside the popover; a separate object, so that the popover's own filter of
// its window sees each of the window's events once.
class FilterPopover::OutsideWatcher : public QObject {
public:
    explicit OutsideWatcher(FilterPopover* popover) : QObject(popover), popover_(popover) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TabletPress:
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && popover_->isShown() && !popover_->contains(widget))
                popover_->closeRequest();
            break;
        default:
            break;
        }
        return false;
    }

private:
    FilterPopover* popover_;
};

FilterPopover::FilterPopover(QObject* parent) : Popover(parent), watcher_(new OutsideWatcher(this)) {
    qApp->installEventFilter(watcher_);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && isShown() && !contains(now)) closeRequest();
    });
}

FilterPopover::~FilterPopover() {
    qApp->removeEventFilter(watcher_);
}

bool FilterPopover::isEditing() const {
    const auto* preview = qobject_cast<const FilterPreviewViewController*>(contentViewController());
    return preview && preview->editView();
}

void FilterPopover::close() {
    if (isEditing()) return;
    Popover::close();
}

bool FilterPopover::contains(const QWidget* widget) const {
    const QWidget* own = window();
    if (!widget || !own) return false;
    for (const QWidget* top = widget->window(); top;
         top = top->parentWidget() ? top->parentWidget()->window() : nullptr)
        if (top == own || top->windowType() == Qt::Popup) return true;
    return false;
}

void FilterPopover::closeRequest() {
    if (requestPending_) return;
    requestPending_ = true;
    // The press gives the focus to the widget under it first; the answer looks at where the focus went.
    QTimer::singleShot(0, this, [this] {
        requestPending_ = false;
        if (!isShown() || isEditing()) return;
        if (!shouldClose_ || shouldClose_()) emit closeRequested();
    });
}

bool FilterPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Close && isEditing()) {
        event->ignore();
        return true;
    }
    return Popover::eventFilter(watched, event);
}

} // namespace lumatex
