/*
 * Maps a range of doubles onto QSlider's integer positions and turns position changes into the two
 * signals. Qt's valueChanged leads to positionChanged(), which reports the change and then holds
 * back the edit while code sets the value or while a slider that is not continuous is pressed; the
 * release reports that edit. The double itself is not stored but computed from position, ends and
 * step count.
 */
#include "SurfkitUI/Controls/DoubleSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

namespace surfkit::ui {

DoubleSlider::DoubleSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    QSlider::setRange(0, defaultStepCount);
    setSingleStep(std::max(1, defaultStepCount / 100));
    setPageStep(std::max(1, defaultStepCount / 10));
    connect(this, &QAbstractSlider::valueChanged, this, &DoubleSlider::positionChanged);
}

void DoubleSlider::setDoubleRange(double minimum, double maximum) {
    // Read before the ends change, since it is computed from them. With 10000 steps, 0.5 in 0...1
    // is step 5000; after a change to 0...2 it is set again as step 2500.
    const double value = doubleValue();
    minimum_ = std::isfinite(minimum) ? minimum : 0.0;
    maximum_ = std::isfinite(maximum) ? std::max(maximum, minimum_) : minimum_;
    setDoubleValue(value);
}

void DoubleSlider::setStepCount(int count) {
    const double value = doubleValue();
    count = std::max(1, count);
    // A smaller range can clamp the position and make Qt emit valueChanged; the flag keeps that
    // from being reported as a user's edit.
    settingFromCode_ = true;
    QSlider::setRange(0, count);
    setSingleStep(std::max(1, count / 100));
    setPageStep(std::max(1, count / 10));
    settingFromCode_ = false;
    setDoubleValue(value);
}

int DoubleSlider::stepOfValue(double value) const {
    const double span = maximum_ - minimum_;
    // A range without extent has only its minimum, at step 0; leaving here also avoids a division
    // by zero.
    if (!(span > 0) || std::isnan(value)) return 0;
    const double fraction = std::clamp((value - minimum_) / span, 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * stepCount()));
}

double DoubleSlider::valueOfStep(int step) const {
    // The ends are returned as stored, so that rounding in the formula below cannot shift them.
    if (step <= 0) return minimum_;
    if (step >= stepCount()) return maximum_;
    return minimum_ + (maximum_ - minimum_) * step / stepCount();
}

void DoubleSlider::setDoubleValue(double value) {
    const int step = stepOfValue(value);
    settingFromCode_ = true;
    // Compared before setValue(), because Qt emits valueChanged only when the position differs;
    // otherwise the signal is sent by hand below.
    const bool moves = step != this->value();
    setValue(step);
    settingFromCode_ = false;
    // The range or step count may have changed the value without moving the position.
    if (!moves) emit doubleValueChanged(doubleValue());
}

void DoubleSlider::positionChanged(int step) {
    const double value = valueOfStep(step);
    emit doubleValueChanged(value);
    if (settingFromCode_) return;
    if (pressed_ && !continuous_) return;
    emit doubleValueEdited(value);
}

QRect DoubleSlider::knobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void DoubleSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    static std::uint64_t presses = 0;
    pressed_ = true;
    // Counting starts at 1, which leaves 0 free to mean that no press is held.
    dragIdentifier_ = ++presses;
    // Taken before the knob jumps, so that a mere click beside the knob counts as a change on
    // release.
    stepAtPress_ = value();
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = knobRect();
    if (!handle.contains(event->position().toPoint())) {
        // Move the knob under the pointer first, so that the press below takes it as a drag.
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const bool horizontal = orientation() == Qt::Horizontal;
        const int length = horizontal ? handle.width() : handle.height();
        const int start = horizontal ? groove.x() : groove.y();
        const int span = (horizontal ? groove.width() : groove.height()) - length;
        // Half the knob's length is taken off to centre it under the pointer. With a groove of 200
        // from 0 and a knob of 20, a click at 100 gives 90 of a span of 180, the middle.
        const int at =
            (horizontal ? event->position().toPoint().x() : event->position().toPoint().y()) - start - length / 2;
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), at, std::max(1, span), option.upsideDown));
    }
    QSlider::mousePressEvent(event);
}

void DoubleSlider::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first, while pressed_ is still set: a position change it makes is then
    // part of the press and is reported once below.
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (!continuous_ && value() != stepAtPress_) emit doubleValueEdited(doubleValue());
}

} // namespace surfkit::ui
