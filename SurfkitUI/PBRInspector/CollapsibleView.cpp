/*
 * Builds a titled section whose whole geometry follows from one number, the optional expansion
 * constraint. While it is empty the layout counts as not built and nothing is positioned;
 * updateConstraints() configures the parts and gives it its first value. From then on
 * setExpansionConstant() stores the value, fixes the widget's height and has layoutParts() place
 * the children by hand. A click runs toggleExpand() and animateExpansion(), which feeds that same
 * setter step by step, and finishAnimation() tells the delegate. Pointer moves travel from the
 * title bar through its delegate to updateDisclosureButton().
 */
#include "SurfkitUI/PBRInspector/CollapsibleView.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "SurfkitUI/Controls/AnimationPolicy.h"
#include "SurfkitUI/Controls/SystemFont.h"

namespace surfkit::ui {

CollapsibleHeaderView::CollapsibleHeaderView(QWidget* parent) : SimpleTrackingView(parent) {}

void CollapsibleHeaderView::mouseEntered(const TrackingEvent& event) {
    // The state is read before the base class handles the event, so that report() can tell a real
    // change from a repeated event.
    const bool was = trackingEntered();
    SimpleTrackingView::mouseEntered(event);
    report(was);
}

void CollapsibleHeaderView::mouseExited(const TrackingEvent& event) {
    const bool was = trackingEntered();
    SimpleTrackingView::mouseExited(event);
    report(was);
}

void CollapsibleHeaderView::report(bool wasEntered) {
    if (trackingEntered() == wasEntered) return;
    // The cast gives null both for a delegate that has been destroyed and for one that does not
    // adopt the interface, so either is skipped.
    if (auto* listener = dynamic_cast<CollapsibleHeaderViewDelegate*>(delegate_.data()))
        listener->collapsibleHeaderViewDidEntered(this, trackingEntered());
}

CollapsibleView::CollapsibleView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    makeSubviews();
}

CollapsibleView::~CollapsibleView() = default;

// Each part is checked by itself through a weak pointer, so calling this again is harmless. The
// button and the title are children of the title bar, which is why their positions are relative to
// it.
void CollapsibleView::makeSubviews() {
    if (!titleView_) titleView_ = new CollapsibleHeaderView(this);
    if (!titleDisclosureButton_) titleDisclosureButton_ = new QToolButton(titleView_);
    if (!titleText_) titleText_ = new QLabel(titleView_);
    if (!expansionView_) {
        expansionView_ = new QWidget(this);
        auto* layout = new QVBoxLayout(expansionView_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
}

CollapsibleHeaderView* CollapsibleView::titleView() {
    makeSubviews();
    return titleView_;
}

QToolButton* CollapsibleView::titleDisclosureButton() {
    makeSubviews();
    return titleDisclosureButton_;
}

QLabel* CollapsibleView::titleText() {
    makeSubviews();
    return titleText_;
}

QWidget* CollapsibleView::expansionView() {
    makeSubviews();
    return expansionView_;
}

void CollapsibleView::setContentView(QWidget* view) {
    QWidget* previous = contentView_;
    contentView_ = view;
    installContentView(view, previous);
}

void CollapsibleView::installContentView(QWidget* view, QWidget* previous) {
    // Installing the same view again skips the removal. A view that has already been destroyed
    // reads as null here and is skipped too.
    if (previous && previous != view) {
        expansionView()->layout()->removeWidget(previous);
        previous->setParent(nullptr);
    }
    if (!view) {
        expansionHeight_ = 0;
        return;
    }
    // Read before the view joins the layout, which may resize it. A plain widget without a layout
    // has a size hint of -1; setExpansionConstant() raises that to 0.
    expansionHeight_ = view->testAttribute(Qt::WA_Resized) ? view->height() : view->sizeHint().height();
    expansionView()->layout()->addWidget(view);
    view->show();
    layoutParts();
}

QString CollapsibleView::disclosureTitle() const {
    return expanded_ ? QStringLiteral("Hide") : QStringLiteral("Show");
}

void CollapsibleView::updateConstraints() {
    if (expansionConstraint_) return;
    makeSubviews();
    titleView_->setObjectName(QStringLiteral("titleView"));
    titleView_->setDelegate(this);

    titleDisclosureButton_->setObjectName(QStringLiteral("disclosureButton"));
    titleDisclosureButton_->setAutoRaise(true);
    titleDisclosureButton_->setFocusPolicy(Qt::NoFocus);
    titleDisclosureButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    titleDisclosureButton_->setText(disclosureTitle());
    titleDisclosureButton_->setFont(smallSystemFont(true));
    connect(titleDisclosureButton_, &QToolButton::clicked, this, &CollapsibleView::toggleExpand, Qt::UniqueConnection);
    titleDisclosureButton_->hide();

    titleText_->setObjectName(QStringLiteral("titleText"));
    titleText_->setTextFormat(Qt::PlainText);
    titleText_->setFont(smallSystemFont(true));
    titleText_->setText(contentTitle_);

    expansionView_->setObjectName(QStringLiteral("expansionView"));
    titleView_->show();
    expansionView_->show();

    // Has to stay last: it fills the constraint, which marks the layout as built and lets
    // layoutParts() work with the fonts set above.
    setExpansionConstant(expanded_ ? expansionHeight_ : 0.0);
}

// With the default margins a 13-pixel font gives max(4 + 13 + 4, 0 + 24) = 24, so the button
// decides; an 18-pixel font gives 26, and the title decides.
int CollapsibleView::titleBarHeight() const {
    const QFont font = smallSystemFont(true);
    const int label = QFontMetrics(font).height();
    // The button may stand taller than the title; the bar takes both.
    return std::max(titleTopMargin_ + label + titleBottomMargin_, buttonTopMargin_ + buttonHeight_);
}

QSize CollapsibleView::sizeHint() const {
    const double constant = expansionConstraint_.value_or(expanded_ ? expansionHeight_ : 0.0);
    const int contentWidth = contentView_ ? contentView_->sizeHint().width() : 0;
    const int titleWidth = titleLeftMargin_ + QFontMetrics(smallSystemFont(true)).horizontalAdvance(contentTitle_) +
                           titleRightMargin_ + buttonWidth_ + buttonRightMargin_;
    return {std::max(contentWidth, titleWidth), titleBarHeight() + static_cast<int>(std::lround(constant))};
}

// A minimum width of 0 lets the inspector be made narrower than the title, while the height is
// never squeezed.
QSize CollapsibleView::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

// Any call marks the layout as built, so updateConstraints() must have run first; otherwise it
// would return early and leave the parts without their fonts, texts and click connection.
void CollapsibleView::setExpansionConstant(double constant) {
    expansionConstraint_ = std::max(0.0, constant);
    if (expansionView_) expansionView_->setVisible(*expansionConstraint_ > 0);
    // The section is exactly as tall as its title bar and the part of the expansion area the constraint gives.
    setFixedHeight(titleBarHeight() + static_cast<int>(std::lround(*expansionConstraint_)));
    // Needed even though resizeEvent() does the same, because setting an unchanged height sends no
    // resize event.
    layoutParts();
}

void CollapsibleView::animateExpansion(bool expand) {
    updateConstraints();
    if (animation_) {
        // A new change ends the running one where it stands; its delegate message goes first.
        const bool previous = animatingTo_;
        // Stopping an animation early does not emit finished(), so the end of the interrupted
        // change is reported by hand, with the direction it was heading for.
        animation_->stop();
        delete animation_.data();
        finishAnimation(previous);
    }
    const double target = expand ? expansionHeight_ : 0.0;
    const int duration = AnimationPolicy::duration(animationDuration);
    if (duration > 0) {
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        // Starts from the present height, so a section of 60 reversed at 40 closes from 40 to 0
        // without a jump.
        animation->setStartValue(expansionConstant());
        animation->setEndValue(target);
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setExpansionConstant(value.toDouble()); });
        connect(animation, &QVariantAnimation::finished, this, [this, animation, expand] {
            // The animation is still emitting its signal here, so it is deleted later and not on
            // the spot.
            animation->deleteLater();
            finishAnimation(expand);
        });
        if (expand && expansionView_) expansionView_->show();
        animation_ = animation;
        animatingTo_ = expand;
        animation->start();
    } else {
        setExpansionConstant(target);
    }
    expanded_ = expand;
    titleDisclosureButton()->setText(disclosureTitle());
    // Without an animation the delegate is told before this method returns, but after the flag and
    // the button's title have changed, so it sees the new state.
    if (duration == 0) finishAnimation(expand);
}

void CollapsibleView::finishAnimation(bool expand) {
    // Cleared before the delegate is called, so a delegate that toggles the section again does not
    // find the finished animation and report it twice.
    animation_ = nullptr;
    if (auto* listener = dynamic_cast<CollapsibleViewDelegate*>(delegate_.data()))
        listener->collapsibleViewDidExpand(this, expand);
}

void CollapsibleView::toggleExpand() {
    animateExpansion(!expanded_);
}

void CollapsibleView::collapsibleHeaderViewDidEntered(CollapsibleHeaderView* headerView, bool entered) {
    updateDisclosureButton(headerView, entered);
}

// Uses isHidden(), the button's own flag, and not isVisible(), which is false for everything in a
// window not yet shown. A closed section ignores the pointer leaving and only ever shows the
// button.
void CollapsibleView::updateDisclosureButton(CollapsibleHeaderView* headerView, bool entered) {
    if (headerView != titleView_) return;
    QToolButton* button = titleDisclosureButton();
    if (expanded_) {
        button->setVisible(entered && button->isHidden());
    } else if (button->isHidden()) {
        button->show();
    }
}

bool CollapsibleView::event(QEvent* event) {
    if (event->type() == QEvent::Polish) updateConstraints();
    return QWidget::event(event);
}

void CollapsibleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

// At a width of 300 the default numbers put the button at 300 - 4 - 50 = 246 and leave the title
// 246 - 8 - 8 = 230. At a width of 60 the title would get 6 - 16 = -10, so it is cut to 0. Resize
// events that come before the layout is built are ignored.
void CollapsibleView::layoutParts() {
    if (!expansionConstraint_) return;
    const int bar = titleBarHeight();
    const int w = width();
    titleView_->setGeometry(0, 0, w, bar);
    const int buttonX = w - buttonRightMargin_ - buttonWidth_;
    titleDisclosureButton_->setGeometry(buttonX, buttonTopMargin_, buttonWidth_, buttonHeight_);
    const int labelHeight = QFontMetrics(titleText_->font()).height();
    titleText_->setGeometry(titleLeftMargin_, titleTopMargin_,
                            std::max(0, buttonX - titleRightMargin_ - titleLeftMargin_), labelHeight);
    // The expansion area keeps the content's height; the section shows as much of it as the constraint gives.
    expansionView_->setGeometry(0, bar, w, static_cast<int>(std::lround(expansionHeight_)));
}

} // namespace surfkit::ui
