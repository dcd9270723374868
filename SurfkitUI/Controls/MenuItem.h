// The menu-item facets that the platform's menu items carry beside a QAction's own: the selector of its command, a
// numeric tag, an identifier text and a represented value; and titles, which QAction would read as holding
// mnemonics ("&"), set and read as the plain text they are.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QVariant>

class QAction;

namespace surfkit::ui::menuItem {

// The command the item sends; empty for an item without one.
QString selector(const QAction* item);
void setSelector(QAction* item, const QString& selector);
// 0 when the item has none.
int tag(const QAction* item);
void setTag(QAction* item, int tag);
QString identifier(const QAction* item);
void setIdentifier(QAction* item, const QString& identifier);
// The title as the user reads it: "&" is a plain character, never a mnemonic.
QString title(const QAction* item);
void setTitle(QAction* item, const QString& title);
// Shows the key sequence beside the title without making it a live shortcut: Qt fires neither of two enabled
// actions that hold the same shortcut, so a second item that shows another item's key only displays it. An empty
// sequence removes the display.
void setDisplayedShortcut(QAction* item, const QKeySequence& sequence);
QKeySequence displayedShortcut(const QAction* item);

} // namespace surfkit::ui::menuItem
