// The base of the document inspector's panes: refresh() reloads what the pane shows of the inspector's document.
#pragma once

#include "SurfkitUI/PBRInspector/PropertyViewController.h"

namespace surfkit {
class PBRDocument;
}

namespace surfkit::ui {

class DocumentChildController : public PropertyViewController {
    Q_OBJECT
public:
    explicit DocumentChildController(QObject* parent = nullptr);

    // Fills the pane from the document; the base does nothing.
    virtual void reloadDocumentContents() {}
    void refresh() override { reloadDocumentContents(); }

protected:
    // The document of the inspector this pane belongs to; none when its parent is no document inspector.
    std::shared_ptr<PBRDocument> inspectedDocument() const;
};

} // namespace surfkit::ui
