// One row of the export list: icon, name, progress bar, info line and the stop or reveal button.
#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Lumatex/Lumatex/Workspace/ExportProgressIndicator.h"

namespace lumatex {

class ExportCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 56;

    explicit ExportCellView(QWidget* parent = nullptr);

    QLabel* imageView;
    QLabel* textField;
    ExportProgressIndicator* progressView;
    QLabel* infoTextField;
    QToolButton* actionButton;
    // The row this view shows.
    int tag = -1;
};

} // namespace lumatex
