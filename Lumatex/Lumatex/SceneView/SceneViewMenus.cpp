// The 3D pane's menus (the geometry menu, the scene view's context menu, the main menu's geometry menu), their
// validation, and the toggles they and the toolbar send.
#include <QAction>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/DragWindow.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitUI/Controls/MenuItem.h"

namespace lumatex {

using platform::foundation::UserDefaults;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// Builds the pane's menus from the shown scene, routes their selectors to the toggles, and works
// out titles, check marks and enabling anew when a menu opens. refreshSceneMenuAsync drops the
// cached geometry menu, rebuilds the context menu and connects its items to performCommand and
// validateMenuItem. Geometry and detail items share one selector per group, so their title tells
// which one was meant. The tessellation, HDR camera, background and grid toggles change the live
// state, store the choice in the user defaults and ask for a later toolbar refresh.
constexpr const char* kLevelTitles[] = {"Smooth", "Normal", "Low"};

// A null selector marks an item that only holds a submenu; validation and command wiring go by the
// selector and pass over it.
QAction* addItem(QMenu* menu, const QString& title, const char* selector) {
    QAction* item = menu->addAction(QString());
    menuItem::setTitle(item, title);
    if (selector) menuItem::setSelector(item, QString::fromLatin1(selector));
    return item;
}

} // namespace

QMenu* SceneViewController::geometryMenu() {
    // Built on first use and then kept, even if empty, until refreshSceneMenuAsync drops it. A
    // changed scene therefore shows up only after a refresh.
    if (!geometryMenu_) buildGeometryMenu();
    return geometryMenu_.get();
}

void SceneViewController::buildGeometryMenu() {
    // Made before the scene check, so that callers get an empty menu rather than null when no
    // scene is shown.
    geometryMenu_ = std::make_unique<QMenu>(QStringLiteral("Geometry"));
    const auto scene = shownScene();
    if (!scene) return;
    const auto root = surfkit::currentRootNode(*scene);
    for (const auto& node : root->childNodes([](const platform::scene::Node&) { return true; })) {
        // A node without a name cannot be listed, because the command finds its geometry by the
        // item's title.
        if (!node->name() || *node->name() == surfkit::PBRScene::GridNodeName) continue;
        const auto geometry = node->geometry();
        if (!geometry || !geometry->firstMaterial()) continue;
        addItem(geometryMenu_.get(), QString::fromStdString(*node->name()), sceneMenuActionSelector);
    }
}

void SceneViewController::populateGeometryMenu(QMenu* target) {
    if (!target) return;
    // Clears the whole target, so buildSceneMenu must call this before it adds its other items.
    // The target gets actions of its own, and the source menu keeps its items.
    target->clear();
    QMenu* source = geometryMenu();
    if (!source) return;
    for (QAction* item : source->actions())
        addItem(target, menuItem::title(item), sceneMenuActionSelector);
}

void SceneViewController::buildSceneMenu(QMenu* target) {
    QMenu* geometries = geometryMenu();
    // 20 geometries are still listed inline; 21 go into the submenu.
    if (geometries->actions().size() <= inlineGeometryLimit) {
        populateGeometryMenu(target);
        target->addSeparator();
    } else {
        QAction* item = addItem(target, QStringLiteral("Geometry"), nullptr);
        // This is the cached menu itself, not a copy: it stays owned by geometryMenu_, while the
        // details menu below belongs to the target.
        item->setMenu(geometries);
    }
    auto* details = new QMenu(QStringLiteral("Details"), target);
    addItem(details, QStringLiteral("Tesselation"), toggleTesselationSelector);
    details->addSeparator();
    for (const char* title : kLevelTitles)
        addItem(details, QString::fromLatin1(title), smoothnessSelector);
    QAction* detailsItem = addItem(target, QStringLiteral("Details"), nullptr);
    detailsItem->setMenu(details);
    target->addSeparator();
    addItem(target, QStringLiteral("Use HDR Camera"), toggleHDRCameraSelector);
    addItem(target, QStringLiteral("Show HDR Background"), toggleBackgroundSelector);
    addItem(target, QStringLiteral("Show Grid"), toggleGridSelector);
    addItem(target, QStringLiteral("Show Background Image"), toggleImageSelector);
    addItem(target, QStringLiteral("Fit Background Image"), toggleAspectSelector);
    target->addSeparator();
    addItem(target, QStringLiteral("Reset Camera"), resetSceneSelector);
    addItem(target, QStringLiteral("Reset Camera To Default"), resetSceneToDefaultSelector);
    addItem(target, QStringLiteral("Save Camera Position"), saveCameraSelector);
    addItem(target, QStringLiteral("Camera Setting..."), showCameraControllerSelector);
    target->addSeparator();
    addItem(target, QStringLiteral("Lock for editing"), toggleLockSelector);
}

void SceneViewController::refreshSceneMenuAsync() {
    // Runs on a later pass of the event loop, so a menu whose item asked for the refresh is not
    // replaced during its own command. With the pane as context, the call is dropped if the pane
    // is gone by then.
    QTimer::singleShot(0, this, [this] {
        // Dropped first, so that buildSceneMenu gathers the nodes of the scene shown now.
        geometryMenu_.reset();
        auto menu = std::make_unique<QMenu>();
        buildSceneMenu(menu.get());
        // The items act on this pane, validated each time the menu opens.
        auto wire = [this](QMenu* m, auto& self) -> void {
            connect(m, &QMenu::aboutToShow, this, [this, m] {
                for (QAction* item : m->actions())
                    if (!menuItem::selector(item).isEmpty()) item->setEnabled(validateMenuItem(item));
            });
            for (QAction* item : m->actions()) {
                // An item with a submenu is followed rather than connected; only leaves with a
                // selector send commands.
                if (item->menu())
                    self(item->menu(), self);
                else if (!menuItem::selector(item).isEmpty())
                    connect(item, &QAction::triggered, this,
                            [this, item] { performCommand(menuItem::selector(item), item); });
            }
        };
        wire(menu.get(), wire);
        if (sceneView_) sceneView_->setContextMenu(menu.get());
        // The assignment destroys the previous menu, so it comes after the view has been given the
        // new one.
        sceneMenu_ = std::move(menu);
        if (AppDelegate* app = AppDelegate::shared(); app && app->geometryMenu) populateGeometryMenu(app->geometryMenu);
    });
}

// --- Validation and commands -----------------------------------------------------------------------------------

bool SceneViewController::respondsToCommand(const QString& selector) const {
    // Has to match the branches of performCommand: a selector missing here is reported as unknown
    // unless the base class knows it, although the branch for it exists.
    static const char* const selectors[] = {
        sceneMenuActionSelector,      toggleTesselationSelector, smoothnessSelector,          toggleHDRCameraSelector,
        toggleBackgroundSelector,     toggleGridSelector,        toggleImageSelector,         toggleAspectSelector,
        togglePlayModeSelector,       resetSceneSelector,        resetSceneToDefaultSelector, saveCameraSelector,
        showCameraControllerSelector, toggleLockSelector};
    for (const char* s : selectors)
        if (selector == QLatin1String(s)) return true;
    return PBRDocumentViewController::respondsToCommand(selector);
}

void SceneViewController::performCommand(const QString& selector, QAction* sender) {
    const std::string s = selector.toStdString();
    if (s == sceneMenuActionSelector) {
        // The title is the node name, so without a sender there is nothing to show and the command
        // does nothing.
        if (sender) showGeometry(menuItem::title(sender).toStdString(), true);
    } else if (s == toggleTesselationSelector)
        toggleTesselation();
    else if (s == smoothnessSelector) {
        // The level is the title's index in kLevelTitles: "Smooth" is 0, "Normal" 1 and "Low" 2.
        // Another title changes nothing, yet the toolbar is refreshed all the same.
        if (sender)
            for (int level = 0; level < 3; ++level)
                if (menuItem::title(sender) == QLatin1String(kLevelTitles[level])) setTessellation(level);
        updateToolbarAsync();
    } else if (s == toggleHDRCameraSelector)
        toggleHDRCamera();
    else if (s == toggleBackgroundSelector)
        toggleBackground();
    else if (s == toggleGridSelector)
        toggleGrid();
    else if (s == togglePlayModeSelector)
        togglePlayMode();
    else if (s == resetSceneSelector)
        resetScene();
    else if (s == resetSceneToDefaultSelector)
        resetSceneToDefault();
    else if (s == saveCameraSelector)
        saveCamera();
    else if (s == toggleLockSelector)
        toggleLock();
    else if (s == showCameraControllerSelector)
        showCameraController();
    else if (s == toggleImageSelector)
        toggleImage();
    else if (s == toggleAspectSelector)
        toggleAspect();
    else
        PBRDocumentViewController::performCommand(selector, sender);
}

bool SceneViewController::validateMenuItem(QAction* item) {
    // Runs for every item, also where a branch below returns an answer of its own. The result is
    // the enabled state; title and check mark are set on the item as side effects.
    const bool base = PBRDocumentViewController::validateMenuItem(item);
    const std::string s = menuItem::selector(item).toStdString();
    const auto& defaults = UserDefaults::standard();
    if (s == sceneMenuActionSelector) {
        const auto node = selectedNode() ? selectedNode() : firstVisible();
        item->setCheckable(true);
        // Compared by name, so two nodes of the same name would both have their items checked.
        item->setChecked(node && node->name() && QString::fromStdString(*node->name()) == menuItem::title(item));
        return base;
    }
    if (s == toggleImageSelector || s == toggleAspectSelector) {
        const BackgroundView* background = sceneView_ ? &sceneView_->backgroundView() : nullptr;
        // The titles name what a click will do, not the present state: a visible image gives "Hide
        // Background Image", and a fitted one gives "Fill Background Image".
        if (s == toggleImageSelector)
            menuItem::setTitle(item, background && background->isImageVisible()
                                         ? QStringLiteral("Hide Background Image")
                                         : QStringLiteral("Show Background Image"));
        else
            menuItem::setTitle(item, background && background->gravity() == BackgroundView::Gravity::resizeAspect
                                         ? QStringLiteral("Fill Background Image")
                                         : QStringLiteral("Fit Background Image"));
        // Both items are greyed out until an image is there; an image that is merely hidden still
        // counts.
        return background && !background->backgroundImage().isNull();
    }
    if (s == resetSceneSelector) return canResetToDefault();
    if (s == toggleTesselationSelector) {
        item->setCheckable(true);
        // The default stores "disabled", so the check mark is its inverse.
        item->setChecked(!defaults.boolValue(disableTesselationKey));
        return base;
    }
    if (s == smoothnessSelector) {
        // Any level other than 0 and 1 checks "Low", in line with the clamp in setTessellation for
        // levels above 2.
        const char* current = kLevelTitles[defaultTesselation_ == 0 ? 0 : defaultTesselation_ == 1 ? 1 : 2];
        item->setCheckable(true);
        item->setChecked(menuItem::title(item) == QLatin1String(current));
        // While tessellation is disabled the levels keep their check mark but cannot be chosen.
        return !defaults.boolValue(disableTesselationKey);
    }
    if (s == toggleHDRCameraSelector) {
        item->setCheckable(true);
        item->setChecked(usesHDRCamera());
        return sceneView_ && sceneView_->hasFullRenderer();
    }
    if (s == toggleBackgroundSelector) {
        menuItem::setTitle(item, showHDRBackground_ ? QStringLiteral("Hide HDR Background")
                                                    : QStringLiteral("Show HDR Background"));
        return base;
    }
    if (s == toggleGridSelector) {
        const auto scene = shownPBRScene();
        menuItem::setTitle(item,
                           scene && scene->gridIsVisible() ? QStringLiteral("Hide Grid") : QStringLiteral("Show Grid"));
        return base;
    }
    return base;
}

// --- Toggles ---------------------------------------------------------------------------------------------------

void SceneViewController::setTessellation(int level) {
    const auto node = selectedNode() ? selectedNode() : firstVisible();
    if (!node) return;
    // Set only when there is a node to work on; otherwise neither this level nor the stored
    // default changes.
    defaultTesselation_ = level;
    // The member keeps the level as given, while the edge length comes from the clamped one: level
    // 5 is kept as 5 but uses the factor of level 2. The default stores this edge length, not the
    // level.
    const double edge = surfkit::PBRScene::rawValue(surfkit::PBRScene::TessellationFactor(std::clamp(level, 0, 2)));
    UserDefaults::standard().setDouble(defaultTesselationKey, edge);
    // Comes after the store, so a choice made while tessellation is disabled is remembered without
    // touching the geometry.
    if (!node->geometry() || UserDefaults::standard().boolValue(disableTesselationKey)) return;
    surfkit::animate(0, [&] {
        if (const auto scene = shownPBRScene()) {
            // The factor is set before configTesselation, so that the scene has the new edge
            // length when it configures the node.
            scene->setTessellationFactor(edge);
            scene->configTesselation(true, node);
        }
        if (auto tessellator = node->geometry()->tessellator()) {
            tessellator->maximumEdgeLength = edge;
            node->geometry()->setTessellator(tessellator);
        }
    });
    if (sceneView_) sceneView_->update();
}

void SceneViewController::applyTessellation(bool on) {
    const auto node = selectedNode() ? selectedNode() : firstVisible();
    const auto scene = shownPBRScene();
    if (!node || !scene) return;
    scene->configTesselation(on, node);
    if (sceneView_) sceneView_->update();
}

void SceneViewController::toggleTesselation() {
    const bool disabled = UserDefaults::standard().boolValue(disableTesselationKey);
    // The old "disabled" value is the new "on" value: if true was stored, tessellation is switched
    // on and false is stored. The default flips even when there is no node or scene to apply it
    // to.
    applyTessellation(disabled);
    UserDefaults::standard().setBool(disableTesselationKey, !disabled);
    updateToolbarAsync();
}

bool SceneViewController::usesHDRCamera() const {
    // A missing view, point of view or camera reads as "not HDR".
    const auto pov = sceneView_ ? sceneView_->pointOfView() : nullptr;
    const auto camera = pov ? pov->camera() : nullptr;
    return camera && camera->wantsHDR;
}

void SceneViewController::toggleHDRCamera() {
    // Read before the camera changes, because it serves twice: the camera gets the inverse, and
    // the "hide" default gets the value itself. A camera in HDR is switched off and true is
    // stored.
    const bool was = usesHDRCamera();
    if (const auto pov = sceneView_ ? sceneView_->pointOfView() : nullptr; pov && pov->camera()) {
        // Held only for the write to the camera; it is released before the defaults are stored and
        // the view is updated.
        platform::scene::TransactionLock lock;
        pov->camera()->wantsHDR = !was;
    }
    UserDefaults::standard().setBool(hideHDRCameraKey, was);
    if (sceneView_) sceneView_->update();
    updateToolbarAsync();
}

void SceneViewController::updateHDRCamera() {
    const auto pov = sceneView_ ? sceneView_->pointOfView() : nullptr;
    const auto camera = pov ? pov->camera() : nullptr;
    if (!camera) return;
    platform::scene::TransactionLock lock;
    // With the HDR background on, the camera is switched to HDR unless the user has hidden it, and
    // is not switched off here. With the background off, HDR goes off but the stored choice stays,
    // so showing the background again restores it.
    if (showHDRBackground_) {
        if (!UserDefaults::standard().boolValue(hideHDRCameraKey) && !camera->wantsHDR) camera->wantsHDR = true;
    } else if (camera->wantsHDR) {
        camera->wantsHDR = false;
    }
}

void SceneViewController::updateHDRBackground() {
    const auto scene = shownScene();
    if (!scene) return;
    surfkit::animate(0, [&] {
        if (showHDRBackground_)
            scene->background()->setContents(scene->lightingEnvironment()->contents());
        else
            scene->background()->setContents(platform::foundation::Color::grey(0, 0));
    });
    // With the clear background the stored background image shows behind the scene; a stored "false" (cleared)
    // or a file that is no image leaves it empty.
    if (!showHDRBackground_) showBackgroundImage(settingText(SettingKey::backgroundImage));
    if (sceneView_) sceneView_->update();
}

void SceneViewController::toggleBackground() {
    // Flipped first, since updateHDRBackground and updateHDRCamera both read it. Going from shown
    // to hidden clears the scene background, stores true under the "hide" key and takes the camera
    // out of HDR.
    showHDRBackground_ = !showHDRBackground_;
    updateHDRBackground();
    UserDefaults::standard().setBool(hideHDRKey, !showHDRBackground_);
    updateHDRCamera();
    updateToolbarAsync();
}

void SceneViewController::toggleGrid() {
    const auto scene = shownPBRScene();
    if (!scene) return;
    scene->toggleGrid(true);
    // Read after the toggle, so the inverse of the new wish is stored: a grid just switched on
    // stores false.
    UserDefaults::standard().setBool(hideGridKey, !scene->wantsGrid());
    if (sceneView_) sceneView_->update();
    updateToolbarAsync();
}

QImage SceneViewController::loadBackgroundImage(const std::string& path) {
    std::error_code error;
    // The error_code overload keeps a path that cannot be examined from throwing on the pool
    // thread; it counts as no file.
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return {};
    return QImage(QString::fromStdString(path));
}

void SceneViewController::setBackgroundImage(const std::optional<std::filesystem::path>& url) {
    if (!url) {
        // The stored setting changes under its own action name before the view does, and the view
        // is then updated directly without reading the setting back.
        storeConfigurationSetting(std::nullopt, SettingKey::backgroundImage, "Clear Background Image");
        showBackgroundImage(std::nullopt);
    } else {
        storeConfigurationSetting(url->string(), SettingKey::backgroundImage, "Set Background Image");
        showBackgroundImage(url->string());
    }
}

void SceneViewController::showBackgroundImage(const std::optional<std::string>& path) {
    // Counted before any return, so that clearing also outdates a decode still under way: if
    // request 4 is decoding and a clear makes the count 5, the image of request 4 is dropped on
    // arrival.
    const int request = ++backgroundRequest_;
    if (!sceneView_) return;
    if (!path) {
        sceneView_->backgroundView().setBackgroundImage(QImage());
        sceneView_->update();
        return;
    }
    // Decoded away from the main thread; only the latest request's image is taken.
    const std::weak_ptr<char> alive = lifetime_;
    // The path is copied into the task because the caller's string may not outlive this call. The
    // decoding reads no member of the pane.
    QThreadPool::globalInstance()->start([this, alive, request, path = *path] {
        QImage image = loadBackgroundImage(path);
        platform::foundation::MainQueue::async([this, alive, request, image = std::move(image)]() mutable {
            // The lifetime is tested first: the other two conditions read members and are valid
            // only while the pane exists. Running on the main queue keeps the pane from being
            // destroyed between the test and the use.
            if (!alive.lock() || request != backgroundRequest_ || !sceneView_) return;
            sceneView_->backgroundView().setBackgroundImage(std::move(image));
            sceneView_->update();
        });
    });
}

void SceneViewController::toggleImage() {
    if (!sceneView_) return;
    sceneView_->backgroundView().toggleImage();
    sceneView_->update();
}

void SceneViewController::toggleAspect() {
    if (!sceneView_) return;
    BackgroundView& background = sceneView_->backgroundView();
    background.toggleAspect();
    sceneView_->update();
    // The gravity is read after the toggle, so the new one is stored.
    storeConfigurationSetting(std::string(BackgroundView::gravityName(background.gravity())), SettingKey::imageAspect,
                              "Set Background Image Aspect");
}

void SceneViewController::updateToolbarAsync() {
    // Deferred so that the toolbar reads the state after the current command has finished,
    // including defaults stored along the way.
    QTimer::singleShot(0, this, [this] {
        // Asked before view() is used, as a refresh can be requested before the pane has a view.
        if (!isViewLoaded()) return;
        // The cast gives null when the pane sits in another kind of window, and then nothing is
        // refreshed.
        if (auto* window = qobject_cast<DragWindow*>(view()->window())) window->updateToolbarIfVisible();
    });
}

void SceneViewController::togglePlayMode() {
    if (!sceneView_) return;
    // The view's own play state decides, so the toggle keeps no flag that could drift from it.
    if (sceneView_->isPlaying())
        sceneView_->stop();
    else
        sceneView_->play();
}

} // namespace lumatex
