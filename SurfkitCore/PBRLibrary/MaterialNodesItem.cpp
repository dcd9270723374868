#include "SurfkitCore/PBRLibrary/MaterialNodesItem.h"

#include <algorithm>

#include "Platform/Foundation/UUID.h"

namespace surfkit {

namespace {

constexpr const char* unnamedMaterialPath = "Material";
constexpr const char* unnamedNodePrefix = "<untitled_node>@";

std::string debugText(const std::optional<std::string>& name) {
    return name ? "\"" + *name + "\"" : "nil";
}

} // namespace

bool isLikeNamed(const platform::scene::Material& first, const platform::scene::Material& second) {
    return first.name() == second.name();
}

MaterialNodesItem::MaterialNodesItem(MaterialPtr material, std::vector<NodePtr> nodes)
    : material_(std::move(material)), nodes_(std::move(nodes)), identifier_(platform::foundation::UUID().uuidString()) {
}

std::string MaterialNodesItem::path() const {
    return material_ && material_->name() ? *material_->name() : std::string(unnamedMaterialPath);
}

std::string MaterialNodesItem::pathForNode(const NodePtr& node) const {
    if (node && node->name()) return *node->name();
    return unnamedNodePrefix + path();
}

bool MaterialNodesItem::containsNode(const NodePtr& node) const {
    return std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

void MaterialNodesItem::addNode(const NodePtr& node) {
    if (containsNode(node)) return;
    nodes_.push_back(node);
    isDirty_ = true;
}

bool MaterialNodesItem::nodesShareMaterial() const {
    if (!material_) return true;
    for (const auto& node : nodes_) {
        auto geometry = node ? node->geometry() : nullptr;
        if (!geometry) continue;
        for (const auto& other : geometry->materials())
            if (other && other != material_ && isLikeNamed(*other, *material_)) return false;
    }
    return true;
}

void MaterialNodesItem::checkForSharedMaterials() {
    if (!isDirty_) return;
    useSameMaterial_ = nodesShareMaterial();
    isDirty_ = false;
}

std::vector<MaterialNodesItem::MaterialPtr> MaterialNodesItem::materials(const NodePtr& node) const {
    if (useSameMaterial_) return containsNode(node) ? std::vector<MaterialPtr>{material_} : std::vector<MaterialPtr>{};
    std::vector<MaterialPtr> result;
    auto geometry = node ? node->geometry() : nullptr;
    if (!geometry) return result;
    for (const auto& own : geometry->materials()) {
        if (!own) continue;
        for (const auto& listed : nodes_) {
            auto listedGeometry = listed ? listed->geometry() : nullptr;
            if (!listedGeometry) continue;
            for (const auto& other : listedGeometry->materials())
                if (other && other != own && isLikeNamed(*other, *own)) result.push_back(other);
        }
    }
    return result;
}

std::vector<MaterialNodesItem::MaterialPtr> MaterialNodesItem::allMaterials(const MaterialPtr& like) const {
    if (useSameMaterial_) return {like};
    std::vector<MaterialPtr> result;
    if (!like) return result;
    for (const auto& node : nodes_) {
        auto geometry = node ? node->geometry() : nullptr;
        if (!geometry) continue;
        for (const auto& other : geometry->materials())
            if (other && isLikeNamed(*other, *like)) result.push_back(other);
    }
    return result;
}

std::string MaterialNodesItem::description() const {
    std::string text = "material: " + debugText(material_ ? material_->name() : std::nullopt) + " nodes: [";
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (i > 0) text += ", ";
        text += debugText(nodes_[i] ? nodes_[i]->name() : std::nullopt);
    }
    text += "] sharedMaterials: ";
    text += useSameMaterial_ ? "true" : "false";
    text += " filtered: ";
    text += nodesFiltered_ ? "true" : "false";
    return text;
}

} // namespace surfkit
