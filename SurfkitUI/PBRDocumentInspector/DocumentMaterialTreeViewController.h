// The document inspector's second pane: the material states held in the process-wide material cache, one numbered
// entry each.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>

#include "SurfkitUI/PBRDocumentInspector/DocumentChildController.h"

namespace surfkit::ui {

class DocumentMaterialTreeViewController : public DocumentChildController {
    Q_OBJECT
public:
    explicit DocumentMaterialTreeViewController(QObject* parent = nullptr);

    // The text view scrolls itself.
    QAbstractScrollArea* scrollView() { return textView(); }
    QPlainTextEdit* textView() { return view(), textView_.data(); }

    // "<n>: <description>" and a line feed per backup, numbered from 0, in the cache's order.
    static QString cacheText();

    void reloadDocumentContents() override;

protected:
    QWidget* loadView() override;

private:
    QPointer<QPlainTextEdit> textView_;
};

} // namespace surfkit::ui
