// Scene-graph helpers of the core: copying the content of a scene into another for export and preview, fading
// a node in or out, replacing like-named materials of a geometry, angle conversion, and the stored text form of
// transforms (re-exported from the scene layer, where the transform type lives).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Scene.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"

namespace surfkit {

using platform::scene::TransformIdentityString;
using platform::scene::transformMatrix;
using platform::scene::transformString;

// The name of the node under which the preview scene keeps its content.
inline constexpr const char* kLumatexRootNodeName = "LumatexRoot";
// The name of the root node of copied and exported node trees.
inline constexpr const char* kCopyRootNodeName = "root";

// The names a scene's node rules leave out of copies (its ignoreNodes); none given leaves out nothing.
std::set<std::string> ignoredNodeNames(const std::optional<NodeConfig>& nodeConfig);

// The node tree with deep-copied geometries (own sources, elements and materials), leaving out every node named
// in the rules' ignoreNodes with its subtree; none when the node itself is left out. Exports copy nodes with it.
platform::scene::NodePtr deepCopy(const platform::scene::Node& node, const std::optional<NodeConfig>& nodeConfig);
// The same, with the copies sharing the geometries of the copied nodes.
platform::scene::NodePtr recursiveCopy(const platform::scene::Node& node, const std::optional<NodeConfig>& nodeConfig);

// Copies the content below a start node into a destination scene, leaving out ignored nodes (with their
// subtrees); copied nodes share their geometries. When the start node has a parent that is not "LumatexRoot",
// the start node itself is copied; otherwise (no parent, or under "LumatexRoot") its children are, each one under
// the destination's root, and the start node itself only when it has no children. Afterwards an unnamed
// destination root is named "root".
void sceneCopy(const platform::scene::ScenePtr& destinationScene, const platform::scene::NodePtr& startNode,
               const std::optional<NodeConfig>& nodeConfig = std::nullopt);
// The same from a start node chosen in the source scene: its "LumatexRoot" node (else its root), or the first
// descendant of that node named nodeName when there is one.
void sceneCopy(const platform::scene::Scene& source, const platform::scene::ScenePtr& destinationScene,
               const std::optional<std::string>& nodeName, const std::optional<NodeConfig>& nodeConfig = std::nullopt);
// The same into a new scene, which is returned.
platform::scene::ScenePtr sceneCopy(const platform::scene::NodePtr& startNode,
                                    const std::optional<NodeConfig>& nodeConfig = std::nullopt);
platform::scene::ScenePtr sceneCopy(const platform::scene::Scene& source, const std::optional<std::string>& nodeName,
                                    const std::optional<NodeConfig>& nodeConfig = std::nullopt);

// Radians to degrees in single precision (with pi as 3.1415925f); a negative result has 360 added once.
float angleInDegrees(float radians);

// Fades a node to opacity 1 (show) or 0 (hide) over duration seconds; a hidden node being shown starts from
// opacity 0, a node being hidden is hidden at the end (unless its opacity was set again meanwhile) and then
// completion runs. Hiding a hidden node does nothing (completion is not called).
void blendWithAnimation(const platform::scene::NodePtr& node, double duration, bool show,
                        std::function<void()> completion = {});

// Puts replacement in place of every material of the geometry whose name equals the replacement's name (the
// material to replace is found by that name); does nothing when the replacement has no name.
void replace(platform::scene::Geometry& geometry, const platform::scene::MaterialPtr& material,
             const platform::scene::MaterialPtr& replacement);

// The core's own diagnostic output: discarded.
template <typename... Items> void print(const Items&...) {}
template <typename... Items> void debugPrint(const Items&...) {}

} // namespace surfkit
