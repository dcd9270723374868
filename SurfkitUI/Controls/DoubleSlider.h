// A slider over a range of doubles: a QSlider whose integer positions are a fixed number of equal steps between the
// two ends, so that every value it shows or reports is one of stepCount() + 1 values, the ends exact. A user's change
// is reported by doubleValueEdited(): while the knob moves when the slider is continuous, else once when the mouse
// is released (and only when the value changed); keys report each step at once. Setting the value from code reports
// nothing there. A click beside the knob moves the knob there and goes on as a drag. Main thread only.
#pragma once

#include <QSlider>
#include <cstdint>

namespace surfkit::ui {

class DoubleSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int defaultStepCount = 10000;

    explicit DoubleSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // The ends; a maximum below the minimum is taken as the minimum. The value is kept, moved to the nearest step of
    // the new range.
    void setDoubleRange(double minimum, double maximum);
    double doubleMinimum() const { return minimum_; }
    double doubleMaximum() const { return maximum_; }

    // The number of equal steps between the ends (at least 1).
    int stepCount() const { return maximum(); }
    void setStepCount(int count);

    // The value: always one of the steps. Setting clamps to the range and rounds to the nearest step (a NaN goes to
    // the minimum); it reports doubleValueChanged() but not doubleValueEdited().
    double doubleValue() const { return valueOfStep(value()); }
    void setDoubleValue(double value);

    // Whether doubleValueEdited() follows the knob while it moves (true) or waits for the release (false, the
    // default).
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    // While the left button holds the slider (a drag, or a click beside the knob before its release): a number
    // that names this press, different for every press in the process; 0 otherwise. The edits one drag reports
    // share it.
    std::uint64_t dragIdentifier() const { return pressed_ ? dragIdentifier_ : 0; }

    // Where the style draws the knob now, in the slider's coordinates.
    QRect knobRect() const;

    // The step of a value and the value of a step, as the slider rounds them.
    int stepOfValue(double value) const;
    double valueOfStep(int step) const;

signals:
    // A change the user made, as described above.
    void doubleValueEdited(double value);
    // Every change of the value, also from code.
    void doubleValueChanged(double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void positionChanged(int step);

    double minimum_ = 0.0;
    double maximum_ = 1.0;
    bool continuous_ = false;
    bool settingFromCode_ = false;
    bool pressed_ = false;
    int stepAtPress_ = 0;
    std::uint64_t dragIdentifier_ = 0;
};

} // namespace surfkit::ui
