/*
 * Works out the view and projection a scene is seen with, from a camera node or from bounds when
 * there is no camera. makeViewSetup gathers the visible bounds, places the eye, picks the depth
 * range and then builds the projection from all three. Points are row vectors: a child's matrix
 * stands left of its parent's, and the view left of the projection. makeViewSetup holds the
 * transaction lock while its helpers take it again, so that lock has to be one the same thread can
 * nest.
 */
#include "Platform/Render/ViewSetup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"

namespace platform::render::detail {

using scene::BoundingBox;
using scene::Node;
using scene::NodePtr;

namespace {

// Returning at a hidden node drops its whole subtree. The caller must hold the transaction lock,
// as the walk takes none itself.
void addBounds(const Node& node, const Transform& parentWorld, bool presentation, std::optional<BoundingBox>& bounds) {
    if (node.isHidden()) return;
    const Transform world = nodeTransform(node, presentation) * parentWorld;
    if (auto geometry = node.geometry()) {
        if (auto box = geometry->boundingBox()) {
            // Bits 0, 1 and 2 of corner pick max over min for x, y and z: corner 5 is max x, min
            // y, max z. All eight are needed, since under rotation any of them may become an
            // extreme.
            for (int corner = 0; corner < 8; ++corner) {
                const Vector3 p{corner & 1 ? box->max.x : box->min.x, corner & 2 ? box->max.y : box->min.y,
                                corner & 4 ? box->max.z : box->min.z};
                const Vector3 w = world.transformPoint(p);
                if (!bounds) {
                    bounds = BoundingBox{w, w};
                } else {
                    bounds->min = {std::min(bounds->min.x, w.x), std::min(bounds->min.y, w.y),
                                   std::min(bounds->min.z, w.z)};
                    bounds->max = {std::max(bounds->max.x, w.x), std::max(bounds->max.y, w.y),
                                   std::max(bounds->max.z, w.z)};
                }
            }
        }
    }
    for (const auto& child : node.childNodes())
        addBounds(*child, world, presentation, bounds);
}

} // namespace

Transform nodeTransform(const Node& node, bool presentation) {
    return presentation ? scene::ImplicitAnimation::presentationTransform(node) : node.transform();
}

double nodeOpacity(const Node& node, bool presentation) {
    return presentation ? scene::ImplicitAnimation::presentationOpacity(node) : node.opacity();
}

Transform worldTransform(const Node& node, bool presentation) {
    scene::TransactionLock lock;
    Transform world = nodeTransform(node, presentation);
    for (NodePtr p = node.parent(); p; p = p->parent())
        world = world * nodeTransform(*p, presentation);
    return world;
}

std::optional<BoundingBox> visibleWorldBounds(const scene::Scene& scene, bool presentation) {
    scene::TransactionLock lock;
    std::optional<BoundingBox> bounds;
    // The root is walked like any other node: its own transform counts, and hiding it leaves no
    // bounds.
    addBounds(*scene.rootNode(), Transform::identity(), presentation, bounds);
    return bounds;
}

ViewSetup makeViewSetup(const scene::Scene& scene, const NodePtr& pointOfView, double aspect, bool presentation) {
    scene::TransactionLock lock;
    // A zero, negative, infinite or NaN ratio becomes 1, so the division by aspect below stays
    // finite.
    aspect = aspect > 0 && std::isfinite(aspect) ? aspect : 1.0;
    ViewSetup setup;
    const auto bounds = visibleWorldBounds(scene, presentation);
    Vector3 centre{};
    double radius = 1;
    if (bounds) {
        centre = (bounds->min + bounds->max) * 0.5;
        radius = std::max(length(bounds->max - bounds->min) * 0.5, 1e-3);
    }

    scene::CameraPtr camera = pointOfView ? pointOfView->camera() : nullptr;
    Transform cameraWorld;
    if (camera) {
        cameraWorld = worldTransform(*pointOfView, presentation);
    } else {
        // Half of the default 60 degrees is pi / 6, so this must change together with that 60. A 2
        // x 2 x 2 box has radius 1.73 and gets distance 1.73 / 0.5 * 1.1 = 3.81.
        const double distance = radius / std::sin(std::numbers::pi / 6) * 1.1;
        cameraWorld = Transform::translation(centre.x, centre.y, centre.z + distance);
    }
    setup.view = inverse(cameraWorld).value_or(Transform::identity());
    setup.eye = {cameraWorld.m41, cameraWorld.m42, cameraWorld.m43};

    double zNear = camera ? camera->zNear : 0.1;
    double zFar = camera ? camera->zFar : 100;
    if (!camera || camera->automaticallyAdjustsZRange) {
        // The bounds seen from the eye: near where the sphere starts (never at or behind the eye), far where it ends.
        const double distance = length(centre - setup.eye);
        zFar = std::max(distance + radius * 1.05, 1e-2);
        // Needs zFar first: with the eye inside the sphere the difference is negative, and near
        // becomes a ten-thousandth of far.
        zNear = std::max(distance - radius * 1.05, zFar * 1e-4);
    }
    // Also guards ranges set by hand: near 5 with far 1 ends as 5 to 10.
    zNear = std::max(zNear, 1e-6);
    if (zFar <= zNear) zFar = zNear * 2;
    setup.zNear = zNear;
    setup.zFar = zFar;

    if (camera && camera->usesOrthographicProjection) {
        setup.projection = orthographicProjection(std::max(camera->orthographicScale, 1e-9), aspect, zNear, zFar);
    } else {
        double fov = (camera ? camera->fieldOfView : 60.0) * std::numbers::pi / 180;
        fov = std::clamp(fov, 1e-4, std::numbers::pi - 1e-4);
        if (camera && camera->projectionDirection == scene::ProjectionDirection::horizontal) {
            // Turns a horizontal angle into the vertical one: 90 degrees at aspect 2 gives 2 *
            // atan(1 / 2), about 53.
            fov = 2 * std::atan(std::tan(fov / 2) / aspect);
        }
        setup.projection = perspectiveProjection(fov, aspect, zNear, zFar);
    }
    setup.viewProjection = setup.view * setup.projection;
    if (camera) {
        setup.wantsHDR = camera->wantsHDR;
        setup.exposureOffset = camera->exposureOffset;
    }
    return setup;
}

} // namespace platform::render::detail
