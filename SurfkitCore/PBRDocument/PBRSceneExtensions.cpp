/*
 * Finds nodes in a scene and supplies it with a default camera. The three model searches share one
 * walk that starts at the internal root when there is one, and differ only in the test they pass
 * to it. Both ways of making a camera, and the depth range set later for a model's size, draw on
 * the same near and far constants. HDR is granted only while the GPU probe agrees, whatever the
 * caller asks for.
 */
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

#include <cmath>
#include <numbers>

#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/SceneHelpers.h"
#include "SurfkitCore/PBRDocument/GPUProbe.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"

namespace surfkit {

namespace scene = platform::scene;
using scene::NodePtr;

namespace {

constexpr double kZNear = 0.005;
constexpr double kZFar = 100;
constexpr double kFocalLength = 28;
constexpr double kLargeModelRadius = 10;
// Applied after the quarter turn, so it stays the camera's final position. Turned as well, it
// would end at (0, 0.5, -2).
constexpr scene::Vector3 kCameraPosition{-2, 0.5, 0};

// The first node below the scene's current root for which the test holds.
NodePtr firstBelowCurrentRoot(const scene::Scene& scene, const std::function<bool(const scene::Node&)>& test) {
    const NodePtr root = currentRootNode(scene);
    NodePtr found;
    root->enumerateHierarchy([&](const NodePtr& node) {
        // The walk also visits the start node, hence the comparison. A match makes the return
        // value false, which ends the walk, so a later node cannot overwrite the first one found.
        // A node that fails the test does not hold back its children.
        if (node != root && test(*node)) found = node;
        return !found;
    });
    return found;
}

bool isGrid(const scene::Node& node) {
    return node.name() == MaterialTree::gridNodeName;
}

} // namespace

NodePtr currentRootNode(const scene::Scene& scene) {
    if (NodePtr root = scene.nodeWithName(kLumatexRootNodeName)) return root;
    return scene.rootNode();
}

NodePtr defaultCameraNode(const scene::Scene& scene) {
    return scene.nodeWithName(defaultCameraNodeName);
}

scene::CameraPtr defaultCamera(const scene::Scene& scene) {
    const NodePtr node = defaultCameraNode(scene);
    return node ? node->camera() : nullptr;
}

NodePtr createDefaultCameraNode(scene::Scene& scene, bool wantsHDRCamera) {
    if (NodePtr existing = defaultCameraNode(scene)) return existing;
    auto camera = std::make_shared<scene::Camera>();
    camera->zNear = kZNear;
    camera->zFar = kZFar;
    setFocalLength(*camera, kFocalLength);
    camera->wantsHDR = wantsHDRCamera && hasMetalDevice();
    NodePtr node = scene::Node::make(std::string(defaultCameraNodeName));
    node->setCamera(camera);
    // Turned a quarter about y, it looks along +x at the model from the side.
    node->setTransform(scene::Transform::rotation(-std::numbers::pi / 2, 0, 1, 0) *
                       scene::Transform::translation(kCameraPosition.x, kCameraPosition.y, kCameraPosition.z));
    // Added below the true root, not below currentRootNode. In live view the camera therefore
    // stays beside the model's subtree, and the searches never reach it.
    scene.rootNode()->addChildNode(node);
    return node;
}

void adjustCamera(const scene::Scene& scene, const NodePtr& node) {
    const scene::CameraPtr camera = defaultCamera(scene);
    if (!camera || !node) return;
    const auto sphere = node->boundingSphere();
    scene::TransactionLock lock;
    // A node without a bounding sphere, or with a radius of exactly 10, counts as small and gets
    // the fixed planes.
    if (sphere && sphere->radius > kLargeModelRadius) {
        camera->automaticallyAdjustsZRange = true;
    } else {
        camera->zNear = kZNear;
        camera->zFar = kZFar;
    }
}

NodePtr firstVisibleNode(const scene::Scene& scene) {
    return firstBelowCurrentRoot(scene, [](const scene::Node& node) {
        return node.name() && !node.camera() && !isGrid(node) && !node.isHidden();
    });
}

NodePtr firstGeometryNode(const scene::Scene& scene) {
    return firstBelowCurrentRoot(
        scene, [](const scene::Node& node) { return !node.camera() && !isGrid(node) && node.geometry(); });
}

NodePtr firstMaterialNode(const scene::Scene& scene) {
    return firstBelowCurrentRoot(scene, [](const scene::Node& node) {
        return !node.camera() && !node.isHidden() && !isGrid(node) && node.geometry() &&
               !node.geometry()->materials().empty();
    });
}

bool hasMetalDevice() {
    return GPUProbe::isAvailable();
}

// Unlike createDefaultCameraNode, this adds nothing to a scene and leaves the focal length and
// field of view at the camera's own initial values.
scene::CameraPtr PBRCamera(bool wantsHDRCamera) {
    auto camera = std::make_shared<scene::Camera>();
    camera->zNear = kZNear;
    camera->zFar = kZFar;
    camera->automaticallyAdjustsZRange = true;
    camera->wantsHDR = wantsHDRCamera && hasMetalDevice();
    return camera;
}

void setFocalLength(scene::Camera& camera, double millimetres) {
    camera.focalLength = millimetres;
    // Twice the angle whose tangent is half the sensor height over the focal length, in degrees. A
    // sensor height of 24 with 28 mm gives 2 * atan(12 / 28), about 46.4. The sensor height must
    // be set before this call, since a later change does not update the angle.
    camera.fieldOfView = 2 * std::atan(camera.sensorHeight / 2 / millimetres) * 180 / std::numbers::pi;
}

bool needTessellation(const scene::Node& node) {
    const scene::GeometryPtr geometry = node.geometry();
    if (!geometry) return false;
    for (const scene::MaterialPtr& material : geometry->materials())
        if (material && liveProperty::hasImageContentsFor(material->displacement()->contents())) return true;
    return false;
}

void animate(double duration, const std::function<void()>& animations, std::function<void()> completion) {
    // Declared first and so released last, after the commit. Duration and completion are set
    // inside the new transaction and before the changes run, so they belong to it and not to an
    // enclosing one.
    scene::TransactionLock lock;
    scene::Transaction::begin();
    scene::Transaction::setAnimationDuration(duration);
    scene::Transaction::setCompletionBlock(std::move(completion));
    if (animations) animations();
    scene::Transaction::commit();
}

} // namespace surfkit
