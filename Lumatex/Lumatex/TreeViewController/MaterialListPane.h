// The material list below the left pane's tabs (MaterialListViewController) as the workspace uses it: a browser of
// the document's materials and the nodes that carry them. A controller that implements it is also a
// surfkit::ui::ViewController whose represented object is the window's document; it is made from the storyboard
// scene "Main" / "MaterialListViewController". When the user selects nodes in its browser it posts
// "nodeSelectionChangedNotification" with itself (as a const MaterialListPane*) as the object. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"

namespace lumatex {

class MaterialListPane {
public:
    static constexpr const char* storyboardScene = "MaterialListViewController";

    virtual ~MaterialListPane() = default;

    // Reloads the browser's first column, on the main queue.
    virtual void reloadBrowserAsync() = 0;
    // The nodes selected in the browser's second column; none when nothing is selected there.
    virtual std::optional<std::vector<platform::scene::NodePtr>> selectedNodesInBrowser() const = 0;
    // Selects the rows of the materials (by name), on the main queue.
    virtual void selectMaterials(const std::vector<platform::scene::MaterialPtr>& materials) = 0;
    // Selects the rows of the materials of the node's geometry.
    virtual void selectMaterialsOfNode(const platform::scene::NodePtr& node) = 0;
};

} // namespace lumatex
