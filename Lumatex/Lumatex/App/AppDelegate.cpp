/*
 * Runs start-up in a fixed order, then serves the application-wide commands, alerts and export
 * notifications. Its collaborators come in through setters, and an empty function or null service
 * turns the matching feature off, while a menu that start-up needs and doesn't find ends the
 * process through qFatal. A finished export goes from postExportFinishedNotification to the
 * notifier, and the user's answer comes back through the delegate that
 * registerNotificationCategory installs, ending at the revealer. Commands arrive by selector:
 * respondsToCommand claims one, validateMenuItem says whether its item is enabled, and
 * performCommand runs it.
 */
#include "Lumatex/Lumatex/App/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QUuid>

#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/App/ExportDriver.h"
#include "Lumatex/Lumatex/App/MaterialLibraryServices.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/FileRevealer.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

using platform::foundation::UserDefaults;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// Answers a reference to the slot itself, so the constructor and destructor can assign through it;
// the static is set to null on first use, whatever order the program's other statics start in.
AppDelegate*& sharedDelegate() {
    static AppDelegate* delegate = nullptr;
    return delegate;
}

const QKeySequence lastExportKey(QStringLiteral("Ctrl+Shift+E"));

} // namespace

// The first delegate made takes the shared slot, and a second one made while it lives leaves the
// slot alone. The document controller is kept as a plain pointer that is not owned and may be
// null: showDebug and the terminate command test it.
AppDelegate::AppDelegate(DocumentController* documentController)
    : documentController_(documentController), revealer_(&surfkit::ui::FileRevealer::reveal) {
    if (!sharedDelegate()) sharedDelegate() = this;
}

AppDelegate::~AppDelegate() {
    // Only the delegate in the slot empties it, so destroying a second one leaves shared()
    // answering the first.
    if (sharedDelegate() == this) sharedDelegate() = nullptr;
}

AppDelegate* AppDelegate::shared() {
    return sharedDelegate();
}

// --- Start-up and termination ------------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    restoreFolderBookmarks();
    // The services, the menus and the notifier must be set before this runs, because the steps
    // here look at them once and don't return to them when a setter is called later.
    if (libraryServices_) {
        libraryServices_->installMaterialLibraryIfNeeded();
        libraryServices_->installModelsFolderIfNeeded();
    }
    // Resources and code disagree when the menu is missing.
    if (!examplesMenu) qFatal("the examples menu is not connected");
    if (libraryServices_) libraryServices_->fillExamplesMenu(examplesMenu, this);
    markLastExportMenuItem();
    removeDebugItemUnlessWanted();
    registerNotificationCategory();
}

void AppDelegate::restoreFolderBookmarks() {
    // Linux has no security-scoped bookmarks: paths are used as they are, so "BookmarkFolders" is neither read nor
    // written and the process-wide bookmark table stays empty.
}

// Marks the items of the export menu whose identifier equals the stored one. With "a" stored and
// items "b", "a", "a", the second gets the working shortcut, the third only shows the key, and the
// first stays as it is.
void AppDelegate::markLastExportMenuItem() {
    const std::optional<std::string> last = UserDefaults::standard().string(lastExportMenuItemKey);
    if (!last) return;
    if (!exportMenu) qFatal("the export menu is not connected");
    const QString identifier = QString::fromStdString(*last);
    bool given = false;
    for (QAction* item : exportMenu->actions()) {
        const QString itemIdentifier = menuItem::identifier(item);
        // An item without an identifier is passed over first, so an empty stored string marks
        // nothing instead of matching the unnamed items.
        if (itemIdentifier.isEmpty() || itemIdentifier != identifier) continue;
        // Every such item shows the key; one holds it, since Qt fires neither of two actions with the same key.
        if (!given) {
            item->setShortcut(lastExportKey);
            given = true;
        } else {
            menuItem::setDisplayedShortcut(item, lastExportKey);
        }
    }
}

void AppDelegate::removeDebugItemUnlessWanted() {
    // The default is read before the menu is tested, so a missing Window menu is fatal only when
    // the item would have to go.
    if (UserDefaults::standard().boolValue(debugWindowKey)) return;
    if (!windowsMenu) qFatal("the Window menu is not connected");
    // actions() answers a list of its own, so taking an item out of the menu doesn't disturb the
    // loop. Only the first item with the tag goes, and removeAction detaches it without deleting
    // it.
    for (QAction* item : windowsMenu->actions())
        if (menuItem::tag(item) == debugWindowItemTag) {
            windowsMenu->removeAction(item);
            return;
        }
}

void AppDelegate::registerNotificationCategory() {
    if (!notifier_) return;
    // The authorization's answer and the user's responses can come after the delegate is gone, so
    // both callbacks hold a guarded pointer and test it before use.
    QPointer<AppDelegate> self(this);
    notifier_->requestAuthorization([self](bool granted, std::exception_ptr error) {
        // Without permission, or after an error, neither the category nor the response delegate is
        // installed.
        if (!self || !granted || error) return;
        NotificationCategory category;
        category.identifier = QString::fromLatin1(exportMessageCategory);
        category.actions = {{QString::fromLatin1(showActionIdentifier), QString::fromLatin1(showActionTitle)}};
        self->notifier_->setNotificationCategories({category});
        // The response's completion is called here when the delegate no longer exists; otherwise
        // didReceiveNotificationResponse takes over that duty.
        self->notifier_->setDelegate([self](const NotificationResponse& response, std::function<void()> done) {
            if (self)
                self->didReceiveNotificationResponse(response, std::move(done));
            else if (done)
                done();
        });
    });
}

void AppDelegate::applicationWillTerminate() {
    // The driver is null only when no factory is installed or the factory answers null, and then
    // there are no jobs to remove.
    if (ExportDriver* driver = exportViewController()) driver->removeAllExportItems();
}

// --- The alert -----------------------------------------------------------------------------------------------------

void AppDelegate::showAlert(const std::string& message, std::exception_ptr error, MessageCompletion completion) const {
    // The block runs after the caller may have returned, so it holds copies of the message, error
    // and completion. It doesn't capture this, so a pending alert doesn't need the delegate to
    // stay alive.
    platform::foundation::MainQueue::async([message, error, completion] {
        surfkit::ui::Alert alert;
        alert.messageText = QString::fromStdString(message);
        if (error) alert.informativeText = QString::fromStdString(surfkit::errorDescription(error));
        alert.style = surfkit::ui::Alert::Style::warning;
        alert.buttons = {QStringLiteral("OK")};
        // The active window is looked up inside the block because Qt's widget calls belong to the
        // main thread, while showAlert may be called from another.
        alert.runModal(QApplication::activeWindow());
        if (completion) completion(message, error);
    });
}

// --- Notifications -------------------------------------------------------------------------------------------------

void AppDelegate::postExportFinishedNotification(const std::filesystem::path& url, bool playSound) {
    const QString path = QString::fromStdString(url.string());
    // With no notifier the message goes to the log, so the end of the export still leaves a trace.
    if (!notifier_) {
        platform::foundation::logInfo("Notifications", std::string(exportFinishedTitle) + ": " + url.string());
        return;
    }
    NotificationContent content;
    content.title = QString::fromLatin1(exportFinishedTitle);
    content.body = path;
    // The path is stored under the key that didReceiveNotificationResponse reads back; the body is
    // only for display. The category must be the one registered with the "Show" action, since the
    // response is matched against it too.
    content.userInfo.insert(QString::fromLatin1(urlUserInfoKey), path);
    content.categoryIdentifier = QString::fromLatin1(exportMessageCategory);
    content.badge = 1;
    content.sound = playSound;
    // Errors of adding it are of no consequence.
    notifier_->add(QUuid::createUuid().toString(QUuid::WithoutBraces), content, notificationDelay, nullptr);
}

void AppDelegate::didReceiveNotificationResponse(const NotificationResponse& response,
                                                 std::function<void()> completion) {
    // The iterator is only looked up here. The condition below compares it with constEnd() before
    // the body dereferences it, so a response without a path reveals nothing and still completes.
    const auto url = response.userInfo.constFind(QString::fromLatin1(urlUserInfoKey));
    if (response.categoryIdentifier == QLatin1String(exportMessageCategory) &&
        response.actionIdentifier == QLatin1String(showActionIdentifier) && url != response.userInfo.constEnd() &&
        revealer_)
        revealer_(*url);
    if (completion) completion();
}

// --- Application-wide objects --------------------------------------------------------------------------------------

ExportDriver* AppDelegate::exportViewController() {
    // The driver is kept once made. A factory that answers null is asked again at the next call.
    if (!exportDriver_ && exportDriverFactory_) exportDriver_ = exportDriverFactory_();
    return exportDriver_.get();
}

// A factory set after the driver exists has no effect, since exportViewController asks it only
// while there is no driver.
void AppDelegate::setExportDriverFactory(std::function<std::unique_ptr<ExportDriver>()> factory) {
    exportDriverFactory_ = std::move(factory);
}

void AppDelegate::setMaterialLibraryServices(std::shared_ptr<MaterialLibraryServices> services) {
    libraryServices_ = std::move(services);
}

// The category is registered during start-up only, so a notifier set after
// applicationDidFinishLaunching can post but gets no category or response delegate from here.
void AppDelegate::setUserNotifier(std::shared_ptr<UserNotifier> notifier) {
    notifier_ = std::move(notifier);
}

void AppDelegate::setUpdateCheck(std::function<void()> check, std::function<bool()> available) {
    updateCheck_ = std::move(check);
    updateCheckAvailable_ = std::move(available);
}

void AppDelegate::setRevealer(std::function<void(const QString&)> revealer) {
    revealer_ = std::move(revealer);
}

void AppDelegate::setPreferencesPresenter(std::function<void()> presenter) {
    preferencesPresenter_ = std::move(presenter);
}

// --- The debug window ----------------------------------------------------------------------------------------------

surfkit::ui::ViewController* AppDelegate::debugController() const {
    // The guarded pointer turns null when the inspector is destroyed, and the cast passes that
    // null on, so a null answer means that the window has to be made.
    return qobject_cast<surfkit::ui::ViewController*>(debugController_.data());
}

void AppDelegate::showDebug(QAction*) {
    // True on first use and again after the window was closed: closing deletes the window, the
    // window deletes the inspector as its child, and debugController_ becomes null.
    if (!debugController()) {
        auto window = surfkit::ui::Storyboard::instantiate<QMainWindow>(QString::fromLatin1(debugStoryboard),
                                                                        QString::fromLatin1(debugWindowScene));
        if (window) {
            // If the central widget has no controller, the unique_ptr destroys the window at the
            // end of the block and the method returns below without showing anything.
            if (auto* inspector = surfkit::ui::ViewController::controllerOfView(window->centralWidget())) {
                // The inspector lives while its window does.
                inspector->setParent(window.get());
                window->setAttribute(Qt::WA_DeleteOnClose);
                debugController_ = inspector;
                // From here Qt owns the window through WA_DeleteOnClose; keeping the unique_ptr's
                // ownership would delete it at the end of this block.
                window.release();
            }
        }
    }
    surfkit::ui::ViewController* inspector = debugController();
    if (!inspector) return;
    std::shared_ptr<surfkit::PBRDocument> document;
    if (DocumentWindow* main = documentController_ ? documentController_->mainWindow() : nullptr)
        if (DocumentWindowContent* workspace = main->contentViewController()) document = workspace->document();
    // Set at every call, not just when the window is made, so an inspector that is already open
    // moves to the present main window's document, or is emptied when there is none.
    if (document)
        inspector->setRepresentedObject(document);
    else
        inspector->setRepresentedObject({});
    QWidget* window = inspector->view()->window();
    window->show();
    window->raise();
    window->activateWindow();
}

// --- Commands ------------------------------------------------------------------------------------------------------

bool AppDelegate::respondsToCommand(const QString& selector) const {
    // Keep this list in step with performCommand: the router stops at the first target that claims
    // a selector, so one claimed here without a branch there would do nothing and reach no later
    // target.
    return selector == QLatin1String(showDebugSelector) || selector == QLatin1String(checkForUpdateSelector) ||
           selector == QLatin1String(showPreferencesSelector) || selector == QLatin1String(terminateSelector);
}

void AppDelegate::performCommand(const QString& selector, QAction* sender) {
    if (selector == QLatin1String(showDebugSelector)) {
        showDebug(sender);
    } else if (selector == QLatin1String(checkForUpdateSelector)) {
        // The same test as in validateMenuItem, needed again because CommandRouter::sendCommand
        // skips validation when it has no sender.
        if (updateCheck_ && (!updateCheckAvailable_ || updateCheckAvailable_())) updateCheck_();
    } else if (selector == QLatin1String(showPreferencesSelector)) {
        if (preferencesPresenter_) preferencesPresenter_();
    } else if (selector == QLatin1String(terminateSelector)) {
        if (!documentController_) {
            QCoreApplication::quit();
            return;
        }
        // Quitting waits for the controller's answer: when it reports that not everything was
        // closed, the application goes on running.
        documentController_->closeAllDocuments([](bool closedAll) {
            if (closedAll) QCoreApplication::quit();
        });
    }
}

// Only the update check and the preferences can be disabled here; any other selector is answered
// with true, including the debug window and quitting.
bool AppDelegate::validateMenuItem(QAction* item) {
    const QString selector = menuItem::selector(item);
    if (selector == QLatin1String(checkForUpdateSelector))
        return updateCheck_ && (!updateCheckAvailable_ || updateCheckAvailable_());
    if (selector == QLatin1String(showPreferencesSelector)) return static_cast<bool>(preferencesPresenter_);
    return true;
}

} // namespace lumatex
