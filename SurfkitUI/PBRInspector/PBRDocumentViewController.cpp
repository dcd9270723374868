#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

#include <QAction>

#include "Platform/Foundation/UndoManager.h"
#include "SurfkitUI/Controls/MenuItem.h"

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
    if (auto* manager = undoManager()) manager->undo();
}

void PBRDocumentViewController::redo(QAction*) {
    if (auto* manager = undoManager()) manager->redo();
}

bool PBRDocumentViewController::respondsToCommand(const QString& selector) const {
    return selector == QLatin1String(undoSelector) || selector == QLatin1String(redoSelector);
}

void PBRDocumentViewController::performCommand(const QString& selector, QAction* sender) {
    if (selector == QLatin1String(undoSelector))
        undo(sender);
    else if (selector == QLatin1String(redoSelector))
        redo(sender);
}

bool PBRDocumentViewController::validateMenuItem(QAction* item) {
    const QString selector = menuItem::selector(item);
    const bool isUndo = selector == QLatin1String(undoSelector);
    if (!isUndo && selector != QLatin1String(redoSelector)) return true;
    // The titles are fixed English texts, not looked up.
    const QString title = isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    auto* manager = undoManager();
    if (manager && (isUndo ? manager->canUndo() : manager->canRedo())) {
        const std::string name = isUndo ? manager->undoActionName() : manager->redoActionName();
        menuItem::setTitle(item, title + QLatin1Char(' ') + QString::fromStdString(name));
        return true;
    }
    menuItem::setTitle(item, title);
    return false;
}

} // namespace surfkit::ui
