// One node of a scene tree: name, transform, visibility, opacity, optional geometry, camera and light, and ordered
// children. Every search and walk over a tree uses one order: depth-first, pre-order, children in their order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Scene/Camera.h"
#include "Platform/Scene/Field.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Light.h"
#include "Platform/Scene/Transform.h"

namespace platform::scene {

class Node;
using NodePtr = std::shared_ptr<Node>;

class Node : public std::enable_shared_from_this<Node> {
public:
    static NodePtr make(std::optional<std::string> name = std::nullopt);
    static NodePtr make(GeometryPtr geometry, std::optional<std::string> name = std::nullopt);

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name);

    const Transform& transform() const { return transform_; }
    void setTransform(const Transform& transform);
    // The translation part of the transform (m41, m42, m43).
    Vector3 position() const { return {transform_.m41, transform_.m42, transform_.m43}; }
    void setPosition(const Vector3& position);
    // The scale along the node's own axes: the lengths of the transform's first three rows.
    Vector3 scale() const;
    // Gives the node that scale, keeping its rotation and position (an axis of zero length becomes the unit axis).
    void setScale(const Vector3& scale);
    // This node's transform followed by those of its ancestors: local coordinates to the root's.
    Transform worldTransform() const;

    bool isHidden() const { return isHidden_; }
    void setHidden(bool hidden);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool castsShadow() const { return castsShadow_; }
    void setCastsShadow(bool flag);
    int categoryBitMask() const { return categoryBitMask_; }
    void setCategoryBitMask(int mask);

    GeometryPtr geometry() const;
    void setGeometry(GeometryPtr geometry);
    CameraPtr camera() const;
    void setCamera(CameraPtr camera);
    LightPtr light() const;
    void setLight(LightPtr light);

    // A snapshot of the children, in order.
    std::vector<NodePtr> childNodes() const;
    NodePtr parent() const { return parent_.lock(); }
    // Adds a child at the end (or at index, clamped); a node that has a parent is first removed from it. Adding a
    // node to itself or to one of its descendants does nothing.
    void addChildNode(const NodePtr& child);
    void insertChildNode(const NodePtr& child, std::size_t index);
    void removeFromParentNode();

    // The first node with that name among the descendants (not this node), in search order; with recursively
    // false only among the direct children.
    NodePtr childNode(const std::string& name, bool recursively = true) const;
    // Every descendant (not this node) for which the test holds, in search order.
    std::vector<NodePtr> childNodes(const std::function<bool(const Node&)>& test) const;
    // Visits this node and its descendants in search order; returning false from the visitor stops the walk.
    // Returns false when stopped.
    bool enumerateHierarchy(const std::function<bool(const NodePtr&)>& visit);

    // The box of this node's geometry and of its descendants' (each in its parent's coordinates), in this node's
    // coordinates; none when no node of the subtree has positions.
    std::optional<BoundingBox> boundingBox() const;
    // The sphere around that box (centre of the box, half its diagonal); none like the box.
    std::optional<BoundingSphere> boundingSphere() const;

    // The node's own attributes (everything but its place in a tree); defined below the class.
    static const std::array<Field<Node>, 9> fields;

    // The node alone: same name, transform and other attributes, sharing geometry, camera and light, no children.
    NodePtr copyNode() const;
    // The tree, leaving out every node whose name is in ignoreNodes together with its subtree (nodes without a
    // name are never left out); none when this node itself is left out. recursiveCopy shares the geometries,
    // deepCopy gives every copied node a deep copy of its geometry (own sources, elements and materials).
    NodePtr recursiveCopy(const std::set<std::string>& ignoreNodes = {}) const;
    NodePtr deepCopy(const std::set<std::string>& ignoreNodes = {}) const;

private:
    NodePtr copyTree(const std::set<std::string>& ignoreNodes, bool deep) const;
    bool isAncestorOrSelf(const Node* node) const;

    std::optional<std::string> name_;
    Transform transform_;
    bool isHidden_ = false;
    double opacity_ = 1.0;
    bool castsShadow_ = true;
    int categoryBitMask_ = 1;
    GeometryPtr geometry_;
    CameraPtr camera_;
    LightPtr light_;
    std::vector<NodePtr> children_;
    std::weak_ptr<Node> parent_;
};

inline constexpr std::array<Field<Node>, 9> Node::fields = {{
    detail::memberField<&Node::name_>("name", FieldKind::text),
    detail::memberField<&Node::transform_>("transform", FieldKind::transform),
    detail::memberField<&Node::isHidden_>("isHidden", FieldKind::flag),
    detail::memberField<&Node::opacity_>("opacity", FieldKind::number),
    detail::memberField<&Node::castsShadow_>("castsShadow", FieldKind::flag),
    detail::memberField<&Node::categoryBitMask_>("categoryBitMask", FieldKind::integer, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()),
    detail::memberField<&Node::geometry_>("geometry", FieldKind::reference),
    detail::memberField<&Node::camera_>("camera", FieldKind::reference),
    detail::memberField<&Node::light_>("light", FieldKind::reference),
}};

} // namespace platform::scene
