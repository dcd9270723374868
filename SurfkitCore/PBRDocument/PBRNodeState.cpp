#include "SurfkitCore/PBRDocument/PBRNodeState.h"

#include <algorithm>

namespace surfkit {

namespace {

std::vector<std::string>& listOf(NodeConfig& rules, PBRNodeState::ChangeType type) {
    switch (type) {
    case PBRNodeState::ChangeType::keepNode:
        return rules.keepNodes;
    case PBRNodeState::ChangeType::ignoreNode:
        return rules.ignoreNodes;
    case PBRNodeState::ChangeType::isHidden:
        break;
    }
    return rules.hiddenNodes;
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

SceneConfig* selectedRules(Configuration& configuration) {
    const auto index = configuration.selection.sceneIndex;
    auto& scenes = configuration.scenes;
    if (!index || !scenes || *index < 0 || static_cast<std::size_t>(*index) >= scenes->size()) return nullptr;
    return &(*scenes)[static_cast<std::size_t>(*index)];
}

} // namespace

std::vector<PBRNodeState> PBRNodeState::inverse(const std::vector<PBRNodeState>& states) {
    std::vector<PBRNodeState> inverted;
    inverted.reserve(states.size());
    for (const auto& state : states)
        inverted.push_back(state.inverse());
    return inverted;
}

std::optional<std::vector<PBRNodeState>> nodeStates(const NodeConfig& rules, const platform::scene::NodePtr& node) {
    if (!node || !node->name()) return std::nullopt;
    const std::string& name = *node->name();
    using Type = PBRNodeState::ChangeType;
    return std::vector<PBRNodeState>{PBRNodeState(node, Type::ignoreNode, listed(rules.ignoreNodes, name)),
                                     PBRNodeState(node, Type::keepNode, listed(rules.keepNodes, name)),
                                     PBRNodeState(node, Type::isHidden, listed(rules.hiddenNodes, name))};
}

std::vector<PBRNodeState> updateNodeStateChanges(NodeConfig& rules, const std::vector<PBRNodeState>& states) {
    std::vector<PBRNodeState> changed;
    for (const auto& state : states) {
        if (!state.node || !state.node->name()) continue;
        const std::string& name = *state.node->name();
        auto& list = listOf(rules, state.type);
        const auto found = std::find(list.begin(), list.end(), name);
        if (state.flag == (found != list.end())) continue;
        if (state.flag)
            list.push_back(name);
        else
            list.erase(found);
        changed.push_back(state);
    }
    return changed;
}

std::optional<std::vector<PBRNodeState>> nodeStates(const Configuration& configuration,
                                                    const platform::scene::NodePtr& node) {
    if (const SceneConfig* scene = selectedRules(const_cast<Configuration&>(configuration)))
        return nodeStates(scene->nodeConfig, node);
    return std::nullopt;
}

std::vector<PBRNodeState> updateNodeStateChanges(Configuration& configuration,
                                                 const std::vector<PBRNodeState>& states) {
    if (SceneConfig* scene = selectedRules(configuration)) return updateNodeStateChanges(scene->nodeConfig, states);
    return {};
}

} // namespace surfkit
