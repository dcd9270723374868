/*
 * Finds a pane's document through its parent controller, anew on each call, so the pane stores no
 * document pointer that could go stale.
 */
#include "SurfkitUI/PBRDocumentInspector/DocumentChildController.h"

#include "SurfkitUI/PBRDocumentInspector/DocumentInspector.h"

namespace surfkit::ui {

DocumentChildController::DocumentChildController(QObject* parent) : PropertyViewController(parent) {}

std::shared_ptr<PBRDocument> DocumentChildController::inspectedDocument() const {
    auto* inspector = dynamic_cast<DocumentInspector*>(parentViewController());
    return inspector ? inspector->document() : nullptr;
}

} // namespace surfkit::ui
