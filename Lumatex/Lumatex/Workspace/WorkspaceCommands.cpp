// The workspace's menu commands and their validation: the split toggles, the scene commands it sends on to the 3D
// pane, the material and map commands, the source photo's "Open With" and reveal, and the export commands with the
// bookkeeping that lets the last export be repeated with one key.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <algorithm>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/DragWindow.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/DesktopApplications.h"
#include "Platform/Foundation/DesktopLauncher.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"
#include "SurfkitUI/Controls/AnimationPolicy.h"
#include "SurfkitUI/Controls/FileRevealer.h"
#include "SurfkitUI/Controls/MenuItem.h"

namespace lumatex {

using platform::foundation::UserDefaults;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// How long a split item takes to collapse or expand.
constexpr double splitAnimationSeconds = 0.25;
constexpr double cameraResetSeconds = 0.75;
// The item property that remembers which photo its "Open With" submenu was made for.
constexpr const char* openWithPhotoProperty = "lumatex.openWithPhoto";

// The commands the 3D pane carries out itself; the workspace sends them on unchanged.
constexpr const char* forwardedSceneCommands[] = {
    "toggleTesselation:", "smoothness:",      "toggleHDRCamera:", "toggleGrid:",
    "toggleBackground:",  "sceneMenuAction:", "saveCamera:"};

constexpr const char* ownCommands[] = {"toggleLeftSplitViewItem:",
                                       "toggleBottomSplitViewItem:",
                                       "toggleRightSplitViewItem:",
                                       "showProjects:",
                                       "showLibrary:",
                                       "resetScene:",
                                       "resetSceneToDefault:",
                                       "resetMaterial:",
                                       "newMaterial:",
                                       "newVariant:",
                                       "editItemAction:",
                                       "editMaskInPreviewWindow:",
                                       "showPreviewWindow:",
                                       "openWith:",
                                       "openWithTarget:",
                                       "showImageInFinder:",
                                       "exportAsPrevious:",
                                       "importAction:",
                                       "importBackground:",
                                       "importPhoto:",
                                       "addMaterialToLibrary:",
                                       "copy:",
                                       "paste:"};

bool isOneOf(const QString& selector, const auto& list) {
    for (const char* name : list)
        if (selector == QLatin1String(name)) return true;
    return false;
}

WorkspaceController::Launcher& installedLauncher() {
    static WorkspaceController::Launcher launcher;
    return launcher;
}

WorkspaceController::Revealer& installedRevealer() {
    static WorkspaceController::Revealer revealer;
    return revealer;
}

// A stored camera transform: exactly 16 numbers separated by single blanks (the transform reader also takes the five
// numbers of a 2D transform, which is no camera's).
std::optional<platform::scene::Transform> cameraTransform(const std::string& text) {
    if (std::count(text.begin(), text.end(), ' ') != 15) return std::nullopt;
    return platform::scene::transformMatrix(text);
}

bool lies(const QWidget* widget, const QWidget* inside) {
    return widget && inside && (widget == inside || inside->isAncestorOf(widget));
}

// The scene node of an outline row's represented object, when it stands for one.
platform::scene::NodePtr nodeOfRow(const std::any& object) {
    if (const auto* node = std::any_cast<platform::scene::NodePtr>(&object)) return *node;
    if (const auto* sceneNode = std::any_cast<std::shared_ptr<surfkit::SceneNode>>(&object))
        return *sceneNode ? (*sceneNode)->node() : nullptr;
    return nullptr;
}

void applyValidation(QAction* item, const MenuItemValidation& rule) {
    if (rule.title) menuItem::setTitle(item, *rule.title);
    if (rule.checked) {
        item->setCheckable(true);
        item->setChecked(*rule.checked);
    }
    if (rule.shortcut) {
        item->setShortcut(*rule.shortcut);
        menuItem::setDisplayedShortcut(item, QKeySequence());
    }
}

} // namespace

void WorkspaceController::setLauncher(Launcher launcher) {
    installedLauncher() = std::move(launcher);
}

void WorkspaceController::setRevealer(Revealer revealer) {
    installedRevealer() = std::move(revealer);
}

// --- The command table -----------------------------------------------------------------------------------------

bool WorkspaceController::respondsToCommand(const QString& selector) const {
    return isOneOf(selector, ownCommands) || isOneOf(selector, forwardedSceneCommands) || mapForToggle(selector) ||
           isExportCommand(selector);
}

void WorkspaceController::performCommand(const QString& selector, QAction* sender) {
    auto is = [&selector](const char* name) { return selector == QLatin1String(name); };
    if (is("toggleLeftSplitViewItem:")) {
        toggleLeftSplitViewItem();
    } else if (is("toggleBottomSplitViewItem:")) {
        toggleBottomSplitViewItem();
    } else if (is("toggleRightSplitViewItem:")) {
        toggleRightSplitViewItem();
    } else if (is("showProjects:")) {
        showLeftTab(0);
    } else if (is("showLibrary:")) {
        showLeftTab(1);
    } else if (isOneOf(selector, forwardedSceneCommands)) {
        if (auto* scene = dynamic_cast<surfkit::ui::CommandTarget*>(sceneViewController())) {
            scene->performCommand(selector, sender);
            if (DragWindow* window = dragWindow()) window->updateToolbarIfVisible();
        }
    } else if (is("resetScene:")) {
        resetScene();
    } else if (is("resetSceneToDefault:")) {
        if (SceneViewPane* scene = sceneViewController()) scene->resetCamera(std::nullopt, cameraResetSeconds);
    } else if (is("resetMaterial:")) {
        resetMaterial();
    } else if (is("newMaterial:")) {
        if (auto shown = document()) shown->addMaterial();
    } else if (is("newVariant:")) {
        if (auto shown = document()) shown->addVariant();
    } else if (is("editItemAction:") || is("editMaskInPreviewWindow:")) {
        if (MapCollectionPane* maps = filterViewController()) maps->editMaskInPreviewWindow(sender);
    } else if (is("showPreviewWindow:")) {
        if (MapCollectionPane* maps = filterViewController()) maps->showPreviewWindow(sender);
    } else if (const auto map = mapForToggle(selector)) {
        if (MapCollectionPane* maps = filterViewController()) maps->toggleUse(*map);
    } else if (is("openWith:")) {
        // The item only carries the submenu of applications that validation makes.
    } else if (is("openWithTarget:")) {
        openWithTarget(sender);
    } else if (is("showImageInFinder:")) {
        showImageInFinder();
    } else if (is("exportAsPrevious:")) {
        exportAsPrevious();
    } else if (is("exportMaps:")) {
        rememberLastExportItem(sender);
        exportMaps();
    } else if (isExportCommand(selector)) {
        rememberLastExportItem(sender);
        for (const ExportCommand& command : exportCommands)
            if (is(command.selector)) showExportPanel(command.format);
    } else if (is("importAction:") || is("importBackground:")) {
        importFile(is("importBackground:"));
    } else if (is("importPhoto:")) {
        photoImporter().importPhotoCommand();
    } else if (is("addMaterialToLibrary:")) {
        addMaterialToLibrary();
    } else if (is("copy:")) {
        if (!copyToPasteboard()) QApplication::beep();
    } else if (is("paste:")) {
        pasteFromPasteboard();
    }
}

// --- Validation ------------------------------------------------------------------------------------------------

WorkspaceMenuState WorkspaceController::menuState() const {
    WorkspaceMenuState state;
    state.editingSessionActive = DragWindow::editingSessionActive();
    const auto shown = document();
    state.hasDocument = shown != nullptr;
    if (shown) {
        state.currentMaterialHasSourcePhoto = shown->configuration().filterConfig().imageFile.has_value();
        state.materialCacheHoldsState =
            surfkit::MaterialCache::shared().materialConfiguration(shown->materialKey(std::nullopt)) != nullptr;
        const auto selected = shown->selectedProjectScene();
        state.selectedProjectSceneIsBuiltIn = selected && selected->isBuildInScene();
    }
    state.hasMaterials = materials_ && !materials_->empty();

    state.leftCollapsed = leftSplitViewItem()->isCollapsed();
    state.rightCollapsed = rightSplitViewItem()->isCollapsed();
    if (SplitViewItem* bottom = bottomSplitViewItem()) state.bottomCollapsed = bottom->isCollapsed();

    if (SceneViewPane* scene = sceneViewController()) state.scene = scene->menuState();
    state.disableTesselation = UserDefaults::standard().boolValue(disableTesselationKey);

    MapCollectionPane* mapsPane = filterViewController();
    if (mapsPane) {
        WorkspaceMenuState::Maps maps;
        maps.selectedItemIsDiffuse = mapsPane->selectedItemIsDiffuse();
        maps.selectedItemUsesMask = mapsPane->selectedItemUsesMask();
        maps.selectedFilterUsesMask = mapsPane->selectedFilterUsesMask();
        for (const MapToggle& toggle : mapToggles)
            maps.useBox[static_cast<std::size_t>(toggle.map)] = mapsPane->useState(toggle.map);
        state.maps = maps;
    }
    state.lastExportMenuItem = UserDefaults::standard().string(AppDelegate::lastExportMenuItemKey);

    const QWidget* focus = QApplication::focusWidget();
    ProjectOutlinePane* outline = nodeViewController();
    auto* mapsController = dynamic_cast<surfkit::ui::ViewController*>(mapsPane);
    if (outline && focus && focus == outline->outlineView()) {
        state.focus = WorkspaceMenuState::Focus::projectOutline;
        const auto rows = outline->treeController()->selectedObjects();
        if (rows.size() == 1)
            if (const auto node = nodeOfRow(rows.front()))
                state.singleSelectedRowHasMaterials = node->geometry() && !node->geometry()->materials().empty();
    } else if (mapsController && mapsController->isViewLoaded() && lies(focus, mapsController->view())) {
        state.focus = WorkspaceMenuState::Focus::mapCollection;
    }
    return state;
}

bool WorkspaceController::validateMenuItem(QAction* item) {
    const QString selector = menuItem::selector(item);
    WorkspaceMenuState state = menuState();
    // Only the "Open With" item pays for looking up the desktop's applications.
    std::optional<platform::foundation::OpenWithMenu> applications;
    std::optional<std::filesystem::path> photo;
    if (selector == QLatin1String("openWith:") && !state.editingSessionActive) {
        if (auto shown = document()) photo = shown->imageURL();
        if (photo) applications = platform::foundation::DesktopApplications().openWithMenu(*photo, true);
        state.openWithMenuAvailable = applications.has_value();
    }
    const MenuItemValidation rule =
        validateWorkspaceMenuItem({selector, menuItem::title(item), menuItem::identifier(item)}, state);
    applyValidation(item, rule);
    if (rule.submenu == MenuItemValidation::Submenu::remove && item->menu()) {
        item->menu()->deleteLater();
        item->setMenu(nullptr);
        item->setProperty(openWithPhotoProperty, QVariant());
    } else if (rule.submenu == MenuItemValidation::Submenu::make && applications && photo) {
        const QString photoPath = QString::fromStdString(photo->string());
        if (!item->menu() || item->property(openWithPhotoProperty).toString() != photoPath) {
            if (item->menu()) item->menu()->deleteLater();
            auto* submenu = new QMenu;
            QObject::connect(item, &QObject::destroyed, submenu, &QObject::deleteLater);
            submenu->setTitle(QString::fromStdString(applications->title));
            for (const auto& entry : applications->items) {
                if (entry.isSeparator) {
                    submenu->addSeparator();
                    continue;
                }
                auto* application = submenu->addAction(QString());
                menuItem::setTitle(application, QString::fromStdString(entry.title));
                application->setData(QString::fromStdString(entry.representedObject.string()));
                if (entry.iconName) application->setIcon(QIcon::fromTheme(QString::fromStdString(*entry.iconName)));
                QPointer<WorkspaceController> self(this);
                QObject::connect(application, &QAction::triggered, application, [self, application] {
                    if (self) self->openWithTarget(application);
                });
            }
            item->setMenu(submenu);
            item->setProperty(openWithPhotoProperty, photoPath);
        }
    }
    return rule.enabled;
}

// --- Panes -----------------------------------------------------------------------------------------------------

void WorkspaceController::toggleSplitViewItem(SplitViewItem* item, const char* key) {
    if (!item) {
        UserDefaults::standard().setBool(key, false);
        return;
    }
    item->setCollapsed(!item->isCollapsed(), surfkit::ui::AnimationPolicy::duration(splitAnimationSeconds),
                       [alive = std::weak_ptr<char>(lifetime_), this] {
                           if (!alive.lock()) return;
                           SplitViewItem* bottom = bottomSplitViewItem();
                           if (bottom && !bottom->isCollapsed())
                               if (MapCollectionPane* maps = filterViewController()) maps->updateHistograms();
                       });
    UserDefaults::standard().setBool(key, item->isCollapsed());
}

void WorkspaceController::toggleLeftSplitViewItem() {
    toggleSplitViewItem(leftSplitViewItem(), hideLeftSplitItemKey);
}

void WorkspaceController::toggleBottomSplitViewItem() {
    toggleSplitViewItem(bottomSplitViewItem(), hideBottomSplitItemKey);
}

void WorkspaceController::toggleRightSplitViewItem() {
    toggleSplitViewItem(rightSplitViewItem(), hideRightSplitItemKey);
}

// --- Scene and materials ---------------------------------------------------------------------------------------

void WorkspaceController::resetScene() {
    SceneViewPane* scene = sceneViewController();
    if (!scene) return;
    // The pane shows this workspace's document: its current view setting is the one the camera was stored in.
    std::optional<platform::scene::Transform> target;
    if (const auto shown = configuration())
        if (const auto setting = shown->currentSetting())
            if (const auto stored = setting->property(surfkit::PBRConfigurationSetting::SettingKey::cameraTransform))
                target = cameraTransform(stored->stringValue);
    scene->resetCamera(target ? target : scene->initialTransform(), cameraResetSeconds);
}

void WorkspaceController::resetMaterial() {
    const auto shown = document();
    if (!shown || !materials_ || materials_->empty()) return;
    if (!surfkit::MaterialCache::shared().materialConfiguration(shown->materialKey(std::nullopt))) return;
    const platform::scene::MaterialPtr first = materials_->front();
    shown->resetMaterial(first);
    onMainQueue([this, first] {
        if (MapCollectionPane* maps = filterViewController()) maps->setNeedsReset(true);
        setMaterials(MaterialList{first});
    });
}

// --- The source photo ------------------------------------------------------------------------------------------

void WorkspaceController::openWithTarget(QAction* sender) {
    const auto shown = document();
    const auto photo = shown ? shown->imageURL() : std::nullopt;
    if (!photo || !sender) return;
    const QVariant data = sender->data();
    if (data.typeId() != QMetaType::QString) return;
    const std::filesystem::path application(data.toString().toStdString());
    if (!application.is_absolute()) return;
    if (installedLauncher()) {
        installedLauncher()(application, *photo);
        return;
    }
    try {
        platform::foundation::DesktopLauncher::launch(application, {*photo});
    } catch (const std::exception& error) {
        platform::foundation::logWarning("Workspace", std::string("cannot open the photo: ") + error.what());
    }
}

void WorkspaceController::showImageInFinder() {
    const auto shown = document();
    const auto photo = shown ? shown->imageURL() : std::nullopt;
    if (!photo) return;
    if (installedRevealer())
        installedRevealer()(*photo);
    else
        surfkit::ui::FileRevealer::reveal(QString::fromStdString(photo->string()));
}

// --- Exports ---------------------------------------------------------------------------------------------------

void WorkspaceController::rememberLastExportItem(QAction* sender) {
    const QString identifier = sender ? menuItem::identifier(sender) : QString();
    if (identifier.isEmpty()) return;
    UserDefaults::standard().setString(AppDelegate::lastExportMenuItemKey, identifier.toStdString());
    AppDelegate* delegate = AppDelegate::shared();
    if (!delegate) return;
    if (!delegate->exportMenu) qFatal("the export menu is not connected");
    const auto stored = UserDefaults::standard().string(AppDelegate::lastExportMenuItemKey);
    for (QAction* item : delegate->exportMenu->actions())
        if (stored && menuItem::identifier(item) == QString::fromStdString(*stored)) {
            item->setShortcut(lastExportShortcut());
            menuItem::setDisplayedShortcut(item, QKeySequence());
        }
}

void WorkspaceController::exportMaps() {
    MapCollectionPane* maps = filterViewController();
    if (!maps) return;
    std::vector<surfkit::FilterName> used;
    for (const MapToggle& toggle : mapToggles)
        if (maps->useState(toggle.map).value_or(false)) used.push_back(toggle.map);
    showExportMapsPanel(used);
}

void WorkspaceController::exportAsPrevious() {
    const auto stored = UserDefaults::standard().string(AppDelegate::lastExportMenuItemKey);
    if (!stored) return;
    if (*stored == mapsExportFormat) {
        exportMaps();
        return;
    }
    // A text no export command stores (an older or edited defaults file) opens nothing.
    if (!surfkit::fromRawValue<surfkit::ExportSaveFormat>(*stored)) return;
    showExportPanel(*stored);
}

namespace {
WorkspaceController::ExportPanelHook& exportPanelHook() {
    static WorkspaceController::ExportPanelHook hook;
    return hook;
}
WorkspaceController::ExportMapsPanelHook& exportMapsPanelHook() {
    static WorkspaceController::ExportMapsPanelHook hook;
    return hook;
}
} // namespace

void WorkspaceController::setExportPanelHooks(ExportPanelHook panel, ExportMapsPanelHook maps) {
    exportPanelHook() = std::move(panel);
    exportMapsPanelHook() = std::move(maps);
}

void WorkspaceController::showExportPanel(const std::string& format) {
    if (exportPanelHook()) exportPanelHook()(*this, format);
}

void WorkspaceController::showExportMapsPanel(const std::vector<surfkit::FilterName>& maps) {
    if (exportMapsPanelHook()) exportMapsPanelHook()(*this, maps);
}

} // namespace lumatex
