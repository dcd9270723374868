/*
 * Stacks the views of child panes in a scrolling column and moves them in, out and into sight.
 * Panes are inserted directly or wrapped in a named container that carries their insets, and
 * removing, showing, hiding and scrolling recognise that container so that it follows its pane.
 * Visibility changes and scrolling run through replaceable callbacks that receive the change and a
 * completion. A scroll that is not possible yet is parked in viewDidLayoutSubviewsClosure_; resize
 * and layout events, gathered into one deferred pass, run it again. The accessors for the parts
 * load the view first, since the pointers are null before that.
 */
#include "SurfkitUI/PBRInspector/ScrollingStackViewController.h"

#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "SurfkitUI/Controls/AnimationPolicy.h"

namespace surfkit::ui {

// The view behind the stack: it draws the column's border once one was assigned.
class StackBackgroundView : public QWidget {
public:
    // A fresh border is black and 0 wide, until the controller assigns its own colour or width.
    QColor borderColor = Qt::black;
    double borderWidth = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        // A QPen of width 0 would still draw a one-pixel line, so no border means not painting at
        // all.
        if (borderWidth <= 0) return;
        QPainter painter(this);
        QPen pen(borderColor);
        pen.setWidthF(borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // The pen is centred on its path, so the rectangle moves in by half the width to keep the
        // whole line inside the widget. With a width of 4 on a 100 by 50 view the path runs from
        // (2, 2) to (98, 48) and the line covers the outer 4 pixels.
        const double inset = borderWidth / 2;
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }
};

namespace {

// An inset pane's container; its name tells it from a pane's own view.
constexpr const char* insetContainerName = "surfkit.insetContainer";

// The changes always run synchronously and before the completion. With a duration of 0 the
// completion runs before this returns, so callers must be ready for it at once.
void runThenComplete(std::function<void()> changes, ScrollingStackViewController::Completion completion,
                     double seconds) {
    if (changes) changes();
    if (!completion) return;
    const int duration = AnimationPolicy::duration(seconds);
    if (duration == 0) {
        completion(true);
        return;
    }
    // The timer has no context object: the completion runs even if the controller is gone by then,
    // so whatever it captures has to outlive the wait or be guarded.
    QTimer::singleShot(duration, [completion = std::move(completion)] { completion(true); });
}

} // namespace

ScrollingStackViewController::ScrollingStackViewController(QObject* parent)
    : PropertyViewController(parent), animate_(&ScrollingStackViewController::animateChanges),
      scrollAnimate_(&ScrollingStackViewController::animateScrolling) {}

ScrollingStackViewController::~ScrollingStackViewController() = default;

void ScrollingStackViewController::animateChanges(std::function<void()> changes, Completion completion) {
    runThenComplete(std::move(changes), std::move(completion), 0.5);
}

void ScrollingStackViewController::animateScrolling(std::function<void()> changes, Completion completion) {
    runThenComplete(std::move(changes), std::move(completion), 0.75);
}

// Builds the nesting root, scroll area, background, stack. The background and the stack each have
// their own vertical layout, which keeps the stretch below the panes out of the stack's layout,
// where it would upset the insertion indexes.
QWidget* ScrollingStackViewController::loadView() {
    auto* root = new QWidget;
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    scrollView_ = new QScrollArea(root);
    scrollView_->setObjectName(QStringLiteral("scrollView"));
    scrollView_->setFrameShape(QFrame::NoFrame);
    // Lets the background grow to the viewport, which gives the panes its width and leaves the
    // stretch room to fill when the column is short.
    scrollView_->setWidgetResizable(true);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rootLayout->addWidget(scrollView_);

    // Created without a parent; setWidget() below hands it to the scroll area, which owns it from
    // then on.
    background_ = new StackBackgroundView;
    background_->setObjectName(QStringLiteral("stackViewBackgroundView"));
    auto* backgroundLayout = new QVBoxLayout(background_);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->setSpacing(0);
    stackView_ = new QWidget(background_);
    stackView_->setObjectName(QStringLiteral("stackView"));
    auto* stack = new QVBoxLayout(stackView_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    backgroundLayout->addWidget(stackView_);
    // The column starts at the top; the room below the panes stays free.
    backgroundLayout->addStretch(1);
    scrollView_->setWidget(background_);
    // The background is transparent: the window shows through the gaps.
    scrollView_->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches automatic filling on for the widget it is
    // given.
    background_->setAutoFillBackground(false);

    // All three are watched because any of them can change the scrollable extent: the root when
    // the pane is resized, the background and the stack when their contents change.
    root->installEventFilter(this);
    background_->installEventFilter(this);
    stackView_->installEventFilter(this);
    return root;
}

QScrollArea* ScrollingStackViewController::scrollView() {
    view();
    Q_ASSERT(scrollView_);
    return scrollView_;
}

QWidget* ScrollingStackViewController::stackViewBackgroundView() {
    view();
    Q_ASSERT(background_);
    return background_;
}

QWidget* ScrollingStackViewController::stackView() {
    view();
    Q_ASSERT(stackView_);
    return stackView_;
}

// The cast relies on loadView() having given the stack a QVBoxLayout; that layout must not be
// exchanged for another kind.
QVBoxLayout* ScrollingStackViewController::stackLayout() {
    return static_cast<QVBoxLayout*>(stackView()->layout());
}

// Hidden views are listed too, so indexes count them. For an inset pane the entry is its
// container, not the pane's own view.
std::vector<QWidget*> ScrollingStackViewController::arrangedSubviews() {
    std::vector<QWidget*> views;
    QVBoxLayout* layout = stackLayout();
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget()) views.push_back(widget);
    return views;
}

void ScrollingStackViewController::setBorderColor(const QColor& colour) {
    borderColor_ = colour;
    auto* background = static_cast<StackBackgroundView*>(stackViewBackgroundView());
    background->borderColor = colour;
    background->update();
}

void ScrollingStackViewController::setBorderWidth(double width) {
    borderWidth_ = width;
    auto* background = static_cast<StackBackgroundView*>(stackViewBackgroundView());
    background->borderWidth = width;
    background->update();
    scrollView()->updateGeometry();
}

// Unlike the setters this does not load the view: before loading there is no background and the
// answer is false. It asks the background rather than borderWidth_, which starts at 1 although
// nothing is drawn until a width is assigned.
bool ScrollingStackViewController::drawsBorder() const {
    return background_ && background_->borderWidth > 0;
}

void ScrollingStackViewController::appendPane(PropertyViewController* pane) {
    insertPane(pane, static_cast<int>(arrangedSubviews().size()));
}

void ScrollingStackViewController::insertPane(PropertyViewController* pane, int index) {
    if (!pane) return;
    addChildViewController(pane);
    const int count = static_cast<int>(arrangedSubviews().size());
    // An index outside the stack goes to the nearest end: with 3 arranged views, 9 inserts at 3
    // and -1 at 0.
    stackLayout()->insertWidget(std::clamp(index, 0, count), pane->view());
}

void ScrollingStackViewController::insertPane(PropertyViewController* pane, int index, Insets insets) {
    if (!pane) return;
    addChildViewController(pane);
    auto* container = new QWidget;
    container->setObjectName(QString::fromLatin1(insetContainerName));
    auto* layout = new QVBoxLayout(container);
    // Qt takes the margins as left, top, right, bottom, which differs from the member order of
    // Insets.
    layout->setContentsMargins(insets.left, insets.top, insets.right, insets.bottom);
    layout->setSpacing(0);
    layout->addWidget(pane->view());
    const int count = static_cast<int>(arrangedSubviews().size());
    stackLayout()->insertWidget(std::clamp(index, 0, count), container);
}

// The parent check comes first, so a pane hosted elsewhere is not touched. The view leaves the
// layout, then its parent widget, and only then does the controller leave its parent; the returned
// pointer takes over the pane.
ViewControllerPtr ScrollingStackViewController::removePane(PropertyViewController* pane) {
    if (!pane || pane->parentViewController() != this) return nullptr;
    QWidget* paneView = pane->view();
    QWidget* holder = paneView->parentWidget();
    // The container is recognised by its object name, so renaming it would make its pane look like
    // a directly inserted one.
    const bool inset = holder && holder != stackView_ && holder->objectName() == QLatin1String(insetContainerName);
    stackLayout()->removeWidget(inset ? holder : paneView);
    // Detaching has to precede the deletion of the container, which would otherwise destroy the
    // pane's view as its child.
    paneView->setParent(nullptr);
    if (inset) delete holder;
    removeChildViewController(pane);
    return ViewControllerPtr(pane);
}

// Only the weak view pointer is captured, because a replaced animation may run the changes later,
// when the view may be gone. A callback that reports false drops the completion.
void ScrollingStackViewController::showPane(PropertyViewController* pane, std::function<void()> completion) {
    if (!pane) return;
    QPointer<QWidget> paneView = pane->view();
    animate_(
        [paneView] {
            if (!paneView) return;
            paneView->show();
            if (QWidget* holder = paneView->parentWidget();
                holder && holder->objectName() == QLatin1String(insetContainerName))
                holder->show();
        },
        [completion = std::move(completion)](bool finished) {
            if (finished && completion) completion();
        });
}

// The container is hidden along with the view, since its margins would still take up room: insets
// of 8 above and below would leave a gap of 16.
void ScrollingStackViewController::hidePane(PropertyViewController* pane, std::function<void()> completion) {
    if (!pane) return;
    QPointer<QWidget> paneView = pane->view();
    animate_(
        [paneView] {
            if (!paneView) return;
            paneView->hide();
            if (QWidget* holder = paneView->parentWidget();
                holder && holder->objectName() == QLatin1String(insetContainerName))
                holder->hide();
        },
        [completion = std::move(completion)](bool finished) {
            if (finished && completion) completion();
        });
}

// Compares against the direct entries of the stack, so the view inside an inset container gives
// false; scrollToPane() therefore tries the parent as well.
bool ScrollingStackViewController::isArrangedView(const QWidget* view) {
    if (!view) return false;
    const auto views = arrangedSubviews();
    return std::find(views.begin(), views.end(), view) != views.end();
}

int ScrollingStackViewController::scrollableExtent() {
    QScrollArea* area = scrollView();
    // Content 900 high in a viewport of 600 gives 300; content of 400 gives -200, which callers
    // treat as not scrollable.
    return background_->height() - area->viewport()->height();
}

// Finds the arranged view for the pane, then either scrolls at once or stores a request for the
// next layout pass. A null pane ends up with a request that does nothing when it runs.
void ScrollingStackViewController::scrollToPane(PropertyViewController* pane, std::function<void()> completion) {
    QWidget* target = nullptr;
    // Asking for the view of a pane that has not loaded it would build it just for this, so such a
    // pane counts as not in the column yet.
    if (pane && pane->isViewLoaded()) {
        QWidget* paneView = pane->view();
        if (isArrangedView(paneView))
            target = paneView;
        else if (QWidget* holder = paneView->parentWidget(); holder && holder != stackView_ && isArrangedView(holder))
            target = holder;
    }
    const int extent = scrollableExtent();
    if (target && extent > 0) {
        // The target's top in the background's coordinates, as far as the column scrolls.
        const int y = std::min(target->mapTo(background_.data(), QPoint(0, 0)).y(), extent);
        // Weak, as the scroll bar may be destroyed before a replaced callback runs the changes.
        // With an extent of 300, a target at 120 scrolls to 120 and one at 450 stops at 300.
        QPointer<QScrollBar> bar = scrollView()->verticalScrollBar();
        scrollAnimate_(
            [bar, y] {
                if (!bar) return;
                // The same 0.75 s as in animateScrolling(), so the default completion comes as the
                // movement ends; the two numbers should change together.
                const int duration = AnimationPolicy::duration(0.75);
                if (duration == 0) {
                    bar->setValue(y);
                    return;
                }
                // No start value is set, so the movement begins at the bar's current position. The
                // bar owns the animation, which goes with it or deletes itself when done.
                auto* animation = new QPropertyAnimation(bar, "value", bar);
                animation->setDuration(duration);
                animation->setEndValue(y);
                animation->start(QAbstractAnimation::DeleteWhenStopped);
            },
            [completion = std::move(completion)](bool finished) {
                if (finished && completion) completion();
            });
        return;
    }
    // Not yet: try again after the next layout pass. The request holds neither this controller nor the pane.
    QPointer<ScrollingStackViewController> self = this;
    // A pane destroyed while the request waits turns this null; the request is then dropped and
    // its completion does not run.
    QPointer<PropertyViewController> paneGuard = pane;
    viewDidLayoutSubviewsClosure_ = [self, paneGuard, completion = std::move(completion)] {
        if (!self) return;
        // The request is taken now, so another layout pass before the scroll ends does not scroll again; a retry
        // that has to wait stores itself anew.
        self->viewDidLayoutSubviewsClosure_ = nullptr;
        if (paneGuard) self->scrollToPane(paneGuard, completion);
    };
}

void ScrollingStackViewController::viewDidLayout() {
    // A copy: the closure may replace itself while it runs.
    if (auto closure = viewDidLayoutSubviewsClosure_) closure();
}

// Only observes: the event is passed on to the base class, whose answer decides whether it goes
// further.
bool ScrollingStackViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) scheduleLayoutPass();
    return PropertyViewController::eventFilter(watched, event);
}

// One layout change tends to send several events to the watched widgets; the flag folds them into
// a single pass.
void ScrollingStackViewController::scheduleLayoutPass() {
    if (layoutPassPending_) return;
    layoutPassPending_ = true;
    // After the layouts and the scroll area have settled from the events of this turn.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass runs, so that a layout change made by viewDidLayout() can
        // schedule the next one.
        layoutPassPending_ = false;
        viewDidLayout();
    });
}

} // namespace surfkit::ui
