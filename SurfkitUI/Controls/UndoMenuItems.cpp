/*
 * Works out the title and enabled state of an Undo or Redo item from its manager, and forwards the
 * chosen command to that manager. Items are told apart by selector alone, and nothing is kept
 * between calls.
 */
#include "SurfkitUI/Controls/UndoMenuItems.h"

#include "Platform/Foundation/UndoManager.h"
#include "SurfkitUI/Controls/MenuItem.h"

namespace surfkit::ui::undoMenuItems {

bool isUndoOrRedo(const QString& selector) {
    return selector == QLatin1String(undoSelector) || selector == QLatin1String(redoSelector);
}

std::optional<bool> validate(QAction* item, const platform::foundation::UndoManager* manager) {
    const QString selector = menuItem::selector(item);
    if (!isUndoOrRedo(selector)) return std::nullopt;
    // Past the guard above, a selector that is not undo must be redo, so one flag picks the title,
    // the query and the action name.
    const bool isUndo = selector == QLatin1String(undoSelector);
    // Fixed English texts, not looked up.
    const QString title = isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    if (manager && (isUndo ? manager->canUndo() : manager->canRedo())) {
        const std::string name = isUndo ? manager->undoActionName() : manager->redoActionName();
        menuItem::setTitle(item, title + QLatin1Char(' ') + QString::fromStdString(name));
        return true;
    }
    menuItem::setTitle(item, title);
    return false;
}

void perform(const QString& selector, platform::foundation::UndoManager* manager) {
    if (!manager) return;
    if (selector == QLatin1String(undoSelector))
        manager->undo();
    else if (selector == QLatin1String(redoSelector))
        manager->redo();
}

} // namespace surfkit::ui::undoMenuItems
