#include "SurfkitCore/PBRConfiguration/SceneHelpers.h"

#include "Platform/Scene/Transaction.h"

namespace surfkit {

using platform::scene::Node;
using platform::scene::NodePtr;
using platform::scene::Scene;
using platform::scene::ScenePtr;
using platform::scene::Transaction;

namespace {

NodePtr chooseStartNode(const Scene& source, const std::optional<std::string>& nodeName) {
    NodePtr start = source.nodeWithName(kLumatexRootNodeName);
    if (!start) start = source.rootNode();
    if (nodeName) {
        if (NodePtr named = start->childNode(*nodeName, true)) start = named;
    }
    return start;
}

} // namespace

std::set<std::string> ignoredNodeNames(const std::optional<NodeConfig>& nodeConfig) {
    if (!nodeConfig) return {};
    return {nodeConfig->ignoreNodes.begin(), nodeConfig->ignoreNodes.end()};
}

NodePtr deepCopy(const Node& node, const std::optional<NodeConfig>& nodeConfig) {
    return node.deepCopy(ignoredNodeNames(nodeConfig));
}

NodePtr recursiveCopy(const Node& node, const std::optional<NodeConfig>& nodeConfig) {
    return node.recursiveCopy(ignoredNodeNames(nodeConfig));
}

void sceneCopy(const ScenePtr& destinationScene, const NodePtr& startNode,
               const std::optional<NodeConfig>& nodeConfig) {
    if (!destinationScene || !startNode) return;
    const std::set<std::string> ignoreNodes = ignoredNodeNames(nodeConfig);
    const NodePtr& root = destinationScene->rootNode();
    const NodePtr parent = startNode->parent();
    const bool underPreviewRoot = !parent || parent->name() == kLumatexRootNodeName;
    const std::vector<NodePtr> children = startNode->childNodes();
    if (underPreviewRoot && !children.empty()) {
        for (const NodePtr& child : children) {
            if (NodePtr copy = child->recursiveCopy(ignoreNodes)) root->addChildNode(copy);
        }
    } else if (NodePtr copy = startNode->recursiveCopy(ignoreNodes)) {
        root->addChildNode(copy);
    }
    if (!root->name()) root->setName(kCopyRootNodeName);
}

void sceneCopy(const Scene& source, const ScenePtr& destinationScene, const std::optional<std::string>& nodeName,
               const std::optional<NodeConfig>& nodeConfig) {
    sceneCopy(destinationScene, chooseStartNode(source, nodeName), nodeConfig);
}

ScenePtr sceneCopy(const NodePtr& startNode, const std::optional<NodeConfig>& nodeConfig) {
    ScenePtr scene = Scene::make();
    sceneCopy(scene, startNode, nodeConfig);
    return scene;
}

ScenePtr sceneCopy(const Scene& source, const std::optional<std::string>& nodeName,
                   const std::optional<NodeConfig>& nodeConfig) {
    ScenePtr scene = Scene::make();
    sceneCopy(source, scene, nodeName, nodeConfig);
    return scene;
}

float angleInDegrees(float radians) {
    const float pi = 3.1415925f;
    float degrees = radians * 180.0f / pi;
    if (degrees < 0) degrees += 360.0f;
    return degrees;
}

void blendWithAnimation(const NodePtr& node, double duration, bool show, std::function<void()> completion) {
    if (!node) return;
    if (!show && node->isHidden()) return;
    Transaction::setAnimationDuration(0);
    if (node->isHidden()) {
        node->setOpacity(0);
        node->setHidden(false);
    }
    Transaction::flush();
    Transaction::setAnimationDuration(duration);
    Transaction::begin();
    Transaction::setAnimationDuration(duration);
    node->setOpacity(show ? 1.0 : 0.0);
    Transaction::setCompletionBlock([node, show, completion = std::move(completion)] {
        Transaction::setAnimationDuration(0);
        // Shown again while it faded (its opacity set back): it stays shown.
        if (!show && node->opacity() == 0.0) node->setHidden(true);
        if (completion) completion();
    });
    Transaction::commit();
}

void replace(platform::scene::Geometry& geometry, const platform::scene::MaterialPtr& /*material*/,
             const platform::scene::MaterialPtr& replacement) {
    if (!replacement || !replacement->name()) return;
    platform::scene::TransactionLock lock;
    std::vector<platform::scene::MaterialPtr> materials = geometry.materials();
    bool changed = false;
    for (auto& m : materials) {
        if (m && m->name() == replacement->name()) {
            m = replacement;
            changed = true;
        }
    }
    if (changed) geometry.setMaterials(std::move(materials));
}

} // namespace surfkit
