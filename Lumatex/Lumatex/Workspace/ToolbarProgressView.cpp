/*
 * Builds the export button with its progress indicator and shows them by job count and progress.
 * The button appears once setJobCount() gets a positive count; setProgress() shows the indicator
 * inside it, and an emptied list hides both.
 */
#include "Lumatex/Lumatex/Workspace/ToolbarProgressView.h"

#include <QHBoxLayout>
#include <algorithm>

#include "Lumatex/Lumatex/Workspace/ToolbarImagePopUpCell.h"

namespace lumatex {

ToolbarProgressView::ToolbarProgressView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("ToolbarProgressButton"));
    button_->setToolTip(QStringLiteral("Recent Exports"));
    button_->setFixedSize(40, 30);
    // The list of recent exports; the indicator runs under it.
    button_->setIcon(toolbarImage(QStringLiteral("ExportList")));
    button_->setIconSize(QSize(16, 16));
    auto* inner = new QVBoxLayout(button_);
    inner->setContentsMargins(6, 0, 6, 5);
    // The stretch pushes the indicator down: in the 30 high button, 5 of margin and 4 of height
    // put it at y 21.
    inner->addStretch();
    progressView_ = new ExportProgressIndicator(button_);
    progressView_->setFixedHeight(4);
    inner->addWidget(progressView_);
    layout->addWidget(button_);
    progressView_->hide();
    // Comes last because setJobCount() uses both the button and the indicator.
    setJobCount(0);
}

void ToolbarProgressView::setJobCount(int count) {
    jobCount_ = std::max(count, 0);
    button_->setEnabled(jobCount_ > 0);
    button_->setVisible(jobCount_ > 0);
    // Without this the old indicator would show again with the button when the next job arrives.
    if (jobCount_ == 0) progressView_->hide();
}

void ToolbarProgressView::setProgress(double value) {
    progressView_->setProgressValue(value);
    progressView_->show();
}

void ToolbarProgressView::hideProgress() {
    progressView_->hide();
}

} // namespace lumatex
