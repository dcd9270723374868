/*
 * Supplies menu item views through storyboard scenes: registration stores a factory for each
 * scene, the factory makes a controller of a fixed kind, and that kind decides which view
 * loadView() creates.
 */
#include "SurfkitUI/PBRInspector/MenuItemViewController.h"

#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/PBRInspector/MenuImageView.h"
#include "SurfkitUI/PBRInspector/MenuItemRecentColorView.h"
#include "SurfkitUI/PBRInspector/PackageBundle.h"

namespace surfkit::ui {

MenuItemViewController::MenuItemViewController(Kind kind, QObject* parent) : ViewController(parent), kind_(kind) {}

QWidget* MenuItemViewController::loadView() {
    if (kind_ == Kind::recentColors) return new MenuItemRecentColorView;
    return new MenuImageView;
}

namespace {

void registerScene(const char* identifier, MenuItemViewController::Kind kind) {
    const QString storyboard = QString::fromLatin1(inspectorStoryboard);
    const QString scene = QString::fromLatin1(identifier);
    // A scene that is already registered stays, so a program's own must be registered before this
    // runs.
    if (Storyboard::hasScene(storyboard, scene)) return;
    // The kind is captured by value because the factory outlives this call.
    Storyboard::registerScene(storyboard, scene, [kind] { return std::make_unique<MenuItemViewController>(kind); });
}

} // namespace

void registerInspectorScenes() {
    packageBundle();
    registerScene(menuItemImageScene, MenuItemViewController::Kind::image);
    registerScene(menuItemColorImageScene, MenuItemViewController::Kind::recentColors);
}

} // namespace surfkit::ui
