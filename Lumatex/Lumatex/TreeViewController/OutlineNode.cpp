/*
 * Holds the outline's tree and answers what each row shows and permits, judging by the node's type
 * and the object stored in its std::any. A node owns its children and points back to its parent;
 * insertChild and takeChild keep both sides in step. Nothing here notifies a view, so a tree on
 * display is changed through OutlineModel, and a changed flag or title needs its reload().
 */
#include "Lumatex/Lumatex/TreeViewController/OutlineNode.h"

#include <QCoreApplication>

#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRConfiguration/SceneHelpers.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRLibrary/MaterialLibraryNode.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"

namespace lumatex {

namespace {

constexpr double fadeDuration = 0.25;

bool representsSceneOrVariant(const OutlineNode& node) {
    return node.objectAs<surfkit::PBRProjectScene>() || node.objectAs<surfkit::VariantNode>();
}

} // namespace

// Translated once, at the first call, and kept. isGroup() compares titles with this string, so a
// section without a type of its own must take its title from here to count as a group.
const QString& materialScenesTitle() {
    static const QString title = QCoreApplication::translate("OutlineNode", "Material Scenes");
    return title;
}

const QString& projectScenesTitle() {
    static const QString title = QCoreApplication::translate("OutlineNode", "Project Scenes");
    return title;
}

const QString& newFolderTitle() {
    static const QString title = QCoreApplication::translate("OutlineNode", "New Folder");
    return title;
}

OutlineNode::OutlineNode(OutlineNodeType type, QString title, std::any representedObject)
    : type(type), title(std::move(title)), representedObject(std::move(representedObject)) {}

// Searches the siblings each time, so the answer stays right after insertions and removals. A node
// without a parent gives -1.
int OutlineNode::row() const {
    if (!parent_) return -1;
    const auto& siblings = parent_->children_;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return -1;
}

// An index past the end appends: 9 with two children becomes 2. The raw pointer is taken before
// the move, which empties child.
OutlineNode* OutlineNode::insertChild(std::size_t index, std::unique_ptr<OutlineNode> child) {
    if (!child) return nullptr;
    child->parent_ = this;
    OutlineNode* inserted = child.get();
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())),
                     std::move(child));
    return inserted;
}

std::unique_ptr<OutlineNode> OutlineNode::takeChild(std::size_t index) {
    if (index >= children_.size()) return nullptr;
    // Moved out before the erase, which would otherwise destroy the node.
    std::unique_ptr<OutlineNode> taken = std::move(children_[index]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    taken->parent_ = nullptr;
    return taken;
}

// A scene's own label wins over the stored title, so renaming the scene shows without touching
// title.
QString OutlineNode::displayTitle() const {
    if (type == OutlineNodeType::scene)
        if (auto scene = objectAs<surfkit::PBRProjectScene>()) return QString::fromStdString(scene->label());
    return title;
}

std::optional<QString> OutlineNode::info() const {
    if (type != OutlineNodeType::scene) return std::nullopt;
    auto scene = objectAs<surfkit::PBRProjectScene>();
    if (!scene || !scene->info()) return std::nullopt;
    return QString::fromStdString(*scene->info());
}

// A category is a group whatever it represents. Other nodes must represent nothing and bear one of
// the two section titles.
bool OutlineNode::isGroup() const {
    if (type == OutlineNodeType::category) return true;
    if (representedObject.has_value()) return false;
    return title == materialScenesTitle() || title == projectScenesTitle();
}

// Folders and categories are editable by type, other nodes by representing a scene or a variant.
bool OutlineNode::isEditable() const {
    switch (type) {
    case OutlineNodeType::category:
    case OutlineNodeType::subCategory:
        return true;
    case OutlineNodeType::container:
        return false;
    default:
        return representsSceneOrVariant(*this);
    }
}

bool OutlineNode::isRemovable() const {
    return representsSceneOrVariant(*this) || type == OutlineNodeType::subCategory || type == OutlineNodeType::material;
}

// Beyond scenes, variants and materials, a node must have a geometry whose first material is set.
// The empty test guards front().
bool OutlineNode::isCopyable() const {
    if (representsSceneOrVariant(*this) || type == OutlineNodeType::material) return true;
    const platform::scene::NodePtr node = sceneKitNode();
    const platform::scene::GeometryPtr geometry = node ? node->geometry() : nullptr;
    return geometry && !geometry->materials().empty() && geometry->materials().front();
}

// A category takes items only when it represents a material library, even though its title can be
// edited.
bool OutlineNode::canAddItems() const {
    if (type == OutlineNodeType::category || type == OutlineNodeType::container)
        return objectAs<surfkit::MaterialLibraryNode>() ? isEditable() : false;
    return isEditable();
}

// The pointer form of any_cast gives null for another type instead of throwing, so the stored
// object can be tried first as a node and then as a SceneNode that holds one.
platform::scene::NodePtr OutlineNode::sceneKitNode() const {
    if (const auto* node = std::any_cast<platform::scene::NodePtr>(&representedObject)) return *node;
    if (auto sceneNode = objectAs<surfkit::SceneNode>()) return sceneNode->node();
    return nullptr;
}

// The flag is set before the fade reads it. A node without a scene node behind it just keeps the
// flag.
void OutlineNode::setHidden(bool hidden) {
    if (hidden)
        flags.insert(OutlineNodeFlag::hideNode);
    else
        flags.remove(OutlineNodeFlag::hideNode);
    if (platform::scene::NodePtr node = sceneKitNode())
        surfkit::blendWithAnimation(node, fadeDuration, !flags.contains(OutlineNodeFlag::hideNode));
}

// Switching one flag on removes the other, so both are never set through here. Switching it off
// leaves the other as it was.
void OutlineNode::setExclusiveFlag(OutlineNodeFlag flag, OutlineNodeFlag other, bool on) {
    if (on) {
        flags.remove(other);
        flags.insert(flag);
    } else {
        flags.remove(flag);
    }
}

namespace {

// Depth-first search with path as its stack: a position is pushed before its subtree is searched
// and popped when nothing is found there. For the first child of the second root, 0 is pushed and
// popped, then 1 and 0 stay, giving {1, 0}.
bool findPath(const OutlineNode* node, const std::vector<std::unique_ptr<OutlineNode>>& nodes, std::vector<int>& path) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        path.push_back(static_cast<int>(i));
        if (nodes[i].get() == node || findPath(node, nodes[i]->children(), path)) return true;
        path.pop_back();
    }
    return false;
}

} // namespace

// Searches down from the given roots instead of climbing parent pointers, so it also works on a
// list that belongs to no model.
std::optional<std::vector<int>> indexPathOfNode(const OutlineNode* node,
                                                const std::vector<std::unique_ptr<OutlineNode>>& roots) {
    std::vector<int> path;
    if (node && findPath(node, roots, path)) return path;
    return std::nullopt;
}

} // namespace lumatex
