#include "Platform/Scene/Scene.h"

namespace platform::scene {

Scene::Scene()
    : rootNode_(Node::make()), background_(std::make_shared<MaterialProperty>()),
      lightingEnvironment_(std::make_shared<MaterialProperty>()) {}

ScenePtr Scene::make() {
    return std::make_shared<Scene>();
}

} // namespace platform::scene
