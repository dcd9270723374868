// Every command a user can see, walked in the real program as a user reaches it, in four states: no document
// window; a new untitled document; the example document with its Diffuse map selected; the example after one
// export. In each state the walk opens every menu of the menu bar with its submenus, the toolbar's controls and
// menus, and the context menus of the project outline, the library outline, a map item and the 3D view, and holds
// every item it finds against the table below: enabled with its effect (a window, sheet, dialog or popover opens, the
// document, selection or settings change, a file appears, the file manager is asked to show a file ...), enabled
// with no effect where that is the rule, or disabled. Items are chosen by clicks on the open menus and controls,
// as a user chooses them; every shortcut the menus show is pressed once in a state where its item has an effect.
// An enabled item that does nothing, an item whose effect does not happen, an item missing from the table and a row
// that matches no item all fail.
//
// Without a document window there is no menu bar on Linux (the menus live in each document window): that state
// opens the application's menus themselves, as a global menu would show them.
#include <QAbstractButton>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/ToolbarProgressView.h"
#include "Lumatex/Lumatex/Workspace/ToolbarRules.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/FakeSessionServices.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;
namespace menuItem = surfkit::ui::menuItem;
using platform::foundation::UserDefaults;

namespace {

// ---- The states and what an item does ------------------------------------------------------------------------

enum StateIndex { noWindow, untitled, example, exported, stateCount };
constexpr const char* stateNames[] = {"no document window", "a new untitled document",
                                      "the example with its Diffuse map selected", "the example after one export"};

// What a chosen item changed; a row names the changes any of which is its effect.
enum Change : unsigned {
    window = 1u << 0,    // a window, sheet, dialog, alert or popover opened
    documents = 1u << 1, // a document opened or closed
    edit = 1u << 2,      // the document changed (its content or its undo stack)
    selection = 1u << 3, // the selected scene, node, material, variant, map or outline rows
    layout = 1u << 4,    // panes, left tab, toolbar, window state
    focus = 1u << 5,     // the keyboard focus moved
    defaults = 1u << 6,  // the stored settings
    clipboard = 1u << 7,
    view = 1u << 8,      // the 3D view: camera, grid, HDR, tessellation, background, animation
    files = 1u << 9,     // a file appeared or was written
    revealed = 1u << 10, // the file manager was asked to show a file
    maps = 1u << 11      // the map items' use boxes
};
constexpr int changeKinds = 12;
constexpr const char* changeNames[changeKinds] = {"window",  "documents", "edit",         "selection",
                                                  "layout",  "focus",     "defaults",     "clipboard",
                                                  "3D view", "files",     "file manager", "maps"};

// How the walk puts the program back after an item has had its effect (windows that opened are always closed).
enum class Restore {
    nothing,
    again,      // choose the item once more (a toggle): everything is as before
    undo,       // Edit > Undo, chosen from the menu: the document is as before
    state,      // the state is made anew (the item closed its document)
    lastExport, // the remembered export command as it was (an export command remembers itself)
    escape,     // Escape, where the keyboard is (a row's title being edited)
};

// What the walk does to the program before it chooses the item, so that the effect can show.
enum class Prepare {
    nothing,
    moveCamera, // the camera is dragged away from where it is
};

// One row of the table: where the item is, what it is in each state, what its effect is.
// In `states`, one character a state: 'x' enabled, and choosing it has the effect; 'o' enabled, and choosing it
// does nothing (its rule says so); 'p' enabled, not chosen (why says why); '-' disabled; ' ' not there.
struct Row {
    const char* key;
    const char* states;
    unsigned effect = 0;
    Restore restore = Restore::nothing;
    const char* why = "";
    Prepare prepare = Prepare::nothing;
    // The button an alert the item opens is answered with (else it is cancelled).
    const char* answer = nullptr;
    // The item that puts back what this one changed (a level of a list of levels), chosen after it.
    const char* restoreWith = nullptr;
    // What must be as before once the walk has put the program back; none: the kinds of the effect.
    unsigned back = 0;
};

// clang-format off
const Row table[] = {
    // The menu bar. States: no document window, untitled, example, exported.
    {"File/newDocument:",                       "xxxx", documents},
    {"File/openDocument:",                      "xxxx", window},
    {"File/Open Recent/openRecentDocument:*",   "  oo", 0, Restore::nothing, "the file is open: its window comes to the front"},
    {"File/Open Recent/clearRecentDocuments:",  "--xx", defaults, Restore::nothing, "no file was opened yet"},
    {"File/performClose:",                      "-xxx", documents, Restore::state, "no window", Prepare::nothing, "Don't Save"},
    {"File/saveDocument:",                      "-xxx", window | files, Restore::nothing, "no document"},
    {"File/saveDocumentAs:",                    "-xxx", window, Restore::nothing, "no document"},
    // Enabled only for an edited document that has a file: the example opens as it was saved.
    {"File/revertDocumentToSaved:",             "----", window, Restore::nothing, "nothing to revert to, or no change"},
    {"File/importAction:",                      "-xxx", window, Restore::nothing, "no document window"},
    {"File/importBackground:",                  "-xxx", window, Restore::nothing, "no document window"},
    {"File/importPhoto:",                       "-xxx", window, Restore::nothing, "no document window"},
    {"File/addMaterialToLibrary:",              "-xxx", window, Restore::nothing, "no document window"},
    {"File/Export/exportGLTF:",                 "-xxx", window, Restore::lastExport, "no document window"},
    {"File/Export/exportUniversalFormat:",      "-xxx", window, Restore::lastExport, "no document window"},
    {"File/Export/exportScene:",                "-xxx", window, Restore::lastExport, "no document window"},
    {"File/Export/exportObjectFormat:",         "-xxx", window, Restore::lastExport, "no document window"},
    {"File/Export/exportCollada:",              "-xxx", window, Restore::lastExport, "no document window"},
    {"File/Export/exportC3DMaterial:",          "-xxx", window, Restore::lastExport, "no document window"},
    {"File/Export/exportMaps:",                 "-xxx", window, Restore::lastExport, "no document window"},
    // Before any export there is nothing to repeat.
    {"File/exportAsPrevious:",                  "-oox", window, Restore::nothing, "no document window"},
    {"File/printDocument:",                     "-xxx", window, Restore::nothing, "no document"},
    {"File/terminate:",                         "pxxx", documents, Restore::state, "with no document it only quits the program", Prepare::nothing, "Don't Save"},
    {"Edit/undo:",                              "----", edit, Restore::nothing, "nothing to undo"},
    {"Edit/redo:",                              "----", edit, Restore::nothing, "nothing to redo"},
    // The 3D view's picture (untitled), the Diffuse map's filter setting (the map collection has the focus).
    {"Edit/copy:",                              "-xxx", clipboard, Restore::nothing, "no document window"},
    // The 3D view takes nothing; the Diffuse map takes the setting it has already.
    {"Edit/paste:",                             "-ooo", edit, Restore::nothing, "no document window"},
    {"Edit/showPreferences:",                   "xxxx", window},
    {"View/toggleLeftSplitViewItem:",           "-xxx", layout, Restore::again, "no document window"},
    {"View/toggleBottomSplitViewItem:",         "-xxx", layout, Restore::again, "no document window"},
    {"View/toggleRightSplitViewItem:",          "-xxx", layout, Restore::again, "no document window"},
    {"View/showProjects:",                      "-xxx", focus, Restore::nothing, "no document window"},
    {"View/showLibrary:",                       "-xxx", layout, Restore::nothing, "no document window"},
    {"View/showSearch:",                        "-xxx", focus, Restore::nothing, "no document window"},
    {"View/toggleGrid:",                        "-xxx", view, Restore::again, "no document window"},
    // Shown again, the HDR background also switches the camera to HDR (unless "HideHDRCamera" is set).
    {"View/toggleBackground:",                  "-xxx", view, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, defaults},
    {"View/toggleHDRCamera:",                   "-xxx", view, Restore::again, "no document window"},
    {"View/toggleTesselation:",                 "-xxx", view, Restore::again, "no document window"},
    {"View/smoothness:Smooth",                  "-xxx", view, Restore::nothing, "no document window", Prepare::nothing, nullptr, "View/smoothness:Normal"},
    {"View/smoothness:Normal",                  "-ooo", view, Restore::nothing, "no document window; else the level in use already"},
    {"View/smoothness:Low",                     "-xxx", view, Restore::nothing, "no document window", Prepare::nothing, nullptr, "View/smoothness:Normal"},
    {"View/Geometry/sceneMenuAction:",          " ooo", view, Restore::nothing, "the one geometry is shown already"},
    // Undone, the stored view setting reads "false" where it read nothing: the same to the program.
    {"View/saveCamera:",                        "-xxx", edit, Restore::undo, "no document window", Prepare::nothing, nullptr, nullptr, view},
    {"View/resetScene:",                        "----", view, Restore::nothing, "no camera position was saved"},
    {"View/resetSceneToDefault:",               "-xxx", view, Restore::nothing, "no document window", Prepare::moveCamera},
    {"View/toggleToolbarShown:",                "-xxx", layout, Restore::again, "no document window"},
    {"Material/newMaterial:",                   "-xxx", edit, Restore::undo, "no document window"},
    // No undo is registered for a new variant: the state is made anew.
    {"Material/newVariant:",                    "-xxx", edit, Restore::state, "no document window"},
    // The material goes back to how the document first met it and its stored configuration, photo and crop
    // included, is forgotten; no undo is registered: the state is made anew. An untitled document has stored only
    // what the items before happened to leave.
    {"Material/resetMaterial:",                 "-pxx", edit, Restore::state, "no document window; untitled, nothing of its own to forget"},
    {"Material/toggleDiffuse:",                  "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/toggleNormal:",                   "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/toggleRoughness:",                "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/toggleMetallic:",                 "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/toggleOcclusion:",                "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/toggleDisplacementMap:",          "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/toggleCoat:",                     "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/toggleCoatNormalMap:",            "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/toggleCoatRoughnessMap:",         "-xxx", maps | edit, Restore::again, "no document window", Prepare::nothing, nullptr, nullptr, maps},
    {"Material/editItemAction:",                "--xx", window, Restore::nothing, "no Diffuse map and no map with a mask selected"},
    {"Material/showPreviewWindow:",             "-xxx", window, Restore::nothing, "no document window"},
    {"Material/editMaskInPreviewWindow:",       "----", window, Restore::nothing, "the selected map's filter uses no mask"},
    {"Material/openWith:",                      "--pp", 0, Restore::nothing, "no source photo; it only holds the applications"},
    {"Material/openWith:/Test Viewer",          "  xx", files},
    {"Material/openWith:/*",                    "  pp", 0, Restore::nothing, "an application of the desktop: not started by a test"},
    {"Material/showImageInFinder:",             "--xx", revealed, Restore::nothing, "no source photo"},
    {"Window/performMiniaturize:",              "-xxx", layout, Restore::nothing, "no document window"},
    {"Window/showDebug:",                       "xxxx", window},
    {"Window/[window]",                         " ooo", 0, Restore::nothing, "the one window is in front already"},
    {"Help/Examples/glTF Example",              "xxxx", revealed},
    {"Help/Examples/OBJ Example",               "xxxx", revealed},
    {"Help/checkForUpdate:",                    "----", window, Restore::nothing, "no server for the version file is configured"},

    // The toolbar of a document window.
    {"toolbar/LeftSidebar/0",                   " xxx", focus},
    {"toolbar/LeftSidebar/1",                   " xxx", layout},
    {"toolbar/Search",                          " xxx", selection},
    {"toolbar/Scale/Texture Size",              " ---", 0, Restore::nothing, "the menu's header"},
    {"toolbar/Scale/100%",                      " ooo", defaults, Restore::nothing, "the size shown already"},
    {"toolbar/Scale/512 px",                    " xxx", defaults, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/Scale/100%"},
    {"toolbar/Scale/1024 px",                   " xxx", defaults, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/Scale/100%"},
    {"toolbar/Scale/2048 px",                   " xxx", defaults, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/Scale/100%"},
    {"toolbar/Scale/3072 px",                   " xxx", defaults, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/Scale/100%"},
    {"toolbar/Scale/4096 px",                   " xxx", defaults, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/Scale/100%"},
    {"toolbar/Geometry/sceneMenuAction:",       " ooo", view, Restore::nothing, "the one geometry is shown already"},
    {"toolbar/HDR/0",                           " xxx", view, Restore::again},
    {"toolbar/HDR/1",                           " xxx", view, Restore::again, "", Prepare::nothing, nullptr, nullptr, defaults},
    {"toolbar/HDR/2",                           " xxx", view, Restore::again},
    {"toolbar/Tessellation/0",                  " xxx", view, Restore::again},
    {"toolbar/Tessellation/1",                  " xxx", view, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/Tessellation/2"},
    {"toolbar/Tessellation/2",                  " ooo", view, Restore::nothing, "the level in use already"},
    {"toolbar/Tessellation/3",                  " xxx", view, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/Tessellation/2"},
    {"toolbar/PlayStop",                        " xxx", view, Restore::again},
    {"toolbar/Preview/0",                       " xxx", window},
    {"toolbar/Preview/1",                       " -xx", window, Restore::nothing, "no Diffuse map and no map with a mask selected"},
    {"toolbar/Camera/0",                        " xxx", view, Restore::nothing, "", Prepare::moveCamera},
    {"toolbar/Camera/1",                        " xxx", edit, Restore::undo, "", Prepare::nothing, nullptr, nullptr, view},
    {"toolbar/Export",                          " oox", window, Restore::nothing, "before any export there is nothing to repeat"},
    {"toolbar/Progress",                        "   x", window, Restore::nothing, "shown while the export list holds jobs"},
    {"toolbar/Sidebar/0",                       " xxx", layout, Restore::again},
    {"toolbar/Sidebar/1",                       " xxx", layout, Restore::again},
    {"toolbar/Sidebar/2",                       " xxx", layout, Restore::again},
    {"toolbar/menu/Icon Only",                  " ooo", layout, Restore::nothing, "the toolbar shows icons only already"},
    {"toolbar/menu/Icon and Text",              " xxx", layout, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/menu/Icon Only"},
    {"toolbar/menu/Text Only",                  " xxx", layout, Restore::nothing, "", Prepare::nothing, nullptr, "toolbar/menu/Icon Only"},

    // The project outline: the material scene's row (an untitled document's has no file, and it cannot be removed
    // while it is the only built-in scene: no menu).
    {"outline/scene/Show in File Manager",      "  xx", revealed},

    // The selected map item's menu (the Diffuse map's).
    {"map/previewAction:",                      "  xx", window},
    // A preset curve: the Diffuse map's curve is the linear one. The walk leaves the chosen curve in place.
    {"map/Filter Setting/curveSelectAction:Linear", "  oo", edit, Restore::nothing, "the curve the map has"},
    {"map/Filter Setting/curveSelectAction:Inverse Linear", "  xx", edit},
    {"map/Filter Setting/curveSelectAction:S-Curve", "  xx", edit},
    {"map/Filter Setting/curveSelectAction:Inverse S-Curve", "  xx", edit},
    {"map/Filter Setting/curveSelectAction:Roughness", "  xx", edit},
    {"map/Filter Setting/curveSelectAction:Ambient Occlusion", "  xx", edit},
    {"map/Filter Setting/editSettingsAction:",  "  --", window, Restore::nothing, "no filter setting of the user's is stored"},
    {"map/Filter Setting/saveSettingsAction:",  "  --", window, Restore::nothing, "the Diffuse map's filter has no settings to store"},
    {"map/saveMapAction:",                      "  xx", window},
    // Reset gives the built-in contrast and controls, which the map has, and keeps the curve.
    {"map/resetAction:",                        "  oo", edit, Restore::nothing, "the map's contrast and controls are its defaults"},

    // The library outline: a main category's row and a material's.
    {"library/category/Show in File Manager",   " xxx", revealed},
    {"library/category/Rename",                 " xxx", focus, Restore::escape},
    // A new row "New Folder", its title being edited.
    {"library/category/Add Custom Main Category…", " xxx", selection | focus, Restore::escape},
    {"library/category/Add Custom Subcategory to “%1”…", " xxx", selection | focus, Restore::escape},
    {"library/category/Remove Main Category “%1”", " xxx", window},
    {"library/material/Show in File Manager",   " xxx", revealed},
    {"library/material/Preview",                " xxx", window},
    {"library/material/Open",                   " xxx", documents},
    {"library/material/Rename",                 " xxx", focus, Restore::escape},
    {"library/material/Remove Material “%1”",   " xxx", window},

    // The 3D view's context menu.
    {"view3d/sceneMenuAction:",                 " ooo", view, Restore::nothing, "the one geometry is shown already"},
    {"view3d/Details/toggleTesselation:",       " xxx", view, Restore::again},
    {"view3d/Details/smoothness:Smooth",        " xxx", view, Restore::nothing, "", Prepare::nothing, nullptr, "view3d/Details/smoothness:Normal"},
    {"view3d/Details/smoothness:Normal",        " ooo", view, Restore::nothing, "the level in use already"},
    {"view3d/Details/smoothness:Low",           " xxx", view, Restore::nothing, "", Prepare::nothing, nullptr, "view3d/Details/smoothness:Normal"},
    {"view3d/toggleHDRCamera:",                 " xxx", view, Restore::again},
    {"view3d/toggleBackground:",                " xxx", view, Restore::again, "", Prepare::nothing, nullptr, nullptr, defaults},
    {"view3d/toggleGrid:",                      " xxx", view, Restore::again},
    {"view3d/toggleImage:",                     " ---", view, Restore::nothing, "no background image"},
    {"view3d/toggleAspect:",                    " ---", view, Restore::nothing, "no background image"},
    {"view3d/resetScene:",                      " ---", view, Restore::nothing, "no camera position was saved"},
    {"view3d/resetSceneToDefault:",             " xxx", view, Restore::nothing, "", Prepare::moveCamera},
    {"view3d/saveCamera:",                      " xxx", edit, Restore::undo, "", Prepare::nothing, nullptr, nullptr, view},
    {"view3d/showCameraController:",            " xxx", window},
    {"view3d/toggleLock:",                      " xxx", edit, Restore::again},
};
// clang-format on

const Row* rowFor(const QString& key) {
    for (const Row& row : table)
        if (key == QString::fromUtf8(row.key)) return &row;
    // "*" stands for the rest of a path: the applications of an "Open With" submenu, the window list.
    for (const Row& row : table) {
        const QString pattern = QString::fromUtf8(row.key);
        if (pattern.endsWith(QLatin1Char('*')) && key.startsWith(pattern.chopped(1))) return &row;
    }
    return nullptr;
}

// ---- Menus -----------------------------------------------------------------------------------------------------

// The name an item goes by in the table: its command (with the title where several items of the menu share it, and
// for items that stand for a thing such as a geometry or a file), else its title, with the clicked row's title put
// as %1.
QString itemName(QMenu* menu, QAction* item, const QString& rowTitle) {
    if (item->property("lumatex.windowListItem").toBool()) return QStringLiteral("[window]");
    QString selector = menuItem::selector(item);
    if (selector.isEmpty()) selector = item->objectName();
    QString title = menuItem::title(item).trimmed();
    if (!rowTitle.isEmpty()) title.replace(rowTitle, QStringLiteral("%1"));
    if (selector.isEmpty()) return title;
    int sharing = 0;
    for (QAction* other : menu->actions()) {
        QString otherSelector = menuItem::selector(other);
        if (otherSelector.isEmpty()) otherSelector = other->objectName();
        if (otherSelector == selector) ++sharing;
    }
    return sharing > 1 ? selector + title : selector;
}

QMenu* openPopupMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Opens the item's submenu with the keyboard, as a user may; null when it does not open.
QMenu* openSubmenu(QMenu* menu, QAction* item) {
    QMenu* submenu = item->menu();
    if (!submenu) return nullptr;
    menu->setActiveAction(item);
    if (!submenu->isVisible()) QTest::keyClick(menu, Qt::Key_Right);
    if (!QTest::qWaitFor([submenu] { return submenu->isVisible(); }, 2000)) return nullptr;
    return submenu;
}

void closePopups() {
    for (int tries = 0; tries < 10 && QApplication::activePopupWidget(); ++tries) {
        QApplication::activePopupWidget()->close();
        QCoreApplication::processEvents();
    }
}

struct Listed {
    QStringList path; // the names from the route's menu down to the item
    QString key;
    bool enabled = false;
    QKeySequence shortcut;
};

void listMenu(QMenu* menu, const QString& prefix, QStringList path, const QString& rowTitle,
              std::vector<Listed>& into) {
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || !item->isVisible()) continue;
        const QString name = itemName(menu, item, rowTitle);
        QStringList itemPath = path;
        itemPath << name;
        const bool command = !menuItem::selector(item).isEmpty() || !item->objectName().isEmpty() || !item->menu();
        if (command) {
            QKeySequence shortcut = item->shortcut();
            if (shortcut.isEmpty()) shortcut = menuItem::displayedShortcut(item);
            into.push_back(
                {itemPath, prefix + QLatin1Char('/') + itemPath.join(QLatin1Char('/')), item->isEnabled(), shortcut});
        }
        if (item->menu() && item->isEnabled())
            if (QMenu* submenu = openSubmenu(menu, item)) {
                listMenu(submenu, prefix, itemPath, rowTitle, into);
                submenu->hide();
            }
    }
}

// Finds the item of that path in the open menu, opening submenus on the way; null when it is not there.
std::pair<QMenu*, QAction*> findItem(QMenu* menu, const QStringList& path, const QString& rowTitle) {
    for (int depth = 0; depth < path.size(); ++depth) {
        QAction* found = nullptr;
        for (QAction* item : menu->actions())
            if (!item->isSeparator() && item->isVisible() && itemName(menu, item, rowTitle) == path[depth]) {
                found = item;
                break;
            }
        if (!found) return {nullptr, nullptr};
        if (depth == path.size() - 1) return {menu, found};
        menu = openSubmenu(menu, found);
        if (!menu) return {nullptr, nullptr};
    }
    return {nullptr, nullptr};
}

// A way to a menu: what opens it (a click on the menu bar or a control, a right click), the prefix of its items'
// keys, and the title of the row it was opened on.
struct MenuRoute {
    QString prefix;
    std::function<void()> open;
    QString rowTitle = {};
};

// Runs the work on the menu the route opens, inside the menu's own event loop when it has one; false when no menu
// opened.
bool inMenu(const MenuRoute& route, const std::function<void(QMenu*)>& work, int waitForMenu = 3000) {
    closePopups();
    bool done = false, opened = false;
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [&, poll](int tries) {
        QMenu* menu = openPopupMenu();
        if (!menu || !menu->isVisible()) {
            if (tries > 0)
                QTimer::singleShot(10, [poll, tries] { (*poll)(tries - 1); });
            else
                done = true;
            return;
        }
        opened = true;
        work(menu);
        // A menu that runs its own event loop (a pop-up button's, a context menu) returns only once it is closed.
        closePopups();
        done = true;
    };
    QTimer::singleShot(0, [poll, waitForMenu] { (*poll)(waitForMenu / 10); });
    route.open();
    (void)QTest::qWaitFor([&done] { return done; }, waitForMenu + 30000);
    closePopups();
    return opened;
}

// ---- What is there to see -------------------------------------------------------------------------------------

QString describe(QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) text += QLatin1Char(' ') + widget->objectName();
    if (!widget->windowTitle().isEmpty()) text += QStringLiteral(" \"") + widget->windowTitle() + QLatin1Char('"');
    if (auto* box = qobject_cast<QMessageBox*>(widget)) text += QStringLiteral(": ") + box->text();
    return text;
}

std::set<QWidget*> shownWindows() {
    std::set<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !qobject_cast<QMenu*>(widget)) windows.insert(widget);
    return windows;
}

// While an item is chosen: notes every window that opens and closes it again as a user would (its Cancel button,
// an alert's answer, Escape), so that a modal one ends.
class WindowWatcher : public QObject {
public:
    explicit WindowWatcher(const char* answer) : answer_(answer), before_(shownWindows()) {
        timer_.setInterval(15);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }
    QStringList seen;

    void look() {
        for (QWidget* widget : shownWindows()) {
            if (before_.count(widget) || handled_.count(widget)) continue;
            handled_.insert(widget);
            // A new document's window stays: the walk closes its document afterwards.
            if (qobject_cast<DocumentWindow*>(widget)) continue;
            seen << describe(widget);
            QPointer<QWidget> target(widget);
            QTimer::singleShot(30, this, [this, target] { dismiss(target); });
        }
    }

private:
    void dismiss(QWidget* widget) {
        if (!widget || !widget->isVisible()) return;
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            for (QAbstractButton* button : box->buttons())
                if (answer_ && button->text() == QLatin1String(answer_)) return button->click();
            if (QAbstractButton* escape = box->escapeButton()) return escape->click();
            return box->reject();
        }
        for (QPushButton* button : widget->findChildren<QPushButton*>())
            if (button->isVisible() && button->text().remove(QLatin1Char('&')) == QLatin1String("Cancel"))
                return button->click();
        if (auto* dialog = qobject_cast<QDialog*>(widget)) return dialog->reject();
        widget->close();
    }

    const char* answer_;
    std::set<QWidget*> before_;
    std::set<QWidget*> handled_;
    QTimer timer_;
};

// ---- What the program shows, part by part ----------------------------------------------------------------

QString listing(const fs::path& root) {
    QStringList lines;
    std::error_code error;
    if (!fs::exists(root, error)) return {};
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        // The documents' autosaved copies come and go on a timer of their own.
        if (it->is_directory(error) && it->path().filename() == "Autosave Information") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(error)) continue;
        const auto size = it->file_size(error);
        const auto time = fs::last_write_time(it->path(), error).time_since_epoch().count();
        lines << QStringLiteral("%1 %2 %3").arg(QString::fromStdString(it->path().string())).arg(size).arg(time);
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

QString clipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return {};
    QStringList parts;
    for (const QString& format : data->formats())
        parts << format + QLatin1Char('=') +
                     QString::fromLatin1(QCryptographicHash::hash(data->data(format), QCryptographicHash::Md5).toHex());
    return parts.join(QLatin1Char(' '));
}

QString rowTitles(OutlineView* outline, TreeController* tree) {
    if (!outline || !tree) return {};
    QStringList titles;
    for (OutlineNode* row : tree->selectedNodes())
        if (row) titles << row->title;
    return titles.join(QLatin1Char(','));
}

// One text per kind of change (window, which the watcher sees, stays empty).
struct Snapshot {
    std::array<QString, changeKinds> parts;
    // The undo stack: part of an edit, but not of what putting a change back must restore.
    QString undoStack;
};

unsigned differences(const Snapshot& a, const Snapshot& b, bool withUndoStack = true) {
    unsigned changed = 0;
    for (int kind = 0; kind < changeKinds; ++kind)
        if (a.parts[std::size_t(kind)] != b.parts[std::size_t(kind)]) changed |= 1u << kind;
    if (withUndoStack && a.undoStack != b.undoStack) changed |= edit;
    return changed;
}

// The first difference of the kinds, for the report.
QString firstDifference(const Snapshot& a, const Snapshot& b, unsigned kinds) {
    for (int kind = 0; kind < changeKinds; ++kind) {
        if (!(kinds & (1u << kind))) continue;
        const QStringList was = a.parts[std::size_t(kind)].split(QLatin1Char('\n'));
        const QStringList is = b.parts[std::size_t(kind)].split(QLatin1Char('\n'));
        for (int line = 0; line < std::max(was.size(), is.size()); ++line)
            if (was.value(line) != is.value(line))
                return QStringLiteral("%1 was \"%2\", is \"%3\"")
                    .arg(QString::fromLatin1(changeNames[kind]), was.value(line).left(160), is.value(line).left(160));
    }
    return {};
}

QString changeList(unsigned changes) {
    QStringList names;
    for (int kind = 0; kind < changeKinds; ++kind)
        if (changes & (1u << kind)) names << QString::fromLatin1(changeNames[kind]);
    return names.isEmpty() ? QStringLiteral("nothing") : names.join(QStringLiteral(", "));
}

int bitOf(Change change) {
    for (int kind = 0; kind < changeKinds; ++kind)
        if (change == (1u << kind)) return kind;
    return 0;
}

} // namespace

// ---- The test --------------------------------------------------------------------------------------------------

class MenuWalkTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        QVERIFY(services_.startFileManager());
        // The debug window's item stays in the Window menu.
        UserDefaults::standard().setBool(AppDelegate::debugWindowKey, true);
        program_ = std::make_unique<ProgramFixture>();
        writeViewerEntry();
        program_->launch();
        QVERIFY(program_->closeAll());
    }
    void cleanupTestCase() { program_.reset(); }

    // One state a row; the states follow one another, as a user's session would.
    void everyVisibleCommandDoesWhatItsTableSays_data() {
        QTest::addColumn<int>("state");
        for (int state = noWindow; state < stateCount; ++state)
            QTest::newRow(stateNames[state]) << state;
    }
    void everyVisibleCommandDoesWhatItsTableSays() {
        QFETCH(int, state);
        failures_.clear();
        QVERIFY2(enter(StateIndex(state)), stateNames[state]);
        walk(StateIndex(state));
        // Every failure on its own line: the test's own message is cut short.
        for (const QString& failure : failures_)
            std::fprintf(stderr, "%s\n", qPrintable(failure));
        QVERIFY2(failures_.isEmpty(),
                 qPrintable(QStringLiteral("%1 items differ from the table").arg(failures_.size())));
    }

private:
    // A control of the toolbar or a menu: how to read it and how to choose it.
    struct Place {
        QString key;
        bool enabled = false;
        QKeySequence shortcut;
        std::function<void()> choose;
    };

    // An application that the "Open With" submenus offer for the photos: it leaves a file behind when it opens one.
    void writeViewerEntry() {
        const fs::path applications = fs::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString()) / "applications";
        fs::create_directories(applications);
        opened_ = program_->folder() / "opened-with-viewer";
        std::ofstream(applications / "lumatex-test-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Viewer\nMimeType=image/jpeg;image/png;\n"
            << "Exec=/usr/bin/touch " << opened_.string() << "\n";
    }

    // ---- The states

    bool enter(StateIndex state) {
        state_ = state;
        current_ = {};
        closePopups();
        if (!program_->closeAll()) return false;
        // Before any export, with nothing copied yet.
        UserDefaults::standard().removeObject(AppDelegate::lastExportMenuItemKey);
        QGuiApplication::clipboard()->clear();
        // The recent files are the state's own.
        program_->documentController().clearRecentDocuments();
        if (state == noWindow) return true;
        if (state == untitled) {
            current_ = program_->openUntitled(QSize(1000, 680));
            return bool(current_) && settle();
        }
        current_ = program_->open(program_->copyOfTheExample(), QSize(1000, 680));
        if (!current_ || !settle(true)) return false;
        if (state == exported && !exportOnce()) return false;
        return settle();
    }

    FilterViewController* mapCollection() const {
        return alive() ? dynamic_cast<FilterViewController*>(current_.workspace->filterViewController()) : nullptr;
    }
    SceneViewController* scenePane() const {
        return alive() ? dynamic_cast<SceneViewController*>(current_.workspace->sceneViewController()) : nullptr;
    }
    DragWindowController* toolbar() const {
        return alive() ? dynamic_cast<DragWindowController*>(current_.window->toolbarController()) : nullptr;
    }
    ProjectViewController* outline() const {
        return alive() ? dynamic_cast<ProjectViewController*>(current_.workspace->nodeViewController()) : nullptr;
    }
    LibraryViewController* library() const {
        return alive() ? dynamic_cast<LibraryViewController*>(current_.workspace->libraryViewController()) : nullptr;
    }

    // The state's window as the walk starts from it: active, no popup, the projects tab, the state's selection
    // (the example's Diffuse map chosen by a click) and the focus where that leaves it.
    bool settle(bool rendered = false) {
        closePopups();
        if (!alive()) return true;
        if (current_.window->isMinimized()) current_.window->showNormal();
        if (!ProgramFixture::activate(current_.window)) return false;
        if (current_.workspace->leftViewController() &&
            current_.workspace->leftViewController()->tabView()->currentIndex() != 0)
            current_.workspace->showLeftTab(0);
        if (state_ == untitled) {
            // The keyboard in the 3D view: Copy takes its picture, Paste has nothing to take.
            if (SceneViewController* pane = scenePane(); pane && pane->sceneView())
                pane->sceneView()->setFocus(Qt::OtherFocusReason);
            return true;
        }
        FilterViewController* collection = mapCollection();
        if (!collection) return false;
        if (rendered && !QTest::qWaitFor(
                            [&] {
                                const auto items = collection->imageItems();
                                return !items.empty() && std::all_of(items.begin(), items.end(), [](ImageItem* item) {
                                    return item && !item->shownImage().isNull();
                                });
                            },
                            30000))
            return false;
        ImageItem* diffuse = collection->itemNamed(surfkit::FilterName::diffuse);
        if (!diffuse) return false;
        if (collection->selectedImageItem() != diffuse || !collection->collectionView()->hasFocus()) {
            collection->collectionView()->ensureWidgetVisible(diffuse->view());
            QTest::mouseClick(diffuse->view(), Qt::LeftButton, {}, QPoint(3, 3));
        }
        return QTest::qWaitFor([&] { return collection->selectedImageItem() == diffuse; }, 5000);
    }

    // File > Export > glTF…, a name typed into the panel, Return; the job ends.
    bool exportOnce() {
        auto* exports = dynamic_cast<ExportViewController*>(current_.workspace->exportViewController());
        if (!exports) return false;
        const std::size_t jobs = exports->exportStateItems.size();
        const QString name =
            QString::fromStdString((program_->folder() / ("Walk " + std::to_string(++exports_) + ".gltf")).string());
        answerFileDialogLater(QStringLiteral("ExportPanel"), name);
        if (!chooseFromMenu(QStringLiteral("File"), {QStringLiteral("Export"), QStringLiteral("exportGLTF:")}))
            return false;
        return QTest::qWaitFor(
            [&] {
                return exports->exportStateItems.size() > jobs &&
                       exports->exportStateItems.front().exportState == ExportState::finished;
            },
            120000);
    }

    // ---- Seeing

    // Everything; without files, the listing of the folders (the slowest part) is left as it was in `like`.
    Snapshot snapshot(const Snapshot* like = nullptr) const {
        Snapshot shot;
        auto& parts = shot.parts;
        QStringList open;
        for (const auto& document : program_->documentController().documents())
            open << document->windowDisplayName() +
                        QString::fromStdString(document->fileURL() ? " " + document->fileURL()->string() : "");
        parts[std::size_t(bitOf(documents))] = open.join(QLatin1Char('|'));
        parts[std::size_t(bitOf(defaults))] = [] {
            // As the program reads them: an absent flag, number or text reads as false, 0 or empty.
            QFile file(QString::fromStdString(UserDefaults::standard().filePath().string()));
            if (!file.open(QIODevice::ReadOnly)) return QString();
            const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
            QStringList lines;
            for (auto it = stored.begin(); it != stored.end(); ++it) {
                const QJsonValue value = it.value();
                if (value.isNull() || value == QJsonValue(false) || value == QJsonValue(0) ||
                    value == QJsonValue(QString()))
                    continue;
                lines << it.key() + QLatin1Char('=') +
                             QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
            }
            return lines.join(QLatin1Char('\n'));
        }();
        parts[std::size_t(bitOf(clipboard))] = clipboardText();
        parts[std::size_t(bitOf(files))] =
            like ? like->parts[std::size_t(bitOf(files))]
                 : listing(program_->folder()) + listing(qEnvironmentVariable("XDG_DATA_HOME").toStdString());
        parts[std::size_t(bitOf(revealed))] = QString::number(services_.fileManager.shownItems.size());
        if (QWidget* focused = QApplication::focusWidget())
            parts[std::size_t(bitOf(focus))] = describe(focused) + QStringLiteral(" in ") + describe(focused->window());
        if (!alive()) return shot;

        const auto& document = current_.document;
        if (auto* undo = document->undoManager())
            shot.undoStack = QStringLiteral("undo %1 %2 redo %3 %4")
                                 .arg(undo->canUndo())
                                 .arg(QString::fromStdString(undo->undoActionName()))
                                 .arg(undo->canRedo())
                                 .arg(QString::fromStdString(undo->redoActionName()));
        // The pictures of the materials are left out: they follow the material on their own once its maps have
        // rendered, whatever started the render.
        QJsonObject encoded =
            QJsonDocument::fromJson(QByteArray::fromStdString(document->configuration().encodedText(true))).object();
        encoded.remove(QStringLiteral("thumbnails"));
        // A stored view setting of "false" reads as one that is not stored: both are left out.
        QStringList configuration =
            QString::fromUtf8(QJsonDocument(encoded).toJson(QJsonDocument::Indented)).split(QLatin1Char('\n'));
        configuration.removeIf([](const QString& line) {
            return line.trimmed().endsWith(QLatin1String(": \"false\",")) ||
                   line.trimmed().endsWith(QLatin1String(": \"false\""));
        });
        for (QString& line : configuration)
            if (line.endsWith(QLatin1Char(','))) line.chop(1);
        parts[std::size_t(bitOf(edit))] =
            QStringLiteral("scenes %1\n").arg(document->projectScenes().size()) + configuration.join(QLatin1Char('\n'));

        const WorkspaceMenuState menus = current_.workspace->menuState();
        QString selected = QString::fromStdString(document->selectedConfigurationName().value_or("-")) +
                           QLatin1Char('/') + QString::fromStdString(document->currentVariant().value_or("-"));
        if (const auto scene = document->selectedProjectScene())
            selected += QStringLiteral(" scene ") + QString::fromStdString(scene->label());
        if (SceneViewController* pane = scenePane(); pane && pane->selectedNode())
            selected += QStringLiteral(" node ") + QString::fromStdString(pane->selectedNode()->name().value_or(""));
        if (FilterViewController* collection = mapCollection(); collection && collection->selectedImageItem())
            selected += QStringLiteral(" map ") +
                        QString::number(collection->collectionView()->indexOf(collection->selectedImageItem()));
        if (ProjectViewController* tree = outline())
            selected += QStringLiteral(" rows ") + rowTitles(tree->outline(), tree->treeControllerObject());
        if (LibraryViewController* tree = library())
            selected += QStringLiteral(" library ") + rowTitles(tree->outline(), tree->treeControllerObject());
        parts[std::size_t(bitOf(selection))] = selected;

        QString panes = QStringLiteral("%1%2%3")
                            .arg(menus.leftCollapsed)
                            .arg(menus.bottomCollapsed.value_or(true))
                            .arg(menus.rightCollapsed);
        if (LeftViewController* left = current_.workspace->leftViewController())
            panes += QStringLiteral(" tab %1").arg(left->tabView()->currentIndex());
        if (DragWindowController* bar = toolbar())
            panes += QStringLiteral(" toolbar %1 %2").arg(!bar->toolbar()->isHidden()).arg(int(bar->displayMode()));
        panes += QStringLiteral(" minimized %1").arg(current_.window->isMinimized());
        parts[std::size_t(bitOf(layout))] = panes;

        QString shown;
        if (menus.scene)
            shown = QStringLiteral("reset %1 level %2 hdrCamera %3 hdr %4 grid %5 playing %6 tessellation %7")
                        .arg(menus.scene->canResetToDefault)
                        .arg(menus.scene->defaultTesselation)
                        .arg(menus.scene->usesHDRCamera)
                        .arg(menus.scene->showHDRBackground)
                        .arg(menus.scene->gridIsVisible)
                        .arg(menus.scene->isPlaying)
                        .arg(!menus.disableTesselation);
        if (SceneViewController* pane = scenePane()) {
            if (const auto camera = pane->cameraTransform())
                shown += QStringLiteral(" camera ") + QString::fromStdString(platform::scene::transformString(*camera));
            if (SelectionSceneView* view = pane->sceneView())
                shown += QStringLiteral(" background %1 %2")
                             .arg(view->backgroundView().isImageVisible())
                             .arg(int(view->backgroundView().gravity()));
        }
        parts[std::size_t(bitOf(view))] = shown;
        QString boxes;
        if (menus.maps)
            for (const auto& box : menus.maps->useBox)
                boxes += box ? (*box ? QLatin1Char('1') : QLatin1Char('0')) : QLatin1Char('-');
        parts[std::size_t(bitOf(maps))] = boxes;
        return shot;
    }

    // ---- Choosing

    // The route to a menu of the menu bar (without a document window: the menu itself, as a global menu shows it).
    MenuRoute menuBarRoute(QMenu* menu) const {
        MenuRoute route;
        route.prefix = menu->title();
        // The window is looked up each time: an item may have made the state anew, with a new window.
        route.open = [this, menu] {
            if (!alive()) {
                menu->popup(QPoint(200, 200));
                return;
            }
            QMenuBar* bar = current_.window->menuBar();
            for (QAction* entry : bar->actions())
                if (entry->menu() == menu)
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(entry).center());
        };
        return route;
    }

    bool chooseInMenu(const MenuRoute& route, const QStringList& path) {
        bool chosen = false;
        inMenu(route, [&](QMenu* menu) {
            auto [holder, item] = findItem(menu, path, route.rowTitle);
            if (!item || !item->isEnabled()) return;
            chosen = true;
            QTest::mouseClick(holder, Qt::LeftButton, {}, holder->actionGeometry(item).center());
        });
        return chosen;
    }

    bool chooseFromMenu(const QString& title, const QStringList& path) {
        QMenu* menu = program_->application().mainMenu().menu(title);
        return menu && chooseInMenu(menuBarRoute(menu), path);
    }

    // Everything there is to choose in this state, in the order a user meets it.
    std::vector<Place> places() {
        std::vector<Place> found;
        auto addMenu = [&](const MenuRoute& route) {
            std::vector<Listed> items;
            inMenu(
                route, [&](QMenu* menu) { listMenu(menu, route.prefix, {}, route.rowTitle, items); }, 1500);
            for (const Listed& item : items)
                found.push_back({item.key, item.enabled, item.shortcut,
                                 [this, route, path = item.path] { chooseInMenu(route, path); }});
        };
        for (QMenu* menu : program_->application().mainMenu().menus())
            addMenu(menuBarRoute(menu));
        if (!alive()) return found;

        // The toolbar: each segment of its segmented controls, its buttons, its search field, its two pop-up menus
        // and its own context menu.
        DragWindowController* bar = toolbar();
        if (!bar) return found;
        namespace id = toolbarItem;
        const std::pair<const char*, const char*> segmented[] = {
            {id::leftSidebar, "LeftSidebar"}, {id::hdr, "HDR"},       {id::tessellation, "Tessellation"},
            {id::preview, "Preview"},         {id::camera, "Camera"}, {id::sidebar, "Sidebar"}};
        for (const auto& [identifier, name] : segmented) {
            surfkit::ui::SegmentedControl* control = bar->segmented(QString::fromLatin1(identifier));
            if (!control || !control->isVisibleTo(current_.window)) continue;
            for (int segment = 0; segment < control->segmentCount(); ++segment)
                found.push_back({QStringLiteral("toolbar/%1/%2").arg(QLatin1String(name)).arg(segment),
                                 control->isEnabled() && control->isEnabled(segment),
                                 {},
                                 [this, identifier = identifier, segment] {
                                     if (DragWindowController* shown = toolbar())
                                         QTest::mouseClick(
                                             shown->segmented(QString::fromLatin1(identifier))->segmentButton(segment),
                                             Qt::LeftButton);
                                 }});
        }
        const std::pair<const char*, std::function<QAbstractButton*(DragWindowController*)>> buttons[] = {
            {"PlayStop", [](DragWindowController* c) { return c->playStopButton(); }},
            {"Export", [](DragWindowController* c) { return c->exportButton(); }},
            {"Progress", [](DragWindowController* c) { return c->progressView()->button(); }},
            {"Warning", [](DragWindowController* c) { return c->warningButton(); }}};
        for (const auto& [name, button] : buttons) {
            QAbstractButton* shown = button(bar);
            if (!shown->isVisibleTo(current_.window)) continue;
            found.push_back(
                {QStringLiteral("toolbar/") + QLatin1String(name), shown->isEnabled(), {}, [this, button = button] {
                     if (DragWindowController* c = toolbar()) QTest::mouseClick(button(c), Qt::LeftButton);
                 }});
        }
        if (bar->searchField()->isVisibleTo(current_.window))
            found.push_back({QStringLiteral("toolbar/Search"), bar->searchField()->isEnabled(), {}, [this] {
                                 QLineEdit* field = toolbar()->searchField();
                                 QTest::mouseClick(field, Qt::LeftButton);
                                 QTest::keyClicks(field, QStringLiteral("Box"));
                                 QTest::keyClick(field, Qt::Key_Return);
                             }});
        auto clickButton = [this](QToolButton* (DragWindowController::*button)() const) {
            return [this, button] {
                if (DragWindowController* c = toolbar()) QTest::mouseClick((c->*button)(), Qt::LeftButton);
            };
        };
        addMenu({QStringLiteral("toolbar/Scale"), clickButton(&DragWindowController::scaleButton)});
        addMenu({QStringLiteral("toolbar/Geometry"), clickButton(&DragWindowController::geometryButton)});
        addMenu({QStringLiteral("toolbar/menu"), [this] {
                     // An empty place of the toolbar: the flexible space after the scale item.
                     QToolBar* shown = toolbar()->toolbar();
                     QWidget* space = nullptr;
                     for (QObject* child : shown->children())
                         if (auto* widget = qobject_cast<QWidget*>(child);
                             widget && widget->isVisible() &&
                             widget->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding &&
                             widget->metaObject() == &QWidget::staticMetaObject)
                             space = widget;
                     if (space) rightClick(space, space->rect().center());
                 }});

        // The context menus: the project outline's rows (one of each kind), the library's (a main category and a
        // material), the selected map item's menu and the 3D view's.
        if (ProjectViewController* tree = outline())
            for (const auto& [kind, title] : rowKinds(tree))
                addMenu({QStringLiteral("outline/") + kind,
                         [this, title = title] {
                             if (ProjectViewController* shown = outline()) rightClickRow(shown, title, false);
                         },
                         title});
        if (LibraryViewController* tree = library()) {
            current_.workspace->showLeftTab(1);
            tree->outline()->expandAll();
            for (const auto& [kind, title] : rowKinds(tree))
                if (kind == QLatin1String("category") || kind == QLatin1String("material"))
                    addMenu({QStringLiteral("library/") + kind,
                             [this, title = title] {
                                 current_.workspace->showLeftTab(1);
                                 if (LibraryViewController* shown = library()) rightClickRow(shown, title, true);
                             },
                             title});
            current_.workspace->showLeftTab(0);
        }
        if (FilterViewController* collection = mapCollection(); collection && collection->selectedImageItem())
            addMenu({QStringLiteral("map"), [this] {
                         if (FilterViewController* shown = mapCollection(); shown && shown->selectedImageItem())
                             QTest::mouseClick(shown->selectedImageItem()->popUpButton(), Qt::LeftButton);
                     }});
        if (SceneViewController* pane = scenePane(); pane && pane->sceneView())
            addMenu({QStringLiteral("view3d"), [this] {
                         if (SceneViewController* shown = scenePane(); shown && shown->sceneView())
                             rightClick(shown->sceneView(), shown->sceneView()->rect().center());
                     }});
        return found;
    }

    static void rightClick(QWidget* widget, QPoint at) {
        QWidget* window = widget->window();
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, widget->mapTo(window, at));
    }

    static QString kindName(OutlineNodeType type) {
        static const char* const names[] = {"container", "scene",       "geometry", "light",    "camera",
                                            "category",  "subCategory", "folder",   "material", "variant",
                                            "image",     "separator",   "unknown"};
        return QString::fromLatin1(names[int(type)]);
    }

    // The first row of each kind among the outline's shown rows, by title.
    static std::vector<std::pair<QString, QString>> rowKinds(NodeViewController* tree) {
        std::vector<std::pair<QString, QString>> kinds;
        OutlineModel* model = tree->treeControllerObject()->model();
        std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                OutlineNode* node = model->nodeOf(index);
                if (!node) continue;
                const QString kind = kindName(node->type);
                if (std::none_of(kinds.begin(), kinds.end(), [&](const auto& known) { return known.first == kind; }))
                    kinds.emplace_back(kind, node->title);
                if (tree->outline()->isExpanded(index)) visit(index);
            }
        };
        visit({});
        return kinds;
    }

    static void rightClickRow(NodeViewController* tree, const QString& title, bool expand) {
        OutlineView* view = tree->outline();
        if (expand) view->expandAll();
        OutlineModel* model = tree->treeControllerObject()->model();
        std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                if (OutlineNode* node = model->nodeOf(index); node && node->title == title) return index;
                if (const QModelIndex inside = find(index); inside.isValid()) return inside;
            }
            return {};
        };
        const QModelIndex index = find({});
        if (!index.isValid()) return;
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        rightClick(view->viewport(), QPoint(rect.left() + 30, rect.center().y()));
    }

    // ---- The walk

    void prepare(Prepare step) {
        if (step != Prepare::moveCamera) return;
        SceneViewController* pane = scenePane();
        SelectionSceneView* view = pane ? pane->sceneView() : nullptr;
        if (!view) return;
        const QPoint centre = view->rect().center();
        QTest::mousePress(view, Qt::LeftButton, {}, centre);
        QTest::mouseMove(view, centre + QPoint(40, 10));
        QTest::mouseMove(view, centre + QPoint(80, 20));
        QTest::mouseRelease(view, Qt::LeftButton, {}, centre + QPoint(80, 20));
    }

    void fail(const QString& key, const QString& text) {
        failures_ << QStringLiteral("[%1] %2: %3").arg(QString::fromLatin1(stateNames[state_]), key, text);
    }

    void walk(StateIndex state) {
        std::set<QString> seenKeys;
        places_ = places();
        // Items that close the state's document come last, so that the state is made anew only at its end.
        std::vector<std::pair<const Place*, const Row*>> closing;
        stateLost_ = false;
        shortcutPlaces_.clear();
        for (const Place& place : places_) {
            seenKeys.insert(place.key);
            const Row* row = rowFor(place.key);
            if (!row) {
                fail(place.key, place.enabled ? QStringLiteral("not in the table (enabled)")
                                              : QStringLiteral("not in the table (disabled)"));
                continue;
            }
            const char expected = row->states[state];
            if (expected == ' ') {
                fail(place.key, QStringLiteral("there, but the table says it is not"));
                continue;
            }
            if ((expected == '-') == place.enabled) {
                fail(place.key,
                     place.enabled
                         ? QStringLiteral("enabled, but the table says disabled (%1)").arg(QString::fromUtf8(row->why))
                         : QStringLiteral("disabled, but the table says enabled"));
                continue;
            }
            if (expected != 'x' && expected != 'o') continue;
            if (row->restore == Restore::state)
                closing.emplace_back(&place, row);
            else
                choose(place, *row, expected);
        }
        if (state != noWindow) {
            if (state == example) editMenuWithTheMapsFocused();
            pressShortcuts(state, closing);
            if (state == example) undoAndRedoKeys();
        }
        // Quit last: after it the state is not made anew (the next state begins with a fresh document anyway).
        std::stable_sort(closing.begin(), closing.end(), [](const auto& a, const auto& b) {
            return !a.first->key.startsWith(QLatin1String("File/terminate:")) &&
                   b.first->key.startsWith(QLatin1String("File/terminate:"));
        });
        for (std::size_t index = 0; index < closing.size() && !stateLost_; ++index) {
            lastOfState_ = index + 1 == closing.size();
            choose(*closing[index].first, *closing[index].second, closing[index].second->states[state]);
        }
        lastOfState_ = false;
        for (const Row& row : table) {
            const QString key = QString::fromUtf8(row.key);
            if (row.states[state] == ' ' || key.endsWith(QLatin1Char('*'))) continue;
            if (!seenKeys.count(key)) fail(key, QStringLiteral("in the table, but not there"));
        }
    }

    // Chooses the item and holds what happens against its row; then puts the program back.
    void choose(const Place& place, const Row& row, char expected) {
        lastExportBefore_ = UserDefaults::standard().string(AppDelegate::lastExportMenuItemKey);
        prepare(row.prepare);
        const Snapshot before = snapshot();
        const std::set<QWidget*> windowsBefore = shownWindows();
        const std::vector<std::shared_ptr<Document>> documentsBefore = program_->documentController().documents();
        unsigned changed = 0;
        QStringList opened;
        {
            WindowWatcher watcher(row.answer);
            place.choose();
            const int waiting = expected == 'x' ? 5000 : 400;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < waiting) {
                QTest::qWait(40);
                watcher.look();
                changed = differences(before, snapshot(row.effect & files ? nullptr : &before)) |
                          (watcher.seen.isEmpty() ? 0u : unsigned(window));
                if (expected == 'x' && (changed & row.effect)) break;
            }
            changed |= differences(before, snapshot());
            opened = watcher.seen;
            // What opened goes again before the watcher does.
            (void)QTest::qWaitFor([&] { return !hasNewWindows(windowsBefore); }, 5000);
        }
        if (expected == 'x' && !(changed & row.effect))
            fail(place.key, QStringLiteral("chosen, but nothing of %1 happened (%2 did)")
                                .arg(changeList(row.effect), changeList(changed)));
        if (expected == 'o' && (changed & ~unsigned(focus)))
            fail(place.key, QStringLiteral("chosen, and %1 happened where nothing should (%2%3)")
                                .arg(changeList(changed), opened.join(QStringLiteral("; ")),
                                     firstDifference(before, snapshot(), changed)));
        restore(place, row, before, documentsBefore);
    }

    // Every shortcut the menus show, pressed once in the first state where its item has an effect (the walk's
    // order: untitled, example, exported); the key does what the item does. The keys that close the document
    // (Close, Quit) come last.
    void pressShortcuts(StateIndex state, std::vector<std::pair<const Place*, const Row*>>& closing) {
        std::vector<std::pair<const Place*, const Row*>> keys;
        for (const Place& place : places_) {
            if (place.shortcut.isEmpty() || pressed_.count(place.shortcut.toString())) continue;
            const Row* row = rowFor(place.key);
            if (!row || row->states[state] != 'x' || !place.enabled) continue;
            pressed_.insert(place.shortcut.toString());
            const QKeyCombination combination = place.shortcut[0];
            shortcutPlaces_.push_back({place.key + QStringLiteral(" (") + place.shortcut.toString() + QLatin1Char(')'),
                                       true, place.shortcut, [this, combination] {
                                           if (!alive()) return;
                                           // Shortcuts reach the active window only.
                                           ProgramFixture::activate(current_.window);
                                           QTest::keyClick(current_.window, combination.key(),
                                                           combination.keyboardModifiers());
                                       }});
            (row->restore == Restore::state ? closing : keys).emplace_back(nullptr, row);
            (row->restore == Restore::state ? closing : keys).back().first = &shortcutPlaces_.back();
        }
        for (const auto& [key, row] : keys)
            choose(*key, *row, 'x');
    }

    // Undo and Redo have nothing to do as the walk meets them; after an edit their keys take it back and do it
    // again. The edit: the Roughness map's use box, from the Material menu (a new material's undo cannot be redone:
    // a removed scene registers nothing).
    void undoAndRedoKeys() {
        const auto boxes = [this] { return snapshot().parts[std::size_t(bitOf(maps))]; };
        const QString before = boxes();
        const QString stackBefore = snapshot().undoStack;
        if (!chooseFromMenu(QStringLiteral("Material"), {QStringLiteral("toggleRoughness:")}))
            return fail(QStringLiteral("Material/toggleRoughness:"), QStringLiteral("not there to make an edit"));
        // The box flips at once; the map stores its setting, and with it the undo step, once it has rendered.
        if (!QTest::qWaitFor([&] { return boxes() != before && snapshot().undoStack != stackBefore; }, 10000))
            return fail(QStringLiteral("Material/toggleRoughness:"), QStringLiteral("made no edit"));
        const std::tuple<const char*, const char*, bool> steps[] = {
            {"undo:", "Ctrl+Z", true}, {"redo:", "Ctrl+Shift+Z", false}, {"undo:", "Ctrl+Z", true}};
        for (const auto& [selector, keys, backToBefore] : steps) {
            const QString name = QStringLiteral("Edit/%1 (%2)").arg(QLatin1String(selector), QLatin1String(keys));
            // The menu items follow the undo stack on a later turn: the key is pressed once its item is enabled.
            QAction* item = program_->application().mainMenu().item(QString::fromLatin1(selector));
            if (!item || !QTest::qWaitFor([item] { return item->isEnabled(); }, 5000)) {
                fail(name, QStringLiteral("its item did not become enabled (%1)").arg(snapshot().undoStack));
                continue;
            }
            const QKeyCombination combination = QKeySequence(QString::fromLatin1(keys))[0];
            // Shortcuts reach the active window only.
            ProgramFixture::activate(current_.window);
            const QString stack = snapshot().undoStack;
            QTest::keyClick(current_.window, combination.key(), combination.keyboardModifiers());
            const bool back = backToBefore;
            if (!QTest::qWaitFor([&] { return (boxes() == before) == back; }, 5000))
                fail(name, QStringLiteral("pressed, but the map's use box did not follow (%1, then %2, focus %3)")
                               .arg(stack, snapshot().undoStack,
                                    QApplication::focusWidget() ? describe(QApplication::focusWidget()) : QString()));
        }
        settle();
    }

    // With the map collection focused, the Edit menu offers one Copy, titled for the map's filter setting.
    void editMenuWithTheMapsFocused() {
        QMenu* menu = program_->application().mainMenu().menu(QStringLiteral("Edit"));
        QStringList copies;
        inMenu(menuBarRoute(menu), [&](QMenu* open) {
            for (QAction* item : open->actions())
                if (item->isVisible() && menuItem::title(item).startsWith(QLatin1String("Copy")))
                    copies << menuItem::title(item);
        });
        if (copies != QStringList{QStringLiteral("Copy Filter Setting")})
            fail(QStringLiteral("Edit/copy:"), QStringLiteral("with the map collection focused the Edit menu shows %1")
                                                   .arg(copies.join(QStringLiteral(", "))));
    }

    // The state's document is still open in its window (an item may have closed it).
    bool alive() const {
        if (!current_.document) return false;
        const auto& open = program_->documentController().documents();
        if (std::find(open.begin(), open.end(), current_.document) == open.end()) return false;
        const auto windows = current_.document->windowControllers();
        return std::find(windows.begin(), windows.end(), current_.window) != windows.end();
    }

    static bool hasNewWindows(const std::set<QWidget*>& before) {
        for (QWidget* widget : shownWindows())
            if (!before.count(widget) && !qobject_cast<DocumentWindow*>(widget)) return true;
        return false;
    }

    // Chooses the place once more, closing what it opens.
    void chooseAgain(const Place& place, const Row& row) {
        const std::set<QWidget*> windows = shownWindows();
        WindowWatcher watcher(row.answer);
        place.choose();
        QTest::qWait(100);
        watcher.look();
        (void)QTest::qWaitFor([&] { return !hasNewWindows(windows); }, 5000);
    }

    // Puts the program back as it was before the item was chosen, as the row says, and checks that it is.
    void restore(const Place& place, const Row& row, const Snapshot& before,
                 const std::vector<std::shared_ptr<Document>>& documentsBefore) {
        closePopups();
        // Documents the item opened close again.
        for (const auto& document : std::vector(program_->documentController().documents()))
            if (std::find(documentsBefore.begin(), documentsBefore.end(), document) == documentsBefore.end()) {
                surfkit::ui::testing::pressAlertButtonLater(QStringLiteral("Don't Save"));
                program_->documentController().closeDocument(document, nullptr);
                (void)QTest::qWaitFor(
                    [&] {
                        const auto& open = program_->documentController().documents();
                        return std::find(open.begin(), open.end(), document) == open.end();
                    },
                    5000);
            }
        unsigned checked = (row.back ? row.back : row.effect) & ~unsigned(window | focus | documents);
        switch (row.restore) {
        case Restore::nothing:
            checked = 0;
            break;
        case Restore::again:
            chooseAgain(place, row);
            break;
        case Restore::undo: {
            bool undone = false;
            Row undo{"Edit/undo:", "", edit};
            Place undoPlace{QStringLiteral("Edit/undo:"), true, {}, [this, &undone] {
                                undone = chooseFromMenu(QStringLiteral("Edit"), {QStringLiteral("undo:")});
                            }};
            chooseAgain(undoPlace, undo);
            if (!undone) fail(place.key, QStringLiteral("Edit > Undo was not there to take it back"));
            const QString undoSide = snapshot(&before).undoStack.section(QStringLiteral(" redo"), 0, 0);
            if (undoSide != before.undoStack.section(QStringLiteral(" redo"), 0, 0))
                fail(place.key, QStringLiteral("Edit > Undo left the undo stack at \"%1\"").arg(undoSide));
            checked = row.back ? row.back : unsigned(edit);
            break;
        }
        case Restore::state:
            if (!lastOfState_ && !enter(state_)) {
                fail(place.key, QStringLiteral("the state could not be made again"));
                stateLost_ = true;
            }
            checked = 0;
            break;
        case Restore::escape:
            if (QWidget* focused = QApplication::focusWidget()) QTest::keyClick(focused, Qt::Key_Escape);
            checked = 0;
            break;
        case Restore::lastExport:
            if (lastExportBefore_)
                UserDefaults::standard().setString(AppDelegate::lastExportMenuItemKey, *lastExportBefore_);
            else
                UserDefaults::standard().removeObject(AppDelegate::lastExportMenuItemKey);
            checked = 0;
            break;
        }
        if (row.restoreWith) {
            for (const Place& other : places_)
                if (other.key == QString::fromUtf8(row.restoreWith)) chooseAgain(other, row);
            checked = (row.back ? row.back : row.effect) & ~unsigned(window | focus | documents);
        }
        settle();
        if (checked) {
            // Titles and check marks settle on the next turn.
            QTest::qWait(50);
            const Snapshot after = snapshot();
            const unsigned still = differences(before, after, false) & checked;
            if (still)
                fail(place.key, QStringLiteral("not back as it was after the walk put it back (%1)")
                                    .arg(firstDifference(before, after, still)));
        }
    }

    surfkit::ui::testing::FakeSessionServices services_;
    std::unique_ptr<ProgramFixture> program_;
    ProgramFixture::Opened current_;
    StateIndex state_ = noWindow;
    fs::path opened_;
    QStringList failures_;
    std::vector<Place> places_;
    int exports_ = 0;
    bool lastOfState_ = false;
    bool stateLost_ = false;
    // The keys pressed in this state, as places (a deque: the walk keeps pointers to them).
    std::deque<Place> shortcutPlaces_;
    std::set<QString> pressed_;
    std::optional<std::string> lastExportBefore_;
};

SURFKIT_UI_TEST_MAIN(MenuWalkTests)
#include "MenuWalkTests.moc"
