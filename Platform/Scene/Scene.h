// A scene: the root of a node tree with the background and the lighting environment (image-based lighting)
// the renderer shows it with.
#pragma once

#include <memory>
#include <string>

#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"

namespace platform::scene {

class Scene;
using ScenePtr = std::shared_ptr<Scene>;

class Scene {
public:
    // A scene with an unnamed, empty root node and empty background and lighting environment.
    Scene();
    static ScenePtr make();

    const NodePtr& rootNode() const { return rootNode_; }
    const MaterialPropertyPtr& background() const { return background_; }
    const MaterialPropertyPtr& lightingEnvironment() const { return lightingEnvironment_; }

    // The first node with that name below the root, in search order (the root itself is not considered).
    NodePtr nodeWithName(const std::string& name) const { return rootNode_->childNode(name, true); }

private:
    NodePtr rootNode_;
    MaterialPropertyPtr background_;
    MaterialPropertyPtr lightingEnvironment_;
};

} // namespace platform::scene
