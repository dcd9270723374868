/*
 * Lays out one row of fixed height: picture at the left, name, progress and info stacked in the
 * middle, button at the right. No content is set here; the child widgets are public, so whoever
 * owns the row fills them.
 */
#include "Lumatex/Lumatex/Export/ExportCellView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lumatex {

ExportCellView::ExportCellView(QWidget* parent)
    : QWidget(parent), imageView(new QLabel(this)), textField(new QLabel(this)),
      progressView(new ExportProgressIndicator(this)), infoTextField(new QLabel(this)),
      actionButton(new QToolButton(this)) {
    setObjectName(QStringLiteral("ExportCellView"));
    imageView->setFixedSize(40, 40);
    imageView->setScaledContents(true);
    progressView->setFixedHeight(6);
    QFont small = infoTextField->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    infoTextField->setFont(small);
    actionButton->setAutoRaise(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textField);
    texts->addWidget(progressView);
    texts->addWidget(infoTextField);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(imageView);
    // Stretch 1 gives the text column the spare width, so picture and button stay at the edges.
    row->addLayout(texts, 1);
    row->addWidget(actionButton);
    setFixedHeight(rowHeight);
}

} // namespace lumatex
