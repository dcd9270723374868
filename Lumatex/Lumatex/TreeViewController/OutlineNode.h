// One row of every outline tree (the project outline, the material library and its browser): what kind of row it
// is, its title and identifier, an optional file, the model object it stands for and, for the nodes of a 3D scene,
// their export states. A node owns its children and knows its parent; nodes compare by identity only.
//
// Life: a controller makes nodes, hands them to its TreeController (which owns the top level), and renames or
// removes them there. Main thread only.
#pragma once

#include <QString>
#include <any>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Scene/Node.h"

namespace lumatex {

// The raw values are stored with a row's state: keep them.
enum class OutlineNodeType {
    container = 0,
    scene = 1,
    geometry = 2,
    light = 3,
    camera = 4,
    category = 5,
    subCategory = 6,
    folder = 7,
    material = 8,
    variant = 9,
    image = 10,
    separator = 11,
    unknown = 12,
};

enum class OutlineNodeFlag {
    hideNode = 0,
    keepNode = 1,
    ignoreNode = 2,
    scaleNode = 3,
};

// A set of OutlineNodeFlag.
class OutlineNodeFlags {
public:
    bool contains(OutlineNodeFlag flag) const { return (bits_ & bit(flag)) != 0; }
    void insert(OutlineNodeFlag flag) { bits_ |= bit(flag); }
    void remove(OutlineNodeFlag flag) { bits_ &= static_cast<std::uint8_t>(~bit(flag)); }
    bool empty() const { return bits_ == 0; }
    bool operator==(const OutlineNodeFlags&) const = default;

private:
    static std::uint8_t bit(OutlineNodeFlag flag) { return static_cast<std::uint8_t>(1u << static_cast<int>(flag)); }
    std::uint8_t bits_ = 0;
};

// The titles of the project outline's two group rows and of a new library folder, translated once.
const QString& materialScenesTitle();
const QString& projectScenesTitle();
const QString& newFolderTitle();

class OutlineNode {
public:
    OutlineNode() = default;
    OutlineNode(OutlineNodeType type, QString title, std::any representedObject = {});
    OutlineNode(const OutlineNode&) = delete;
    OutlineNode& operator=(const OutlineNode&) = delete;

    OutlineNodeType type = OutlineNodeType::unknown;
    // The node's own name; renaming in place writes it.
    QString title;
    QString identifier;
    std::optional<std::filesystem::path> url;
    // One of std::shared_ptr<surfkit::PBRProjectScene>, std::shared_ptr<surfkit::SceneNode>,
    // std::shared_ptr<surfkit::VariantNode>, std::shared_ptr<surfkit::MaterialLibraryNode>,
    // platform::scene::NodePtr, or empty.
    std::any representedObject;
    OutlineNodeFlags flags;

    // Children, in display order; the node owns them.
    const std::vector<std::unique_ptr<OutlineNode>>& children() const { return children_; }
    OutlineNode* child(std::size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
    std::size_t childCount() const { return children_.size(); }
    OutlineNode* parent() const { return parent_; }
    // The index among the parent's children; -1 without a parent.
    int row() const;
    // Inserts at index (clamped to the end); answers the node inserted.
    OutlineNode* insertChild(std::size_t index, std::unique_ptr<OutlineNode> child);
    // Takes the child out (null for an index past the end).
    std::unique_ptr<OutlineNode> takeChild(std::size_t index);

    // True without children and for a separator.
    bool isLeaf() const { return children_.empty() || type == OutlineNodeType::separator; }

    // A scene row shows its scene's label (and its info); every other row its own title (and no info).
    QString displayTitle() const;
    std::optional<QString> info() const;
    bool isGroup() const;
    bool isEditable() const;
    bool isRemovable() const;
    bool isCopyable() const;
    bool canAddItems() const;
    // The represented scene node, or the node of a represented SceneNode; none otherwise.
    platform::scene::NodePtr sceneKitNode() const;

    bool isHidden() const { return flags.contains(OutlineNodeFlag::hideNode); }
    // Also fades the scene node (when there is one) in or out over a quarter of a second.
    void setHidden(bool hidden);
    bool isKept() const { return flags.contains(OutlineNodeFlag::keepNode); }
    bool isIgnored() const { return flags.contains(OutlineNodeFlag::ignoreNode); }
    // Keeping and ignoring exclude each other; neither touches the preview.
    void setKept(bool kept) { setExclusiveFlag(OutlineNodeFlag::keepNode, OutlineNodeFlag::ignoreNode, kept); }
    void setIgnored(bool ignored) { setExclusiveFlag(OutlineNodeFlag::ignoreNode, OutlineNodeFlag::keepNode, ignored); }

    // Typed reads of the represented object (null when it is of another type).
    template <class T> std::shared_ptr<T> objectAs() const {
        if (const auto* value = std::any_cast<std::shared_ptr<T>>(&representedObject)) return *value;
        return nullptr;
    }

private:
    void setExclusiveFlag(OutlineNodeFlag flag, OutlineNodeFlag other, bool on);

    std::vector<std::unique_ptr<OutlineNode>> children_;
    OutlineNode* parent_ = nullptr;
};

// The path of the node (by identity) among the roots and their descendants, depth-first; none when absent.
std::optional<std::vector<int>> indexPathOfNode(const OutlineNode* node,
                                                const std::vector<std::unique_ptr<OutlineNode>>& roots);

} // namespace lumatex
