/*
 * Maps a progress fraction onto a percent bar and switches it to and from Qt's busy display. The
 * range says which display is on, while the percent is kept separately so that it can be put back.
 */
#include "Lumatex/Lumatex/Workspace/ExportProgressIndicator.h"

#include <cmath>

namespace lumatex {

ExportProgressIndicator::ExportProgressIndicator(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void ExportProgressIndicator::setIndeterminate(bool on) {
    indeterminate_ = on;
    // A 0..0 range is Qt's busy bar; leaving it restores the last value.
    if (on) {
        setRange(0, 0);
    } else {
        // The range has to come first: QProgressBar ignores a value outside its current range.
        setRange(0, 100);
        setValue(shownValue_);
    }
}

void ExportProgressIndicator::setProgressValue(float value) {
    progressValue_ = value;
    if (value >= 1) {
        if (indeterminate_) {
            setIndeterminate(false);
        } else {
            shownValue_ = 100;
            setValue(100);
        }
    } else if (value < 0) {
        // The kept percent is reset as well, so leaving the busy display does not bring back an
        // older figure.
        shownValue_ = 0;
        setValue(0);
        setIndeterminate(true);
    } else {
        if (indeterminate_) setIndeterminate(false);
        // Rounds to the nearest percent: 0.426 gives 42.6 and shows 43.
        shownValue_ = static_cast<int>(std::lround(value * 100));
        setValue(shownValue_);
    }
}

} // namespace lumatex
