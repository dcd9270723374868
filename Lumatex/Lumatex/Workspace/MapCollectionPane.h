// The map collection (FilterViewController, the centre's lower pane: one map item per map of the shown material), as
// the workspace uses it. A controller that implements it is also a surfkit::ui::ViewController whose represented
// object is the window's document; it is made from the storyboard scene "Main" / "FilterViewController". Its input
// item's image view posts "ImageDroppedNotification" ("url") with the object inputImageView() answers; a newly
// selected map item posts "selectItemNotification" with itself as the object. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "SurfkitCore/PBRConfiguration/FilterName.h"

#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/Workspace/SceneViewDelegate.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"

class QAction;

namespace lumatex {

class SceneViewPane;

class MapCollectionPane : public MapCollection {
public:
    static constexpr const char* storyboardScene = "FilterViewController";
    static constexpr const char* selectItemNotification = "selectItemNotification";

    using HintDictionary = SceneViewDelegate::HintDictionary;

    // Both held weakly; none removes them.
    virtual void setDelegate(SceneViewDelegate* delegate) = 0;
    virtual void setSceneViewController(SceneViewPane* sceneViewController) = 0;

    // The materials whose maps the items show; the items reload when the list differs from the one they show, or
    // when the collection is marked for a reset.
    virtual void setMaterials(const std::optional<std::vector<platform::scene::MaterialPtr>>& materials) = 0;
    // Marks the collection so that the next setMaterials reloads the items.
    virtual void setNeedsReset(bool needsReset) = 0;
    // Configures the document's filter set for the node's first material with the change hint.
    virtual void configNode(const platform::scene::NodePtr& node, const std::optional<HintDictionary>& hint) = 0;
    // Lets the filter set clear the material contents of each item's filter.
    virtual void clearMaterialContents() = 0;

    // Whether the selected item's preview has its crop or mask editor open; the same for the mask of an item whose
    // filter uses one.
    virtual bool isEditingSelectedItem() const = 0;
    virtual bool isEditingMaskOfSelectedItem() const = 0;
    // Closes the map preview popover when one is shown.
    virtual void closePopover() = 0;
    // Closes the window of the map items' shared preview window and drops it, and drops their shared filter
    // preview.
    virtual void closeSharedPreviews() = 0;
    // The object the input item's image view posts its drops with; null without one.
    virtual const void* inputImageView() const = 0;

    // --- What the Material menu reads and does; the defaults are those of a collection without items ----------
    // The use box of the map's item; none when the collection has no item for the map.
    virtual std::optional<bool> useState(surfkit::FilterName map) const {
        (void)map;
        return std::nullopt;
    }
    // Flips the use box of the map's item, applies it to the item's map filter and reports the change; nothing
    // without such an item.
    virtual void toggleUse(surfkit::FilterName map) { (void)map; }
    // Whether the selected item is the Diffuse map's; whether it uses a mask.
    virtual bool selectedItemIsDiffuse() const { return false; }
    virtual bool selectedItemUsesMask() const { return false; }
    // Whether an item is selected and its map filter uses a mask.
    virtual bool selectedFilterUsesMask() const { return false; }
    // Opens the crop editor of the Diffuse map, or mask painting for a map that uses a mask.
    virtual void editMaskInPreviewWindow(QAction* sender) { (void)sender; }
    // Shows the selected item's map (else the first item's) in the floating preview window.
    virtual void showPreviewWindow(QAction* sender) { (void)sender; }
    // Lets the items refresh their histograms.
    virtual void updateHistograms() {}
    // The map of the collection's item that posted a notification as its object; none for any other object.
    virtual std::optional<surfkit::FilterName> mapOfItem(const void* item) const {
        (void)item;
        return std::nullopt;
    }
};

} // namespace lumatex
