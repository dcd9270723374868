/*
 * Resolves the document from the represented object and derives the configuration, filter set and
 * undo manager from it on request. A menu command passes from performCommand() to the virtual
 * undo() or redo(), so a subclass override is reached by that route too, and ends in undoMenuItems
 * with the manager, null when no document is shown.
 */
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

#include "Platform/Foundation/UndoManager.h"
#include "SurfkitUI/Controls/UndoMenuItems.h"

namespace surfkit::ui {

PBRDocumentViewController::PBRDocumentViewController(QObject* parent) : ViewController(parent) {}

std::shared_ptr<PBRDocument> PBRDocumentViewController::document() const {
    return representedObject().documentAs<PBRDocument>();
}

std::optional<Configuration> PBRDocumentViewController::configuration() const {
    auto shown = document();
    if (!shown) return std::nullopt;
    return shown->configuration();
}

std::shared_ptr<FilterSet> PBRDocumentViewController::filterSet() const {
    auto shown = document();
    return shown ? shown->filterSet() : nullptr;
}

platform::foundation::UndoManager* PBRDocumentViewController::undoManager() const {
    auto shown = document();
    return shown ? shown->undoManager() : nullptr;
}

void PBRDocumentViewController::undo(QAction*) {
    undoMenuItems::perform(QString::fromLatin1(undoSelector), undoManager());
}

void PBRDocumentViewController::redo(QAction*) {
    undoMenuItems::perform(QString::fromLatin1(redoSelector), undoManager());
}

bool PBRDocumentViewController::respondsToCommand(const QString& selector) const {
    return undoMenuItems::isUndoOrRedo(selector);
}

// Selectors other than these two have no effect, matching what respondsToCommand() claims.
void PBRDocumentViewController::performCommand(const QString& selector, QAction* sender) {
    if (selector == QLatin1String(undoSelector))
        undo(sender);
    else if (selector == QLatin1String(redoSelector))
        redo(sender);
}

// An empty result from validate() means the item is neither Undo nor Redo; such an item stays
// enabled.
bool PBRDocumentViewController::validateMenuItem(QAction* item) {
    return undoMenuItems::validate(item, undoManager()).value_or(true);
}

} // namespace surfkit::ui
