// Sends the menu commands along the chain of command targets and keeps the menu items' state in step with it. The
// chain, nearest first: the focused widget and its enclosing widgets and view controllers, then the key window's
// content (the workspace), the window itself and its document, then the main document window's (when the key window
// is another one), then the application's targets (the application delegate, the document controller). The first
// target that responds to an item's selector validates the item (enabled, title, check mark) and performs it; an item
// no target responds to is disabled.
//
// Items are validated before a menu opens, when the focus or the active window changes, after each command and
// after each undoable change (coalesced to one pass per turn), and once more when triggered, so a shortcut whose item
// went stale does nothing. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"

class QAction;
class QMenu;
class QWidget;

namespace surfkit::ui {
class CommandTarget;
}

namespace lumatex {

class CommandRouter : public QObject {
    Q_OBJECT
public:
    explicit CommandRouter(QObject* parent = nullptr);
    ~CommandRouter() override;

    // The router of the application, or null.
    static CommandRouter* shared();

    // The targets after every window's (the application delegate, the document controller), in order.
    void setApplicationTargets(std::vector<surfkit::ui::CommandTarget*> targets);
    // The main document window, asked after the key window (none: only the key window).
    void setMainWindowProvider(std::function<QWidget*()> provider);

    // Routes the item's command from now on; the selector becomes the item's.
    void addAction(QAction* item, const QString& selector);
    // Every routed item that still exists, in the order they were added.
    QList<QAction*> actions() const;
    QList<QAction*> actions(const QString& selector) const;
    // Validates the menu's items each time before it opens.
    void watchMenu(QMenu* menu);

    // The chain as it stands now, nearest first, without repetitions.
    std::vector<surfkit::ui::CommandTarget*> responderChain() const;
    // The first target of the chain that responds to the selector, or null.
    surfkit::ui::CommandTarget* targetForCommand(const QString& selector) const;

    void validate(QAction* item) const;
    void validateMenu(QMenu* menu) const;
    void validateAll();
    // A validation pass of every item at the end of this turn (one for many requests).
    void setNeedsValidation();

    // Sends the command as the item would, after validating it; false when no target took it.
    bool sendCommand(const QString& selector, QAction* sender = nullptr);

signals:
    // After each validation pass of every item.
    void validated();

private:
    void perform(QAction* item);

    std::vector<surfkit::ui::CommandTarget*> applicationTargets_;
    std::function<QWidget*()> mainWindowProvider_;
    QList<QPointer<QAction>> actions_;
    bool validationPending_ = false;
    std::vector<platform::foundation::ObserverToken> observers_;
};

} // namespace lumatex
