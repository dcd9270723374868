// An object that answers menu commands. Commands are named by selector texts ("undo:", "saveDocument:" ...); the
// application's command router finds, for each command, the first target along the chain (the focused widget's
// controllers, the key window's workspace, the window, its document, the application) that responds to it, asks
// that target to validate the menu item, and performs the command there.
#pragma once

#include <QString>

class QAction;

namespace surfkit::ui {

class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    // Whether the target has an action for the selector; only then is it asked to validate or perform it.
    virtual bool respondsToCommand(const QString& selector) const = 0;
    // Runs the action; sender is the menu item (may be null when code sends the command).
    virtual void performCommand(const QString& selector, QAction* sender) = 0;
    // Whether the item is enabled; may set its title, check mark and key equivalent. The base enables every item.
    virtual bool validateMenuItem(QAction* item);
};

} // namespace surfkit::ui
