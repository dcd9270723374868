#include "Platform/Scene/Node.h"

#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform::scene {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

void include(BoundingBox& box, bool& any, const Vector3& p) {
    if (!any) {
        box = {p, p};
        any = true;
        return;
    }
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

} // namespace

NodePtr Node::make(std::optional<std::string> name) {
    NodePtr node = std::make_shared<Node>();
    node->name_ = std::move(name);
    return node;
}

NodePtr Node::make(GeometryPtr geometry, std::optional<std::string> name) {
    NodePtr node = make(std::move(name));
    node->geometry_ = std::move(geometry);
    return node;
}

void Node::setName(std::optional<std::string> name) {
    ChangeGuard guard;
    name_ = std::move(name);
}

void Node::setTransform(const Transform& transform) {
    ChangeGuard guard;
    // Only nodes already in a tree animate: a tree being built shows its final state.
    if (parent_.lock()) ImplicitAnimation::transformWillChange(*this, transform_, transform);
    transform_ = transform;
}

void Node::setPosition(const Vector3& position) {
    ChangeGuard guard;
    if (parent_.lock()) {
        Transform moved = transform_;
        moved.m41 = position.x;
        moved.m42 = position.y;
        moved.m43 = position.z;
        ImplicitAnimation::transformWillChange(*this, transform_, moved);
    }
    transform_.m41 = position.x;
    transform_.m42 = position.y;
    transform_.m43 = position.z;
}

Vector3 Node::scale() const {
    Guard guard(Transaction::mutex());
    const auto length = [&](int row) {
        return std::hypot(transform_.at(row, 0), transform_.at(row, 1), transform_.at(row, 2));
    };
    return {length(0), length(1), length(2)};
}

void Node::setScale(const Vector3& scale) {
    ChangeGuard guard;
    Transform scaled = transform_;
    const double factors[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row) {
        const double length = std::hypot(scaled.at(row, 0), scaled.at(row, 1), scaled.at(row, 2));
        for (int column = 0; column < 3; ++column) {
            const double unit = length > 0 ? scaled.at(row, column) / length : (row == column ? 1.0 : 0.0);
            scaled.at(row, column) = unit * factors[row];
        }
    }
    setTransform(scaled);
}

Transform Node::worldTransform() const {
    Guard guard(Transaction::mutex());
    Transform world = transform_;
    for (NodePtr p = parent_.lock(); p; p = p->parent_.lock())
        world = world * p->transform_;
    return world;
}

void Node::setHidden(bool hidden) {
    ChangeGuard guard;
    isHidden_ = hidden;
}

void Node::setOpacity(double opacity) {
    ChangeGuard guard;
    if (parent_.lock()) ImplicitAnimation::opacityWillChange(*this, opacity_, opacity);
    opacity_ = opacity;
}

void Node::setCastsShadow(bool flag) {
    ChangeGuard guard;
    castsShadow_ = flag;
}

void Node::setCategoryBitMask(int mask) {
    ChangeGuard guard;
    categoryBitMask_ = mask;
}

GeometryPtr Node::geometry() const {
    Guard guard(Transaction::mutex());
    return geometry_;
}

void Node::setGeometry(GeometryPtr geometry) {
    ChangeGuard guard;
    geometry_ = std::move(geometry);
}

CameraPtr Node::camera() const {
    Guard guard(Transaction::mutex());
    return camera_;
}

void Node::setCamera(CameraPtr camera) {
    ChangeGuard guard;
    camera_ = std::move(camera);
}

LightPtr Node::light() const {
    Guard guard(Transaction::mutex());
    return light_;
}

void Node::setLight(LightPtr light) {
    ChangeGuard guard;
    light_ = std::move(light);
}

std::vector<NodePtr> Node::childNodes() const {
    Guard guard(Transaction::mutex());
    return children_;
}

bool Node::isAncestorOrSelf(const Node* node) const {
    for (const Node* n = node; n; n = n->parent_.lock().get()) {
        if (n == this) return true;
    }
    return false;
}

void Node::addChildNode(const NodePtr& child) {
    insertChildNode(child, static_cast<std::size_t>(-1));
}

void Node::insertChildNode(const NodePtr& child, std::size_t index) {
    ChangeGuard guard;
    if (!child || child->isAncestorOrSelf(this)) return;
    // Keep the child alive while it moves between parents.
    const NodePtr keep = child;
    child->removeFromParentNode();
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), child);
    child->parent_ = weak_from_this();
}

void Node::removeFromParentNode() {
    ChangeGuard guard;
    const NodePtr p = parent_.lock();
    parent_.reset();
    if (!p) return;
    auto& siblings = p->children_;
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(), [this](const NodePtr& n) { return n.get() == this; }),
        siblings.end());
}

NodePtr Node::childNode(const std::string& name, bool recursively) const {
    Guard guard(Transaction::mutex());
    for (const NodePtr& child : children_) {
        if (child->name_ == name) return child;
        if (recursively) {
            if (NodePtr found = child->childNode(name, true)) return found;
        }
    }
    return nullptr;
}

std::vector<NodePtr> Node::childNodes(const std::function<bool(const Node&)>& test) const {
    std::vector<NodePtr> found;
    for (const NodePtr& child : childNodes()) {
        child->enumerateHierarchy([&](const NodePtr& n) {
            if (test(*n)) found.push_back(n);
            return true;
        });
    }
    return found;
}

bool Node::enumerateHierarchy(const std::function<bool(const NodePtr&)>& visit) {
    // The visitor runs without the lock; each level's children are taken as a snapshot, so a visitor may change
    // the children it is shown.
    if (!visit(shared_from_this())) return false;
    for (const NodePtr& child : childNodes()) {
        if (!child->enumerateHierarchy(visit)) return false;
    }
    return true;
}

std::optional<BoundingBox> Node::boundingBox() const {
    Guard guard(Transaction::mutex());
    BoundingBox box;
    bool any = false;
    if (geometry_) {
        if (const auto own = geometry_->boundingBox()) {
            include(box, any, own->min);
            include(box, any, own->max);
        }
    }
    for (const NodePtr& child : children_) {
        const auto childBox = child->boundingBox();
        if (!childBox) continue;
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p{corner & 1 ? childBox->max.x : childBox->min.x,
                            corner & 2 ? childBox->max.y : childBox->min.y,
                            corner & 4 ? childBox->max.z : childBox->min.z};
            include(box, any, child->transform_.transformPoint(p));
        }
    }
    if (!any) return std::nullopt;
    return box;
}

std::optional<BoundingSphere> Node::boundingSphere() const {
    const auto box = boundingBox();
    if (!box) return std::nullopt;
    const Vector3 c{(box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2, (box->min.z + box->max.z) / 2};
    const double dx = box->max.x - c.x, dy = box->max.y - c.y, dz = box->max.z - c.z;
    return BoundingSphere{c, std::sqrt(dx * dx + dy * dy + dz * dz)};
}

NodePtr Node::copyNode() const {
    Guard guard(Transaction::mutex());
    const Transaction::MakingNewObject making;
    NodePtr copy = make();
    for (const Field<Node>& field : fields)
        field.copy(*this, *copy);
    return copy;
}

NodePtr Node::copyTree(const std::set<std::string>& ignoreNodes, bool deep) const {
    if (name_ && ignoreNodes.count(*name_) > 0) return nullptr;
    NodePtr copy = copyNode();
    if (deep) copy->geometry_ = geometry_ ? geometry_->deepCopy() : nullptr;
    for (const NodePtr& child : children_) {
        if (NodePtr childCopy = child->copyTree(ignoreNodes, deep)) {
            childCopy->parent_ = copy;
            copy->children_.push_back(std::move(childCopy));
        }
    }
    return copy;
}

NodePtr Node::recursiveCopy(const std::set<std::string>& ignoreNodes) const {
    Guard guard(Transaction::mutex());
    const Transaction::MakingNewObject making;
    return copyTree(ignoreNodes, false);
}

NodePtr Node::deepCopy(const std::set<std::string>& ignoreNodes) const {
    Guard guard(Transaction::mutex());
    const Transaction::MakingNewObject making;
    return copyTree(ignoreNodes, true);
}

} // namespace platform::scene
