/*
 * Sends the command of a menu item to the first object in a responder chain that answers its
 * selector. The chain is built anew for each look-up, from the focused widget outwards to its
 * window, then the main window, then the application's own targets. Item states are refreshed when
 * a watched menu opens and, gathered into one pass, after focus changes, undo activity, saves and
 * commands. Those states can be out of date, so a triggered item is validated once more before its
 * command runs.
 */
#include "Lumatex/Lumatex/App/CommandRouter.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitUI/Controls/CommandTarget.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

using surfkit::ui::CommandTarget;
namespace menuItem = surfkit::ui::menuItem;

namespace {

CommandRouter*& sharedRouter() {
    static CommandRouter* router = nullptr;
    return router;
}

// Skips null, so callers can pass the result of a failed dynamic_cast straight in. A target that
// is already present keeps its earlier, more specific place.
void append(std::vector<CommandTarget*>& chain, CommandTarget* target) {
    if (target && std::find(chain.begin(), chain.end(), target) == chain.end()) chain.push_back(target);
}

// The focused widget and the widgets around it up to its window: each widget's controller, then the widget.
void appendFocusChain(std::vector<CommandTarget*>& chain, QWidget* focus) {
    // Stops before the window itself, which appendWindow adds in its own order.
    for (QWidget* widget = focus; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        append(chain, dynamic_cast<CommandTarget*>(surfkit::ui::ViewController::controllerOfView(widget)));
        append(chain, dynamic_cast<CommandTarget*>(widget));
    }
}

// A window's own targets: a document window's content, the window and its document; any other window that is a
// target itself.
void appendWindow(std::vector<CommandTarget*>& chain, QWidget* window) {
    if (!window) return;
    if (auto* documentWindow = qobject_cast<DocumentWindow*>(window)) {
        append(chain, documentWindow->contentViewController());
        append(chain, documentWindow);
        if (auto document = documentWindow->document()) append(chain, document.get());
        return;
    }
    append(chain, dynamic_cast<CommandTarget*>(surfkit::ui::ViewController::controllerOfView(window)));
    append(chain, dynamic_cast<CommandTarget*>(window));
}

} // namespace

// The first router made becomes the shared one. The focus signals are connected only under a
// QApplication, so the application object must exist before the router.
CommandRouter::CommandRouter(QObject* parent) : QObject(parent) {
    if (!sharedRouter()) sharedRouter() = this;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application) {
        connect(application, &QApplication::focusChanged, this, &CommandRouter::setNeedsValidation);
        connect(application, &QGuiApplication::focusWindowChanged, this, &CommandRouter::setNeedsValidation);
    }
    // Undoable changes, saves and moves change what Undo, Redo, Save and Revert say.
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    for (const char* name : {platform::foundation::UndoManager::didCloseUndoGroupNotification,
                             platform::foundation::UndoManager::didUndoChangeNotification,
                             platform::foundation::UndoManager::didRedoChangeNotification,
                             platform::foundation::UndoManager::didRemoveAllActionsNotification,
                             surfkit::PBRDocument::DocumentSavedNotification, surfkit::FileURLDidSetNotification})
        observers_.push_back(center.addObserver(name, nullptr, [self = QPointer<CommandRouter>(this)](const auto&) {
            // The queued call runs in the application object's thread, whichever thread posted the
            // notification, and only after the poster has gone on. The router may be destroyed in
            // between, so the guarded pointer is tested when the call runs.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (self) self->setNeedsValidation();
                },
                Qt::QueuedConnection);
        }));
}

CommandRouter::~CommandRouter() {
    if (sharedRouter() == this) sharedRouter() = nullptr;
}

CommandRouter* CommandRouter::shared() {
    return sharedRouter();
}

void CommandRouter::setApplicationTargets(std::vector<CommandTarget*> targets) {
    applicationTargets_ = std::move(targets);
}

void CommandRouter::setMainWindowProvider(std::function<QWidget*()> provider) {
    mainWindowProvider_ = std::move(provider);
}

void CommandRouter::addAction(QAction* item, const QString& selector) {
    menuItem::setSelector(item, selector);
    // Held through guarded pointers and not owned: an item deleted elsewhere turns null here, and
    // actions() leaves it out.
    actions_.append(item);
    connect(item, &QAction::triggered, this, [this, item] { perform(item); });
}

QList<QAction*> CommandRouter::actions() const {
    QList<QAction*> result;
    for (const QPointer<QAction>& item : actions_)
        if (item) result.append(item.data());
    return result;
}

QList<QAction*> CommandRouter::actions(const QString& selector) const {
    QList<QAction*> result;
    for (QAction* item : actions())
        if (menuItem::selector(item) == selector) result.append(item);
    return result;
}

void CommandRouter::watchMenu(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
}

// With the preferences window active over a document window, the order is the preferences' focused
// widgets, the preferences window, the document window's last focused widgets, its content, the
// window, its document, and then the application's targets. The chain holds plain pointers, so it
// is meant for immediate use and not for keeping.
std::vector<CommandTarget*> CommandRouter::responderChain() const {
    std::vector<CommandTarget*> chain;
    QWidget* focus = QApplication::focusWidget();
    QWidget* key = QApplication::activeWindow();
    if (!key && focus) key = focus->window();
    QWidget* main = mainWindowProvider_ ? mainWindowProvider_() : nullptr;
    // Without a window manager no window may be active yet: the main window stands in.
    if (!key) key = main;
    if (focus && focus->window() == key) appendFocusChain(chain, focus);
    appendWindow(chain, key);
    if (main && main != key) {
        // QWidget::focusWidget() remembers which child last had the focus even while the window is
        // inactive, so commands still reach that part of the main window.
        if (QWidget* mainFocus = main->focusWidget()) appendFocusChain(chain, mainFocus);
        appendWindow(chain, main);
    }
    for (CommandTarget* target : applicationTargets_)
        append(chain, target);
    return chain;
}

CommandTarget* CommandRouter::targetForCommand(const QString& selector) const {
    if (selector.isEmpty()) return nullptr;
    // The search ends at the first target that responds. If that one then refuses in
    // validateMenuItem, the item is disabled and no later target is asked.
    for (CommandTarget* target : responderChain())
        if (target->respondsToCommand(selector)) return target;
    return nullptr;
}

void CommandRouter::validate(QAction* item) const {
    const QString selector = menuItem::selector(item);
    if (selector.isEmpty()) return;
    CommandTarget* target = targetForCommand(selector);
    item->setEnabled(target && target->validateMenuItem(item));
}

void CommandRouter::validateMenu(QMenu* menu) const {
    // Only items given to addAction are touched; others in the menu keep the state they have.
    for (QAction* item : menu->actions())
        if (actions_.contains(item)) validate(item);
}

void CommandRouter::validateAll() {
    for (QAction* item : actions())
        validate(item);
    emit validated();
}

void CommandRouter::setNeedsValidation() {
    // Gathers requests: three focus changes before the event loop turns lead to one validateAll.
    if (validationPending_) return;
    validationPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before validating, so a request made during the pass schedules another instead
        // of being lost.
        validationPending_ = false;
        validateAll();
    });
}

// Answers whether a target performed the command. Without a sender there is no item to validate,
// so the target is asked to perform it straight away.
bool CommandRouter::sendCommand(const QString& selector, QAction* sender) {
    CommandTarget* target = targetForCommand(selector);
    if (!target) return false;
    if (sender && !target->validateMenuItem(sender)) return false;
    target->performCommand(selector, sender);
    setNeedsValidation();
    return true;
}

void CommandRouter::perform(QAction* item) {
    const QString selector = menuItem::selector(item);
    CommandTarget* target = targetForCommand(selector);
    // The state may have changed since the last validation: asked again, a stale item does nothing.
    if (!target || !target->validateMenuItem(item)) {
        item->setEnabled(false);
        return;
    }
    target->performCommand(selector, item);
    // The command may have changed what other items should say, so a new pass is scheduled after
    // it.
    setNeedsValidation();
}

} // namespace lumatex
