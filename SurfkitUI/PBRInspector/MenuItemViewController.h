// The controller of a menu item's view, made from the inspector's scenes "MenuItemImageViewController" (its view is
// a MenuImageView) and "MenuItemColorImageViewController" (a MenuItemRecentColorView); the inspector shows the view
// in a QWidgetAction of its menu. registerInspectorScenes() puts the package's own scenes of the "Inspector"
// storyboard in place (each only where a program has not put its own). Main thread only.
#pragma once

#include "SurfkitUI/Controls/ViewController.h"

namespace surfkit::ui {

inline constexpr const char* inspectorStoryboard = "Inspector";
inline constexpr const char* menuItemImageScene = "MenuItemImageViewController";
inline constexpr const char* menuItemColorImageScene = "MenuItemColorImageViewController";

class MenuItemViewController : public ViewController {
    Q_OBJECT
public:
    enum class Kind { image, recentColors };

    explicit MenuItemViewController(Kind kind, QObject* parent = nullptr);
    Kind kind() const { return kind_; }

protected:
    QWidget* loadView() override;

private:
    Kind kind_;
};

// Registers the package's scenes of the "Inspector" storyboard, and makes sure the package's resources are there.
void registerInspectorScenes();

} // namespace surfkit::ui
