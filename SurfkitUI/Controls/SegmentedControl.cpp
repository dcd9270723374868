/*
 * Builds a row of tool buttons in which a segment's index is both its place in the vector and its
 * id in the button group. In the select-one mode the exclusive group holds the selection; in the
 * momentary mode the buttons are not checkable and the clicked index is kept only while the signal
 * is being sent. Button clicks arrive in clicked(), which sends segmentClicked(). Changes of mode
 * or count go through updateCheckable(), so that all the buttons match the mode.
 */
#include "SurfkitUI/Controls/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <algorithm>

namespace surfkit::ui {

namespace {

// A segment: the style's button, but a selected segment is filled with the highlight colour, so that the selection
// reads in every palette (a sunken button hardly differs from a raised one in a dark one).
class SegmentButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // An unchecked segment is left to the style. A checked one gets its own fill and border, then
    // the style draws only the label on top, since drawing the whole button would cover the fill.
    void paintEvent(QPaintEvent* event) override {
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The active colours are used even when the window is inactive, so the selection does not
        // fade when the focus goes elsewhere.
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        painter.setPen(palette().color(group, QPalette::Highlight).darker(115));
        painter.setBrush(palette().color(group, QPalette::Highlight));
        // The pen is centred on the outline, so half a pixel of inset keeps the border within the
        // widget: a width of 40 is outlined from 0.5 to 39.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // With the pressed and checked states removed, the style draws the label as it does for a
        // raised button.
        option.state &= ~(QStyle::State_Sunken | QStyle::State_On);
        option.palette.setColor(QPalette::ButtonText, palette().color(group, QPalette::HighlightedText));
        style()->drawControl(QStyle::CE_ToolButtonLabel, &option, &painter, this);
    }
};

// Text, image or both, as the segment has them.
void updateButtonStyle(QToolButton* button) {
    const bool hasText = !button->text().isEmpty();
    const bool hasImage = !button->icon().isNull();
    // A segment with neither text nor image counts as text only, which is how a new one starts.
    button->setToolButtonStyle(hasText && hasImage ? Qt::ToolButtonTextBesideIcon
                               : hasImage          ? Qt::ToolButtonIconOnly
                                                   : Qt::ToolButtonTextOnly);
}

} // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Since segments come and go only at the end, the remaining ones keep their indices, and with them
// their group ids and the index each click handler has captured. Removing the selected segment
// leaves none selected. A negative count is taken as 0.
void SegmentedControl::setSegmentCount(int count) {
    count = std::max(count, 0);
    while (segmentCount() > count) {
        QToolButton* button = segments_.back().button;
        segments_.pop_back();
        group_->removeButton(button);
        delete button;
    }
    while (segmentCount() < count) {
        const int segment = segmentCount();
        auto* button = new SegmentButton(this);
        button->setObjectName(QStringLiteral("segment%1").arg(segment));
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::TabFocus);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        updateButtonStyle(button);
        // clicked() is not emitted by setChecked(), so selecting from code does not reach this
        // handler.
        connect(button, &QToolButton::clicked, this, [this, segment] { clicked(segment); });
        group_->addButton(button, segment);
        layout_->addWidget(button);
        segments_.push_back({button, 0});
    }
    // New buttons start out not checkable; this brings them in line with the current mode.
    updateCheckable();
}

void SegmentedControl::setTrackingMode(TrackingMode mode) {
    trackingMode_ = mode;
    updateCheckable();
}

void SegmentedControl::updateCheckable() {
    const bool checkable = trackingMode_ == TrackingMode::selectOne;
    // The selection has to be cleared while the buttons are still checkable, because setChecked()
    // does nothing on a button that is not.
    if (!checkable) setSelectedSegment(-1);
    for (const Segment& segment : segments_)
        segment.button->setCheckable(checkable);
}

// The button style depends on text and icon together, so it is worked out again here and in
// setImage().
void SegmentedControl::setLabel(const QString& label, int segment) {
    if (QToolButton* button = segmentButton(segment)) {
        button->setText(label);
        updateButtonStyle(button);
    }
}

QString SegmentedControl::label(int segment) const {
    QToolButton* button = segmentButton(segment);
    return button ? button->text() : QString();
}

void SegmentedControl::setImage(const QIcon& image, int segment) {
    if (QToolButton* button = segmentButton(segment)) {
        button->setIcon(image);
        updateButtonStyle(button);
    }
}

QIcon SegmentedControl::image(int segment) const {
    QToolButton* button = segmentButton(segment);
    return button ? button->icon() : QIcon();
}

void SegmentedControl::setToolTip(const QString& toolTip, int segment) {
    if (QToolButton* button = segmentButton(segment)) button->setToolTip(toolTip);
}

void SegmentedControl::setTag(int tag, int segment) {
    if (segment >= 0 && segment < segmentCount()) segments_[static_cast<std::size_t>(segment)].tag = tag;
}

int SegmentedControl::tag(int segment) const {
    return segment >= 0 && segment < segmentCount() ? segments_[static_cast<std::size_t>(segment)].tag : 0;
}

void SegmentedControl::setEnabled(bool enabled, int segment) {
    if (QToolButton* button = segmentButton(segment)) button->setEnabled(enabled);
}

bool SegmentedControl::isEnabled(int segment) const {
    QToolButton* button = segmentButton(segment);
    return button && button->isEnabled();
}

// checkedId() is -1 when no button is checked, and the ids are the segment indices, so it needs no
// translation.
int SegmentedControl::selectedSegment() const {
    if (trackingMode_ == TrackingMode::momentary) return momentarySegment_;
    return group_->checkedId();
}

// Checking a button makes the exclusive group uncheck the previous one. A segment outside the
// control, or any segment in the momentary mode, goes on to the clearing below.
void SegmentedControl::setSelectedSegment(int segment) {
    if (QToolButton* button = segmentButton(segment); button && trackingMode_ == TrackingMode::selectOne) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; it lets go only while it is not exclusive.
    group_->setExclusive(false);
    for (const Segment& each : segments_)
        each.button->setChecked(false);
    group_->setExclusive(true);
}

int SegmentedControl::selectedTag() const {
    const int segment = selectedSegment();
    return segment >= 0 ? tag(segment) : -1;
}

// With tags 2, 4, 4, asking for 4 selects segment 1. The result tells whether the tag was found;
// in the momentary mode it can be true although nothing stays selected.
bool SegmentedControl::selectSegmentWithTag(int tag) {
    for (int segment = 0; segment < segmentCount(); ++segment)
        if (segments_[static_cast<std::size_t>(segment)].tag == tag) {
            setSelectedSegment(segment);
            return true;
        }
    return false;
}

QToolButton* SegmentedControl::segmentButton(int segment) const {
    return segment >= 0 && segment < segmentCount() ? segments_[static_cast<std::size_t>(segment)].button : nullptr;
}

// Qt has updated the checked button before this runs. A click on the segment already selected
// leaves it selected and is announced too.
void SegmentedControl::clicked(int segment) {
    if (trackingMode_ == TrackingMode::momentary) {
        // Set before the signal and reset after it, so a directly connected handler can read
        // selectedSegment() and selectedTag(). A queued handler runs later and finds -1.
        momentarySegment_ = segment;
        emit segmentClicked(segment);
        momentarySegment_ = -1;
        return;
    }
    emit segmentClicked(segment);
}

} // namespace surfkit::ui
