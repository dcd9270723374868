// What the 3D pane and the map collection ask of their owner, the window's workspace.
#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>

#include "Platform/Scene/Node.h"

namespace lumatex {

class SceneViewDelegate {
public:
    using Hint = std::map<std::string, std::any>;
    virtual ~SceneViewDelegate() = default;
    // Rebuild the node's materials from the filters for the change and make them current.
    virtual void configNode(const platform::scene::NodePtr& node, const std::optional<Hint>& hint) = 0;
    // The node's materials changed.
    virtual void updateNode(const platform::scene::NodePtr& node, const Hint& hint) = 0;
};

} // namespace lumatex
