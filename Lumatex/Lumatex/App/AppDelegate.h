// The application's delegate: start-up once launching has finished, termination, the application-wide objects that
// belong to no document (the export driver, the debug inspector, four menus of the main menu), the commands for the
// debug window and the update check, the alert every part of the application shows errors with, and the "Export
// finished" notification with its "Show" action.
//
// One lives as long as the application (Application makes it); AppDelegate::shared() answers it, and callers of the
// alert test that there is one. Main thread, except showAlert, which may be called on any thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Lumatex/Lumatex/App/UserNotifier.h"
#include "SurfkitUI/Controls/CommandTarget.h"

#include <QMenu>
class QWidget;

namespace surfkit::ui {
class ViewController;
}

namespace lumatex {

class DocumentController;
class ExportDriver;
class MaterialLibraryServices;

class AppDelegate : public QObject, public surfkit::ui::CommandTarget {
    Q_OBJECT
public:
    // User defaults.
    static constexpr const char* bookmarkFoldersKey = "BookmarkFolders";
    static constexpr const char* lastExportMenuItemKey = "LastExportMenuItem";
    static constexpr const char* debugWindowKey = "DebugWindow";
    // The tag of the debug window's item in the Window menu.
    static constexpr int debugWindowItemTag = 4711;
    // The notification vocabulary.
    static constexpr const char* exportMessageCategory = "Export_Message";
    static constexpr const char* showActionIdentifier = "SHOW_ACTION";
    static constexpr const char* showActionTitle = "Show";
    static constexpr const char* urlUserInfoKey = "URL";
    static constexpr const char* exportFinishedTitle = "Export finished";
    static constexpr std::chrono::milliseconds notificationDelay{2000};
    // The debug window's scene.
    static constexpr const char* debugStoryboard = "Debug";
    static constexpr const char* debugWindowScene = "DebugWindowController";
    // Commands.
    static constexpr const char* showDebugSelector = "showDebug:";
    static constexpr const char* checkForUpdateSelector = "checkForUpdate:";
    static constexpr const char* showPreferencesSelector = "showPreferences:";
    static constexpr const char* terminateSelector = "terminate:";

    using MessageCompletion = std::function<void(const std::string& message, std::exception_ptr error)>;

    explicit AppDelegate(DocumentController* documentController);
    ~AppDelegate() override;

    // The application's delegate, or null when there is none (tests without the application).
    static AppDelegate* shared();

    // The menus start-up works on (the examples menu is needed always, the export menu when "LastExportMenuItem"
    // is set, the Window menu unless "DebugWindow" is set).
    QPointer<QMenu> examplesMenu;
    QPointer<QMenu> geometryMenu;
    QPointer<QMenu> exportMenu;
    QPointer<QMenu> windowsMenu;

    // Start-up, in order: folder bookmarks (none on Linux), the library and models folders, the examples menu, the
    // last export command's key, the debug item, the notification category.
    void applicationDidFinishLaunching();
    // Removes every export job (making the export driver first when there is none yet).
    void applicationWillTerminate();

    // The application-wide alert: the message, the error's description as informative text, warning style, "OK";
    // shown modally on the main queue, then the completion gets the same message and error.
    void showAlert(const std::string& message, std::exception_ptr error, MessageCompletion completion) const;

    // "Export finished" with the file's path, shown 2 s later, with the "Show" action.
    void postExportFinishedNotification(const std::filesystem::path& url, bool playSound);
    // The user's answer to a notification: "Show" on an "Export finished" notification reveals the file; every
    // answer completes.
    void didReceiveNotificationResponse(const NotificationResponse& response, std::function<void()> completion);

    // The export driver, made on first use by the installed factory; none while there is no factory.
    ExportDriver* exportViewController();
    void setExportDriverFactory(std::function<std::unique_ptr<ExportDriver>()> factory);
    // The library steps of start-up; none leaves them idle.
    void setMaterialLibraryServices(std::shared_ptr<MaterialLibraryServices> services);
    void setUserNotifier(std::shared_ptr<UserNotifier> notifier);
    UserNotifier* userNotifier() const { return notifier_.get(); }
    // The update check the "checkForUpdate:" command starts; none disables the command, and so does an answer of
    // false from available (asked at each validation; none: always available).
    void setUpdateCheck(std::function<void()> check, std::function<bool()> available = {});
    // How files are revealed in the file manager (FileRevealer::reveal unless replaced).
    void setRevealer(std::function<void(const QString& path)> revealer);
    // Shows the preferences window.
    void setPreferencesPresenter(std::function<void()> presenter);

    // The debug window: made from the "Debug" storyboard on first use, shows the main window's document.
    void showDebug(QAction* sender);
    surfkit::ui::ViewController* debugController() const;

    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

private:
    void restoreFolderBookmarks();
    void markLastExportMenuItem();
    void removeDebugItemUnlessWanted();
    void registerNotificationCategory();

    DocumentController* documentController_;
    std::function<std::unique_ptr<ExportDriver>()> exportDriverFactory_;
    std::unique_ptr<ExportDriver> exportDriver_;
    std::shared_ptr<MaterialLibraryServices> libraryServices_;
    std::shared_ptr<UserNotifier> notifier_;
    std::function<void()> updateCheck_;
    std::function<bool()> updateCheckAvailable_;
    std::function<void(const QString&)> revealer_;
    std::function<void()> preferencesPresenter_;
    QPointer<QObject> debugController_;
};

} // namespace lumatex
