// The toolbar's export progress item: a button with a list image (it opens the list of recent exports) holding a
// small progress indicator under the image. It mirrors the application's export list through setJobCount and
// setProgress; while the list is empty the button is hidden. Main thread only.
#pragma once

#include <QToolButton>
#include <QWidget>

#include "Lumatex/Lumatex/Workspace/ExportProgressIndicator.h"

namespace lumatex {

class ToolbarProgressView : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarProgressView(QWidget* parent = nullptr);
    QToolButton* button() const { return button_; }
    ExportProgressIndicator* progressView() const { return progressView_; }

    // The number of jobs in the export list: none hides and disables the button, any enables and shows it.
    void setJobCount(int count);
    int jobCount() const { return jobCount_; }
    // Shows the indicator with the value (below zero: indeterminate); hideProgress hides it.
    void setProgress(double value);
    void hideProgress();

private:
    QToolButton* button_ = nullptr;
    ExportProgressIndicator* progressView_ = nullptr;
    int jobCount_ = 0;
};

} // namespace lumatex
