// The Undo and Redo menu items of an undo manager: every object that answers "undo:" and "redo:" (a document pane,
// a document window) validates and performs them here, so their titles read the same everywhere.
#pragma once

#include <QString>
#include <optional>

class QAction;

namespace platform::foundation {
class UndoManager;
}

namespace surfkit::ui::undoMenuItems {

inline constexpr const char* undoSelector = "undo:";
inline constexpr const char* redoSelector = "redo:";

bool isUndoOrRedo(const QString& selector);
// For an Undo item: enabled with the title "Undo " and the action name (an unnamed action keeps the blank) while the
// manager can undo, else titled "Undo" and disabled; Redo alike. None for any other item, which is left alone.
std::optional<bool> validate(QAction* item, const platform::foundation::UndoManager* manager);
// Undoes or redoes once; nothing without a manager or for another selector.
void perform(const QString& selector, platform::foundation::UndoManager* manager);

} // namespace surfkit::ui::undoMenuItems
