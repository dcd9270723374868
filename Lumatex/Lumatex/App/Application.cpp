/*
 * Builds the application's long-lived objects and connects them, so that a menu item's command
 * goes through the router to the focused window's targets and at last to the delegate and the
 * document controller. The constructor does all the wiring and opens no document; finishLaunching
 * must follow it to run the delegate's start-up and open the first documents. Termination comes in
 * through Qt's aboutToQuit signal.
 */
#include "Lumatex/Lumatex/App/Application.h"

#include <QCoreApplication>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/App/FreedesktopNotifier.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/PreferencesWindow.h"
#include "Lumatex/Lumatex/App/UpdateChecker.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

void registerWindowScenes() {
    surfkit::ui::Storyboard::registerScene(QString::fromLatin1(DocumentWindow::storyboardName),
                                           QString::fromLatin1(DocumentWindow::sceneIdentifier),
                                           [] { return std::make_unique<DocumentWindow>(); });
    registerDefaultWindowContent();
}

// The order of the members matters: the delegate takes the document controller's pointer and the
// menu takes the router, so those two are made first and, as members die in reverse order,
// destroyed last.
Application::Application()
    : router_(std::make_unique<CommandRouter>()), documentController_(std::make_unique<DocumentController>()),
      appDelegate_(std::make_unique<AppDelegate>(documentController_.get())),
      mainMenu_(std::make_unique<MainMenu>(*router_)) {
    registerWindowScenes();
    // The router asks these in order, so the delegate comes before the document controller for a
    // selector that both answer.
    router_->setApplicationTargets({appDelegate_.get(), documentController_.get()});
    router_->setMainWindowProvider([this]() -> QWidget* { return documentController_->mainWindow(); });
    connect(router_.get(), &CommandRouter::validated, documentController_.get(),
            &DocumentController::synchronizeWindows);
    documentController_->setMainMenu(mainMenu_.get());

    // The menus must be handed over before finishLaunching, where a missing examples menu is
    // fatal.
    appDelegate_->examplesMenu = mainMenu_->examplesMenu();
    appDelegate_->geometryMenu = mainMenu_->geometryMenu();
    appDelegate_->exportMenu = mainMenu_->exportMenu();
    appDelegate_->windowsMenu = mainMenu_->windowsMenu();
    appDelegate_->setUserNotifier(std::make_shared<FreedesktopNotifier>());
    appDelegate_->setPreferencesPresenter([this] { showPreferences(); });
    // Offered only while a server for the version file is configured.
    appDelegate_->setUpdateCheck([] { UpdateChecker::shared().checkForUpdate(); },
                                 [] { return UpdateChecker::versionFileURL().has_value(); });
    // Needs an existing QCoreApplication, so the application object has to be made before this
    // one.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { appDelegate_->applicationWillTerminate(); });
}

Application::~Application() {
    // The window is made without a parent, so it is deleted here; if it is already gone, the
    // guarded pointer is null and the delete does nothing.
    delete preferences_.data();
}

void Application::finishLaunching(const QStringList& files) {
    appDelegate_->applicationDidFinishLaunching();
    // What a run that was killed or crashed had autosaved comes back first.
    const bool recovered = !documentController_->reopenAutosavedDocuments().empty();
    for (const QString& file : files)
        documentController_->openDocument(file.toStdString());
    // An untitled document appears only when there is nothing else to show: with no files but one
    // recovered document, none is made.
    if (files.isEmpty() && !recovered) documentController_->newDocument();
    router_->validateAll();
}

PreferencesWindow* Application::preferencesWindow() const {
    return preferences_.data();
}

void Application::showPreferences() {
    if (!preferences_) preferences_ = new PreferencesWindow;
    preferences_->reload();
    preferences_->show();
    preferences_->raise();
    preferences_->activateWindow();
}

} // namespace lumatex
