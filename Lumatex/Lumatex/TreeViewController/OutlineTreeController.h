// The rows of an outline and their selection, as the workspace reads and sets them: rows are named by index paths
// (the row numbers from the top level down), and what each selected row stands for is the represented object of
// its outline node. The project outline's tree controller implements it, and posts "selectionChangedNotification"
// with itself (as a const OutlineTreeController*) as the object whenever its selection changes, also when code sets
// it. Main thread only.
#pragma once

#include <any>
#include <vector>

namespace lumatex {

using IndexPath = std::vector<int>;

class OutlineTreeController {
public:
    static constexpr const char* selectionChangedNotification = "selectionChangedNotification";

    virtual ~OutlineTreeController() = default;

    // The represented objects of the selected rows, in selection order; an empty value for a row that represents
    // nothing. Represented objects are one of std::shared_ptr<surfkit::SceneNode>, surfkit::PBRProjectScenePtr,
    // std::shared_ptr<surfkit::VariantNode> or platform::scene::NodePtr, or anything else for group rows.
    virtual std::vector<std::any> selectedObjects() const = 0;
    virtual std::vector<IndexPath> selectionIndexPaths() const = 0;
    // Selects exactly the rows of the paths (paths that name no row are passed over).
    virtual void setSelectionIndexPaths(const std::vector<IndexPath>& paths) = 0;
};

} // namespace lumatex
