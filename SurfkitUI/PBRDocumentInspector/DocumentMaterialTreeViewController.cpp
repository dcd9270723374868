/*
 * Shows the shared material cache as numbered entries in a read-only text view. Each reload
 * rebuilds the whole text and replaces the old one. The inspected document plays no part, so two
 * inspectors refreshed together list the same entries.
 */
#include "SurfkitUI/PBRDocumentInspector/DocumentMaterialTreeViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitUI/Controls/SystemFont.h"

namespace surfkit::ui {

DocumentMaterialTreeViewController::DocumentMaterialTreeViewController(QObject* parent)
    : DocumentChildController(parent) {}

QWidget* DocumentMaterialTreeViewController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(12, 6, 12, 10);
    auto* title = new QLabel(QStringLiteral("Material cache"));
    title->setFont(smallSystemFont(true));
    layout->addWidget(title);
    textView_ = new QPlainTextEdit;
    textView_->setObjectName(QStringLiteral("textView"));
    textView_->setReadOnly(true);
    // Long descriptions scroll sideways instead of being folded.
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setMinimumHeight(160);
    layout->addWidget(textView_);
    return root;
}

QString DocumentMaterialTreeViewController::cacheText() {
    std::string text;
    std::size_t number = 0;
    // The numbers are positions at the time of this call, not lasting identifiers, so an entry's
    // number may differ after backups are removed.
    for (const MaterialBackupPtr& backup : MaterialCache::shared().contents())
        text += std::to_string(number++) + ": " + backup->description() + "\n";
    return QString::fromStdString(text);
}

void DocumentMaterialTreeViewController::reloadDocumentContents() {
    textView()->setPlainText(cacheText());
}

} // namespace surfkit::ui
