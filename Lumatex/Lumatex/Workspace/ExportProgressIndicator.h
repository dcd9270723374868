// The progress bar of an export row and of the export toolbar item: a fraction 0..1 shown on a 0..100 bar, a
// negative value an indeterminate (busy) bar. The bar keeps its last value through an indeterminate spell.
#pragma once

#include <QProgressBar>

namespace lumatex {

class ExportProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit ExportProgressIndicator(QWidget* parent = nullptr);

    float progressValue() const { return progressValue_; }
    void setProgressValue(float value);
    bool isIndeterminate() const { return indeterminate_; }
    // The value shown while determinate (0..100).
    int shownValue() const { return shownValue_; }

private:
    void setIndeterminate(bool on);

    float progressValue_ = 0;
    bool indeterminate_ = false;
    int shownValue_ = 0;
};

} // namespace lumatex
