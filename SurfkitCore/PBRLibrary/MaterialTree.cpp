#include "SurfkitCore/PBRLibrary/MaterialTree.h"

#include <algorithm>
#include <utility>

#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"

namespace surfkit {

namespace scene = platform::scene;

namespace {

// Commits on every path out of a material change.
class TransactionScope {
public:
    TransactionScope() { scene::Transaction::begin(); }
    ~TransactionScope() { scene::Transaction::commit(); }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
};

} // namespace

MaterialTree::MaterialTree(const NodePtr& node) {
    if (node) {
        // The walk covers the node itself first, then its descendants in search order.
        node->enumerateHierarchy([this](const NodePtr& visited) {
            visit(visited);
            return true;
        });
    }
    checkSharedMaterials();
}

MaterialTree::~MaterialTree() {
    clearCache();
    childNodes_.clear();
}

void MaterialTree::visit(const NodePtr& node) {
    if (node->name() && *node->name() == gridNodeName) return;
    auto geometry = node->geometry();
    if (!geometry) return;
    for (const auto& material : geometry->materials()) {
        if (!material) continue;
        if (material->name()) {
            auto item = childFor(*material->name());
            if (item && item->containsNode(node)) continue;
        }
        addMaterial(material, node);
    }
}

void MaterialTree::addMaterial(const MaterialPtr& material, const NodePtr& node) {
    if (!material->name()) {
        material->setName(untitledMaterialPrefix + std::to_string(unnamedCounter_) + untitledMaterialSuffix);
        ++unnamedCounter_;
    }
    const std::string& key = *material->name();
    if (auto it = childNodes_.find(key); it != childNodes_.end())
        it->second->addNode(node);
    else
        childNodes_.emplace(key, std::make_shared<MaterialNodesItem>(material, std::vector<NodePtr>{node}));
    state_ = TreeState::dirty;
}

void MaterialTree::checkSharedMaterials() {
    for (auto& [name, item] : childNodes_)
        item->checkForSharedMaterials();
}

std::vector<std::string> MaterialTree::materialNames() const {
    std::vector<std::string> names;
    names.reserve(childNodes_.size());
    for (const auto& [name, item] : childNodes_)
        names.push_back(name);
    return names;
}

void MaterialTree::clearCache() {
    auto& cache = MaterialCache::shared();
    for (const auto& [name, item] : childNodes_) {
        if (item->useSameMaterial()) {
            if (item->material()) cache.remove(item->material());
            continue;
        }
        for (const auto& node : item->nodes()) {
            auto geometry = node ? node->geometry() : nullptr;
            if (!geometry) continue;
            for (const auto& material : geometry->materials())
                if (material) cache.remove(material);
        }
    }
}

MaterialNodesItemPtr MaterialTree::childFor(const MaterialPtr& material) const {
    if (!material || !material->name()) return nullptr;
    return childFor(*material->name());
}

MaterialNodesItemPtr MaterialTree::childFor(const std::string& name) const {
    auto it = childNodes_.find(name);
    return it == childNodes_.end() ? nullptr : it->second;
}

std::vector<MaterialTree::MaterialPtr> MaterialTree::materials(const NodePtr& node) const {
    std::vector<MaterialPtr> result;
    for (const auto& [name, item] : childNodes_) {
        auto found = item->materials(node);
        result.insert(result.end(), found.begin(), found.end());
    }
    return result;
}

std::vector<MaterialTree::MaterialPtr> MaterialTree::materials(const std::vector<std::string>& names) const {
    std::vector<MaterialPtr> result;
    for (const auto& [name, item] : childNodes_)
        if (std::find(names.begin(), names.end(), name) != names.end()) result.push_back(item->material());
    return result;
}

bool MaterialTree::contains(const MaterialPtr& material, const NodePtr& node) const {
    auto item = childFor(material);
    return item && item->containsNode(node);
}

void MaterialTree::syncValue(const std::string& value, const std::string& forKeyPath, const MaterialPtr& material,
                             PBRImageProvider* imageProvider) {
    TransactionScope transaction;
    auto item = childFor(material);
    if (!item) return;
    for (const auto& like : item->allMaterials(material))
        if (like) liveMaterial::sync(*like, value, forKeyPath, imageProvider);
}

void MaterialTree::syncContents(const scene::Value& contents, const std::string& forKeyPath,
                                const MaterialPtr& material) {
    TransactionScope transaction;
    auto item = childFor(material);
    if (!item) return;
    for (const auto& like : item->allMaterials(material)) {
        if (!like) continue;
        if (auto property = liveMaterial::materialProperty(*like, forKeyPath)) property->setContents(contents);
    }
}

std::vector<MaterialTree::UpdateTarget> MaterialTree::updateTargets(const MaterialPtr& material,
                                                                    const NodePtr& node) const {
    std::vector<MaterialPtr> candidates{material};
    std::vector<NodePtr> targetNodes;
    if (auto item = node ? childFor(material) : nullptr) {
        if (auto found = materials(node); !found.empty()) candidates = std::move(found);
        const auto& nodes = item->nodes();
        if (item->useSameMaterial()) {
            auto visible = std::find_if(nodes.begin(), nodes.end(),
                                        [](const NodePtr& listed) { return listed && !listed->isHidden(); });
            if (visible != nodes.end())
                targetNodes.push_back(*visible);
            else
                targetNodes = nodes;
        } else {
            targetNodes = nodes;
        }
    }

    std::vector<UpdateTarget> targets;
    if (!targetNodes.empty()) {
        for (const auto& target : targetNodes) {
            auto geometry = target ? target->geometry() : nullptr;
            if (!geometry) continue;
            for (const auto& like : geometry->materials())
                if (like && material && isLikeNamed(*like, *material)) targets.push_back({like, target});
        }
    } else {
        for (const auto& candidate : candidates)
            if (candidate) targets.push_back({candidate, node});
    }
    return targets;
}

std::string MaterialTree::description() const {
    std::string names = "[";
    std::string items = "[";
    bool first = true;
    for (const auto& [name, item] : childNodes_) {
        if (!first) {
            names += ", ";
            items += ", ";
        }
        first = false;
        names += "\"" + name + "\"";
        items += "\"" + name + "\": " + item->description();
    }
    if (childNodes_.empty()) items += ":";
    return std::to_string(childNodes_.size()) + " materials: " + names + "] " + items + "]";
}

} // namespace surfkit
