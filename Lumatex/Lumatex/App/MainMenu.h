// The main menu: File, Edit, View, Material, Window and Help, built once for the application. Every item is a QAction
// keyed by the selector of its command and routed through the command router; each document window's menu bar shows
// the same menus. Titles are plain text (no "&" mnemonics), Ctrl stands for the platform's Command and Alt for Option,
// and no two items hold the same shortcut. Main thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace lumatex {

class CommandRouter;

class MainMenu {
public:
    // Builds the menus and routes every item through the router.
    explicit MainMenu(CommandRouter& router);
    ~MainMenu();
    MainMenu(const MainMenu&) = delete;
    MainMenu& operator=(const MainMenu&) = delete;

    // A new menu bar for a window, holding the application's menus.
    QMenuBar* makeMenuBar() const;

    const QList<QMenu*>& menus() const { return menus_; }
    QMenu* menu(const QString& title) const;
    // The item of that selector (the first when several share it), or null.
    QAction* item(const QString& selector) const;

    // The menus others fill or walk.
    QMenu* examplesMenu() const { return examplesMenu_; }
    QMenu* geometryMenu() const { return geometryMenu_; }
    QMenu* exportMenu() const { return exportMenu_; }
    QMenu* windowsMenu() const { return windowsMenu_; }
    QMenu* recentDocumentsMenu() const { return recentMenu_; }

private:
    CommandRouter& router_;
    QList<QMenu*> menus_;
    std::vector<std::unique_ptr<QMenu>> owned_;
    QMenu* examplesMenu_ = nullptr;
    QMenu* geometryMenu_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QMenu* windowsMenu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
};

} // namespace lumatex
