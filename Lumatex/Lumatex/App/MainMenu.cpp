/*
 * Builds the application's menus from tables of entries and registers each item that has a
 * selector with the command router. The constructor does all the building through a few local
 * helpers; afterwards only the window list in the Window menu is rebuilt here, each time that menu
 * opens. The menus belong to this object, and makeMenuBar merely attaches them to a new bar, so
 * every window shows the same QAction objects and a change to one item appears everywhere.
 */
#include "Lumatex/Lumatex/App/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "SurfkitUI/Controls/MenuItem.h"

namespace lumatex {

namespace menuItem = surfkit::ui::menuItem;

namespace {

// One row of a menu table. Being an aggregate, it lets a row stop early and leave the rest at the
// defaults; a row that needs a later field must fill the ones before it, as in {"Smooth",
// "smoothness:", nullptr, nullptr, 0, true}.
struct Item {
    const char* title = nullptr; // null: a separator
    const char* selector = nullptr;
    const char* shortcut = nullptr;
    const char* identifier = nullptr;
    int tag = 0;
    bool checkable = false;
};

constexpr Item separator{};

// The window list at the end of the Window menu, rebuilt each time the menu opens.
void refreshWindowList(QMenu* menu) {
    // actions() returns a copy of the list, so removing items inside the loop does not disturb it.
    // The property tells the rows added below from the menu's fixed items.
    for (QAction* item : menu->actions())
        if (item->property("lumatex.windowListItem").toBool()) {
            menu->removeAction(item);
            // Removing an action from a menu does not delete it, and without this each opening
            // would leave the old rows behind as children of the menu.
            item->deleteLater();
        }
    bool first = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<DocumentWindow*>(widget);
        if (!window || !window->isVisible()) continue;
        // The separator waits for the first visible window, so the menu does not end in a bare
        // line when none is open. It carries the same property as the rows, or separators would
        // pile up with each rebuild.
        if (first) {
            QAction* line = menu->addSeparator();
            line->setProperty("lumatex.windowListItem", true);
            first = false;
        }
        auto* item = new QAction(menu);
        // Qt keeps the placeholder for the modified mark in windowTitle(), so a title set as
        // "Chair[*]" has to be listed as "Chair".
        menuItem::setTitle(item, window->windowTitle().remove(QStringLiteral("[*]")));
        item->setCheckable(true);
        item->setChecked(window == QApplication::activeWindow());
        item->setProperty("lumatex.windowListItem", true);
        // The window is the context object, so the connection ends with it and a row left over
        // from a closed window cannot call into it.
        QObject::connect(item, &QAction::triggered, window, [window] { window->showWindow(); });
        menu->addAction(item);
    }
}

} // namespace

MainMenu::MainMenu(CommandRouter& router) : router_(router) {
    // Only top-level menus enter menus_, which feeds the menu bars and menu(). Submenus are merely
    // owned, and those needed later are kept in their own pointers.
    auto newMenu = [this](const QString& title, bool topLevel) {
        // Neither QMenuBar::addMenu nor QMenu::addMenu takes ownership of an existing menu, so
        // owned_ keeps every one of them alive until the MainMenu goes.
        owned_.push_back(std::make_unique<QMenu>());
        QMenu* menu = owned_.back().get();
        menu->setTitle(title);
        menu->setObjectName(title);
        router_.watchMenu(menu);
        if (topLevel) menus_.append(menu);
        return menu;
    };
    auto add = [this](QMenu* menu, const Item& entry) -> QAction* {
        if (!entry.title) return menu->addSeparator();
        // The menu is given as parent because addAction does not take ownership of an existing
        // action.
        auto* item = new QAction(menu);
        menuItem::setTitle(item, QString::fromUtf8(entry.title));
        if (entry.shortcut) item->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
        if (entry.identifier) menuItem::setIdentifier(item, QString::fromLatin1(entry.identifier));
        // A tag of 0 counts as no tag and is not set.
        if (entry.tag) menuItem::setTag(item, entry.tag);
        item->setCheckable(entry.checkable);
        menu->addAction(item);
        // Registration under the selector is also what lets item() find the action later. An entry
        // without a selector would appear in the menu but stay unknown to the router.
        if (entry.selector) router_.addAction(item, QString::fromLatin1(entry.selector));
        return item;
    };
    auto addAll = [&add](QMenu* menu, std::initializer_list<Item> entries) {
        for (const Item& entry : entries)
            add(menu, entry);
    };
    auto addSubmenu = [&](QMenu* menu, const char* title) {
        QMenu* submenu = newMenu(QString::fromUtf8(title), false);
        menu->addMenu(submenu);
        return submenu;
    };

    QMenu* file = newMenu(QStringLiteral("File"), true);
    addAll(file, {{"New", "newDocument:", "Ctrl+N"}, {"Open…", "openDocument:", "Ctrl+O"}});
    // Open Recent stays empty here, as do Geometry and Examples; their accessors hand them out to
    // be filled.
    recentMenu_ = addSubmenu(file, "Open Recent");
    addAll(file, {separator,
                  {"Close", DocumentWindow::performCloseSelector, "Ctrl+W"},
                  {"Save", Document::saveDocumentSelector, "Ctrl+S"},
                  {"Save As…", Document::saveDocumentAsSelector, "Ctrl+Shift+S"},
                  {"Revert to Saved", Document::revertDocumentSelector},
                  separator,
                  {"Import…", "importAction:", "Ctrl+I"},
                  {"Import Background…", "importBackground:"},
                  {"Import Photo…", "importPhoto:"},
                  {"Add Material to Library…", "addMaterialToLibrary:"}});
    exportMenu_ = addSubmenu(file, "Export");
    // The fourth field gives each export item its format as identifier, and the null before it
    // stands for the missing shortcut.
    addAll(exportMenu_, {{"glTF…", "exportGLTF:", nullptr, "gltf"},
                         {"USDZ…", "exportUniversalFormat:", nullptr, "usdz"},
                         {"Scene Archive…", "exportScene:", nullptr, "scn"},
                         {"Wavefront OBJ…", "exportObjectFormat:", nullptr, "obj"},
                         {"COLLADA…", "exportCollada:", nullptr, "dae"},
                         {"Cheetah 3D Material…", "exportC3DMaterial:", nullptr, "c3dmat"},
                         {"Maps…", "exportMaps:", nullptr, "png"}});
    // Sharing with nearby devices is left out on Linux: no item offers it.
    addAll(file, {{"Repeat Last Export", "exportAsPrevious:"},
                  separator,
                  {"Print…", Document::printDocumentSelector, "Ctrl+P"},
                  separator,
                  {"Quit", AppDelegate::terminateSelector, "Ctrl+Q"}});

    QMenu* edit = newMenu(QStringLiteral("Edit"), true);
    addAll(edit, {{"Undo", "undo:", "Ctrl+Z"},
                  {"Redo", "redo:", "Ctrl+Shift+Z"},
                  separator,
                  {"Copy", "copy:", "Ctrl+C"},
                  {"Paste", "paste:", "Ctrl+V"},
                  separator,
                  {"Preferences…", AppDelegate::showPreferencesSelector, "Ctrl+,"}});

    QMenu* view = newMenu(QStringLiteral("View"), true);
    // Smooth, Normal and Low share the selector "smoothness:", so item() returns only one of them;
    // code that needs all three has to ask the router for its whole list.
    addAll(view, {{"Hide Sidebar", "toggleLeftSplitViewItem:"},
                  {"Hide Map Editor", "toggleBottomSplitViewItem:"},
                  {"Hide Inspector", "toggleRightSplitViewItem:"},
                  separator,
                  {"Materials & Projects", "showProjects:"},
                  {"Material Library", "showLibrary:"},
                  {"Search", DragWindow::showSearchSelector, "Ctrl+F"},
                  separator,
                  {"Show Grid", "toggleGrid:"},
                  {"Show HDR Background", "toggleBackground:"},
                  {"HDR Camera", "toggleHDRCamera:", nullptr, nullptr, 0, true},
                  {"Tessellation", "toggleTesselation:", nullptr, nullptr, 0, true},
                  {"Smooth", "smoothness:", nullptr, nullptr, 0, true},
                  {"Normal", "smoothness:", nullptr, nullptr, 0, true},
                  {"Low", "smoothness:", nullptr, nullptr, 0, true}});
    geometryMenu_ = addSubmenu(view, "Geometry");
    addAll(view, {separator,
                  {"Save Camera", "saveCamera:"},
                  {"Reset Camera", "resetScene:"},
                  {"Reset to Default View", "resetSceneToDefault:"},
                  separator,
                  {"Hide Toolbar", DragWindow::toggleToolbarShownSelector}});

    QMenu* material = newMenu(QStringLiteral("Material"), true);
    // "Normal" is also a title in the View menu. Items are told apart by selector, here
    // "toggleNormal:", so a title is no key to an item.
    addAll(material, {{"New Material", "newMaterial:"},
                      {"New Variant", "newVariant:"},
                      {"Reset Material", "resetMaterial:"},
                      separator,
                      {"Diffuse", "toggleDiffuse:", nullptr, nullptr, 0, true},
                      {"Normal", "toggleNormal:", nullptr, nullptr, 0, true},
                      {"Roughness", "toggleRoughness:", nullptr, nullptr, 0, true},
                      {"Metallic", "toggleMetallic:", nullptr, nullptr, 0, true},
                      {"Ambient Occlusion", "toggleOcclusion:", nullptr, nullptr, 0, true},
                      {"Displacement", "toggleDisplacementMap:", nullptr, nullptr, 0, true},
                      {"Coat", "toggleCoat:", nullptr, nullptr, 0, true},
                      {"Coat Normal", "toggleCoatNormalMap:", nullptr, nullptr, 0, true},
                      {"Coat Roughness", "toggleCoatRoughnessMap:", nullptr, nullptr, 0, true},
                      separator,
                      {"Edit Crop", "editItemAction:"},
                      {"Show Preview Window", "showPreviewWindow:"},
                      {"Edit Crop/Mask", "editMaskInPreviewWindow:"}});
    // The workspace's validation gives "Open With" its submenu of applications.
    addAll(material, {{"Open With", "openWith:"}, {"Show Image in File Manager", "showImageInFinder:"}});

    windowsMenu_ = newMenu(QStringLiteral("Window"), true);
    addAll(windowsMenu_,
           {{"Minimize", DocumentWindow::performMiniaturizeSelector, "Ctrl+M"},
            separator,
            {"Debug", AppDelegate::showDebugSelector, nullptr, nullptr, AppDelegate::debugWindowItemTag}});
    // aboutToShow fires before the menu appears, so the list is current at each opening and
    // windows need not report when they open, close or change title.
    QObject::connect(windowsMenu_, &QMenu::aboutToShow, windowsMenu_,
                     [menu = windowsMenu_] { refreshWindowList(menu); });

    QMenu* help = newMenu(QStringLiteral("Help"), true);
    examplesMenu_ = addSubmenu(help, "Examples");
    add(help, {"Check for Update…", AppDelegate::checkForUpdateSelector});
}

// Defined here because the header only forward-declares QMenu, and destroying the unique_ptrs
// needs the complete type.
MainMenu::~MainMenu() = default;

// The bar has no parent, so the caller takes it over. Deleting a bar leaves the shared menus
// intact for the other windows.
QMenuBar* MainMenu::makeMenuBar() const {
    auto* bar = new QMenuBar;
    for (QMenu* menu : menus_)
        bar->addMenu(menu);
    return bar;
}

// Compares the exact title and searches the top level only: "File" is found, while "Export" gives
// null although that submenu exists.
QMenu* MainMenu::menu(const QString& title) const {
    for (QMenu* menu : menus_)
        if (menu->title() == title) return menu;
    return nullptr;
}

QAction* MainMenu::item(const QString& selector) const {
    const QList<QAction*> items = router_.actions(selector);
    return items.isEmpty() ? nullptr : items.front();
}

} // namespace lumatex
