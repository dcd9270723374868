/*
 * Turns selection and hovering into an open strip and keeps two heights in step with it: the
 * strip's own fixed height and the additional control height held by the delegate. setSelected()
 * and enterEvent() start the opening check, which calls expand() when the pointer is inside;
 * expand() tests each row with fits() and puts it in with showRow(). collapse() takes the same
 * amounts back and keeps the rows for the next opening. processed_ records that an opening was
 * carried out and blocks another until collapse() clears it.
 */
#include "Lumatex/Lumatex/FilterViewController/ItemControlView.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "Platform/Foundation/MainQueue.h"

namespace lumatex {

using platform::foundation::NotificationCenter;

ItemControlView::ItemControlView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("controlView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    controlStackView_ = new QWidget(this);
    controlStackView_->setObjectName(QStringLiteral("controlStackView"));
    stackLayout_ = new QVBoxLayout(controlStackView_);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    stackLayout_->setSpacing(0);
    layout->addWidget(controlStackView_);
    baseLayout_ = new QVBoxLayout;
    baseLayout_->setContentsMargins(0, 0, 0, 0);
    baseLayout_->setSpacing(2);
    layout->addLayout(baseLayout_);
    timer_.setSingleShot(true);
    timer_.setInterval(openingCheckMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] { openingCheck(); });
    // A null object subscribes to the notification from every strip, this one included, so
    // controlViewDidShow() has to sort out its own.
    observer_ = NotificationCenter::defaultCenter().addObserver(
        didShowNotification, nullptr,
        [this](const platform::foundation::Notification& note) { controlViewDidShow(note.object); });
}

ItemControlView::~ItemControlView() {
    observer_ = {};
    timer_.stop();
    // The item goes with its strip: its heights are not adjusted any more.
    delegate_ = nullptr;
    // Takes the row views out of the widget tree, so that QWidget's destructor does not delete
    // them as children before deleteRows() deals with their controllers.
    collapse(false);
    deleteRows();
}

// The vector holds plain pointers, so each row has to go through the deleter here. Heights are not
// touched: call collapse() first, or the strip stays as tall as the lost rows made it.
void ItemControlView::deleteRows() {
    for (auto* row : controllerItems_)
        surfkit::ui::ViewControllerDeleter{}(row);
    controllerItems_.clear();
}

// A row counts as shown exactly when its view has a parent: showRow() gives it one and collapse()
// takes it away.
bool ItemControlView::isExpanded() const {
    for (const auto* row : controllerItems_)
        if (row->isViewLoaded() && const_cast<FilterControlViewController*>(row)->view()->parentWidget()) return true;
    return false;
}

// In the strip's own coordinates: an open strip 60 high accepts y from -10 to 59, a closed one
// only its own rectangle.
QRect ItemControlView::trackingRect() const {
    return isExpanded() ? rect().adjusted(0, -openTrackingAllowance, 0, 0) : rect();
}

void ItemControlView::setControlsEnabled(bool enabled) {
    // Kept for rows made later, which expand() and showRow() set from it.
    controlsEnabled_ = enabled;
    for (auto* row : controllerItems_) {
        row->setEnabled(enabled);
        row->updateControlsLater();
    }
}

void ItemControlView::setSelected(bool selected) {
    isSelected_ = selected;
    if (selected) {
        if (timer_.isActive()) return;
        processed_ = false;
        startOpeningCheck();
    } else if (processed_) {
        // Also runs when the opening showed no row, because processed_ has to be cleared for the
        // next selection.
        collapse(false);
    }
}

void ItemControlView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Nothing while another application is in front.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return;
    if (canExpand_ && !processed_ && !timer_.isActive()) startOpeningCheck();
}

void ItemControlView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    timer_.stop();
}

void ItemControlView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange && event->type() != QEvent::StyleChange) return;
    // Once every child has the new font.
    QPointer<ItemControlView> alive(this);
    // The widget may be gone before the queue gets to this, hence the guarded pointer.
    platform::foundation::MainQueue::async([alive] {
        if (alive) alive->fitHeights();
    });
}

int ItemControlView::fitRowHeight(FilterControlViewController* row) {
    QWidget* view = row->view();
    const int wanted =
        std::max(FilterControlViewController::rowHeight, view->layout() ? view->layout()->sizeHint().height() : 0);
    // The minimum is compared too, because a view can happen to have the wanted height without
    // being fixed to it.
    if (view->height() != wanted || view->minimumHeight() != wanted) view->setFixedHeight(wanted);
    return wanted;
}

// Measures the shown rows before and after refitting and passes only the difference on. With no
// base controls, a strip of 70 with two rows of 22 that now need 26 has before 44, after 52 and
// base 26; it becomes 78 and the delegate's height grows by 8.
void ItemControlView::fitHeights() {
    int before = 0, after = 0;
    for (auto* row : controllerItems_) {
        if (!row->isViewLoaded() || !row->view()->parentWidget()) continue;
        before += row->view()->height();
        after += fitRowHeight(row);
    }
    // The controls under the rows, when the item put some there; else the height they had.
    const int base = baseLayout_->count() > 0 ? baseLayout_->sizeHint().height() : height() - before;
    if (base + after != height()) setFixedHeight(base + after);
    if (!delegate_) return;
    if (after != before) delegate_->setAdditionalControlHeight(delegate_->additionalControlHeight() - before + after);
    delegate_->controlHostNeedsLayout();
}

void ItemControlView::startOpeningCheck() {
    // The one-shot check runs at once; the timer only marks it as running meanwhile.
    timer_.start();
    openingCheck();
}

void ItemControlView::openingCheck() {
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    if (trackingRect().contains(pointer) && !processed_) expand();
    timer_.stop();
}

void ItemControlView::controlViewDidShow(const void* sender) {
    // The sender is only compared, never dereferenced. A strip ignores its own announcement, which
    // expand() posts.
    if (sender == this || !isExpanded()) return;
    timer_.stop();
    collapse(false);
}

// For a strip of 30 and rows of 22, the first call makes h 52 and needs a host taller than 74 and
// room for 22; the second makes h 74 and needs more than 96 and room for 44. This relies on
// height() staying unchanged until expand() has tried every row. A refusal restores h. Without a
// delegate every row fits; with a delegate but no host, none does.
bool ItemControlView::fits(int& h, int rowHeight) {
    h += rowHeight;
    QWidget* host = delegate_ ? delegate_->controlHostView() : nullptr;
    // The rows shown by this opening so far, and this one, come out of the item's room.
    if (!delegate_ || (host && host->height() > h + roomAllowance && delegate_->roomForRows() >= h - height()))
        return true;
    canExpand_ = false;
    h -= rowHeight;
    return false;
}

void ItemControlView::showRow(FilterControlViewController* row) {
    fitRowHeight(row);
    QWidget* rowView = row->view();
    if (delegate_) delegate_->setAdditionalControlHeight(delegate_->additionalControlHeight() + rowView->height());
    stackLayout_->insertWidget(0, rowView);
    rowView->show();
    if (delegate_) delegate_->configure(row);
    // Must follow configure(), which may set the row's enabled state; the strip's own flag can
    // then only switch it off.
    row->setEnabled(row->isEnabled() && controlsEnabled_);
    row->updateControls();
}

void ItemControlView::expand() {
    if (!isSelected_) return;
    int h = height();
    bool changed = false;
    if (!controllerItems_.empty()) {
        NotificationCenter::defaultCenter().post(didShowNotification, this);
        for (auto* row : controllerItems_) {
            if (row->view()->parentWidget()) continue;
            // Goes on after a refusal, since h was restored and a lower row may still fit.
            if (!fits(h, fitRowHeight(row))) continue;
            showRow(row);
            changed = true;
        }
    } else {
        const surfkit::ImageFilterPtr filter = delegate_ ? delegate_->imageFilter() : nullptr;
        const auto controls = filter ? filter->additionalControllers() : std::nullopt;
        if (controls && !controls->empty()) {
            NotificationCenter::defaultCenter().post(didShowNotification, this);
            for (const auto& control : *controls) {
                auto* row = new FilterControlViewController;
                row->view();
                row->setRepresentedObject(control);
                row->setEnabled(controlsEnabled_);
                if (fits(h, fitRowHeight(row))) {
                    showRow(row);
                    changed = true;
                }
                filter->addController(control);
                // Rows that did not fit are kept as well, so the next opening takes the first
                // branch and does not ask the filter again.
                controllerItems_.push_back(row);
            }
        }
    }
    if (h != height()) setFixedHeight(h);
    if (changed && delegate_) delegate_->controlHostNeedsLayout();
    // Set even when no row was shown, so hovering does not repeat the attempt during this
    // selection.
    processed_ = true;
}

// Rows leave at once, whatever animated says.
void ItemControlView::collapse(bool animated) {
    Q_UNUSED(animated);
    if (controllerItems_.empty()) {
        processed_ = false;
        return;
    }
    int h = height();
    bool changed = false;
    for (auto it = controllerItems_.rbegin(); it != controllerItems_.rend(); ++it) {
        FilterControlViewController* row = *it;
        if (!row->isViewLoaded() || !row->view()->parentWidget()) continue;
        QWidget* rowView = row->view();
        stackLayout_->removeWidget(rowView);
        rowView->hide();
        rowView->setParent(nullptr);
        h -= rowView->height();
        if (delegate_) delegate_->setAdditionalControlHeight(delegate_->additionalControlHeight() - rowView->height());
        changed = true;
    }
    if (h != height()) setFixedHeight(h);
    if (changed && delegate_) delegate_->controlHostNeedsLayout();
    processed_ = false;
}

void ItemControlView::resetRows() {
    timer_.stop();
    collapse(false);
    deleteRows();
    // The refusal concerned the old filter's rows; the new ones get a fresh try.
    canExpand_ = true;
}

} // namespace lumatex
