// The preview's helpers usable on every scene of the system: where a scene's model starts, the node searches the
// views and the selection use, the default camera and how it follows a model's size, whether a node needs
// tessellation, and the animated transaction shortcuts. Every search walks below the start node in the one search
// order of the scene graph (depth first, pre-order, children in order), the start node itself not tested, and the
// first match wins.
#pragma once

#include <functional>

#include "Platform/Scene/Camera.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Scene.h"

namespace surfkit {

// The node that carries a default camera.
inline constexpr const char* defaultCameraNodeName = "LumatexCameraNode";

// The scene's node "LumatexRoot", else its root node.
platform::scene::NodePtr currentRootNode(const platform::scene::Scene& scene);
// The first node named "LumatexCameraNode", whether or not it holds a camera, and its camera.
platform::scene::NodePtr defaultCameraNode(const platform::scene::Scene& scene);
platform::scene::CameraPtr defaultCamera(const platform::scene::Scene& scene);
// The default camera node when there is one; else a new camera (near 0.005, far 100, 28 mm, HDR as asked when a GPU
// renders) on a node "LumatexCameraNode" at (-2, 0.5, 0) looking along +x, added below the root node.
platform::scene::NodePtr createDefaultCameraNode(platform::scene::Scene& scene, bool wantsHDRCamera);
// A large model (bounding-sphere radius above 10) lets the default camera adjust its depth range itself; any other
// gets the default near and far planes. Nothing without a default camera.
void adjustCamera(const platform::scene::Scene& scene, const platform::scene::NodePtr& node);

// Searches below currentRootNode. firstVisibleNode: the first named node that holds no camera, is not the grid and
// is not hidden. firstGeometryNode: the first node with geometry that holds no camera and is not the grid, unnamed
// and hidden ones included. firstMaterialNode: the first visible node whose geometry has a material, no camera and
// not the grid.
platform::scene::NodePtr firstVisibleNode(const platform::scene::Scene& scene);
platform::scene::NodePtr firstGeometryNode(const platform::scene::Scene& scene);
platform::scene::NodePtr firstMaterialNode(const platform::scene::Scene& scene);

// Whether the program renders with a GPU now (GPUProbe), asked on every call.
bool hasMetalDevice();
// A new camera: near 0.005, far 100, depth range adjusted automatically, HDR as asked when a GPU renders.
platform::scene::CameraPtr PBRCamera(bool wantsHDRCamera);
// Sets a camera's focal length and, with it, its vertical field of view over the sensor height, which is what the
// renderer projects with.
void setFocalLength(platform::scene::Camera& camera, double millimetres);

// Whether any material of the node's geometry has displacement contents that are an image; false without geometry.
bool needTessellation(const platform::scene::Node& node);

// Under the transaction lock, runs the changes in a transaction of the duration; its completion (none when not
// given) runs when the animations it started end.
void animate(double duration, const std::function<void()>& animations, std::function<void()> completion = {});

} // namespace surfkit
