// The owner an outline reports its row edits to (renaming, adding and removing rows); the workspace is the project
// outline's. The outline holds it without owning it, and its owner removes it before it goes.
#pragma once

namespace lumatex {

class NodeViewControllerDelegate {
public:
    virtual ~NodeViewControllerDelegate() = default;
};

} // namespace lumatex
