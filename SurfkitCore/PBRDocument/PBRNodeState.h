// One rule of a user scene's node rules for one node, as an on/off state: whether the node's name is in the list of
// nodes to keep, to ignore or to hide for export. The project outline reads a node's three states and hands back
// the ones the user flipped.
#pragma once

#include <optional>
#include <vector>

#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"

namespace surfkit {

struct PBRNodeState {
    // Which list of NodeConfig: keepNodes, ignoreNodes or hiddenNodes.
    enum class ChangeType { keepNode, ignoreNode, isHidden };

    // Only the node's name matters.
    platform::scene::NodePtr node;
    ChangeType type = ChangeType::keepNode;
    // Whether the name is (to be) in the list.
    bool flag = false;

    PBRNodeState(platform::scene::NodePtr node, ChangeType type, bool flag)
        : node(std::move(node)), type(type), flag(flag) {}

    PBRNodeState inverse() const { return PBRNodeState(node, type, !flag); }
    static std::vector<PBRNodeState> inverse(const std::vector<PBRNodeState>& states);
    bool isOn(ChangeType ofType) const { return type == ofType && flag; }
};

// The node's three states, ignoreNode, keepNode, isHidden, in that order (names compared exactly); none for a node
// without a name.
std::optional<std::vector<PBRNodeState>> nodeStates(const NodeConfig& rules, const platform::scene::NodePtr& node);
// Applies each state in order: on appends a name that is not listed, off removes its first occurrence; a node
// without a name is skipped. Gives the states that changed a list.
std::vector<PBRNodeState> updateNodeStateChanges(NodeConfig& rules, const std::vector<PBRNodeState>& states);

// The same on the selected scene's rules: none, and no change, without a scene index, a scene list or a scene at
// that index.
std::optional<std::vector<PBRNodeState>> nodeStates(const Configuration& configuration,
                                                    const platform::scene::NodePtr& node);
std::vector<PBRNodeState> updateNodeStateChanges(Configuration& configuration, const std::vector<PBRNodeState>& states);

} // namespace surfkit
