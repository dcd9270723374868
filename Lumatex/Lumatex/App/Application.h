// The application's objects and how they meet: the command router, the document controller, the application
// delegate, the main menu and the preferences window, the storyboard scenes of the document window, and start-up.
// main() makes one after setUpProcess(); the tests make one the same way.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace lumatex {

class AppDelegate;
class CommandRouter;
class DocumentController;
class MainMenu;
class PreferencesWindow;

class Application : public QObject {
    Q_OBJECT
public:
    Application();
    ~Application() override;

    // The delegate's start-up, then the documents of the files (none given: a new untitled document).
    void finishLaunching(const QStringList& files);

    CommandRouter& router() const { return *router_; }
    DocumentController& documentController() const { return *documentController_; }
    AppDelegate& appDelegate() const { return *appDelegate_; }
    MainMenu& mainMenu() const { return *mainMenu_; }

    void showPreferences();
    PreferencesWindow* preferencesWindow() const;

private:
    std::unique_ptr<CommandRouter> router_;
    std::unique_ptr<DocumentController> documentController_;
    std::unique_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<MainMenu> mainMenu_;
    QPointer<PreferencesWindow> preferences_;
};

// Registers the document window under its storyboard scene, and the empty content unless a workspace is registered.
void registerWindowScenes();

} // namespace lumatex
