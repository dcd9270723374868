// The owner an outline reports its row edits to (renaming, adding and removing rows); the workspace is the project
// outline's. The outline holds it without owning it, and its owner removes it before it goes.
//
// Every operation has a default, so an owner implements only what it decides: any name is accepted, removals are
// offered, and removing does nothing (an outline with a delegate removes nothing itself).
#pragma once

#include <QString>
#include <vector>

class QTreeView;

namespace lumatex {

class OutlineNode;

class NodeViewControllerDelegate {
public:
    virtual ~NodeViewControllerDelegate() = default;

    // Whether the node may take the name (already trimmed of white space at both ends).
    virtual bool shouldRenameNode(QTreeView* outlineView, const OutlineNode& node, const QString& name) {
        (void)outlineView, (void)node, (void)name;
        return true;
    }
    // The node's title has just changed.
    virtual void didRenameNode(QTreeView* outlineView, OutlineNode& node) { (void)outlineView, (void)node; }
    // An outline has just inserted the node at the path.
    virtual void didAddNode(QTreeView* outlineView, OutlineNode& node, const std::vector<int>& path) {
        (void)outlineView, (void)node, (void)path;
    }
    // Whether a context menu offers to remove the nodes.
    virtual bool canRemoveNodes(QTreeView* outlineView, const std::vector<OutlineNode*>& nodes) {
        (void)outlineView, (void)nodes;
        return true;
    }
    // Removes the nodes' model objects (the outline follows through the document's notifications).
    virtual void removeNodes(QTreeView* outlineView, const std::vector<OutlineNode*>& nodes) {
        (void)outlineView, (void)nodes;
    }
};

} // namespace lumatex
