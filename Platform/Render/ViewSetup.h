// Engine internals of the renderer (namespace detail): the view and projection a scene is seen with from a point of
// view, shared by drawing and hit testing so that a click finds what was drawn under it.
#pragma once

#include "Platform/Render/RenderMath.h"
#include "Platform/Scene/Scene.h"

namespace platform::render::detail {

struct ViewSetup {
    Transform view;       // world to eye (eye looks down -z)
    Transform projection; // eye to clip
    Transform viewProjection;
    Vector3 eye;
    double zNear = 0.1;
    double zFar = 100;
    bool wantsHDR = false;
    double exposureOffset = 0;

    friend bool operator==(const ViewSetup&, const ViewSetup&) = default;
};

// A node's own transform and opacity, and its transform to the root's coordinates: the model values, or the ones
// implicit animations draw now when presentation is set.
Transform nodeTransform(const scene::Node& node, bool presentation);
double nodeOpacity(const scene::Node& node, bool presentation);
Transform worldTransform(const scene::Node& node, bool presentation);

// The point of view's camera, or, when it has none (or there is no point of view), a 60 degree camera on the +z
// side of the scene looking at the middle of its bounds from far enough to see all of them. aspect is width/height.
// Holds the transaction lock while it reads the scene.
ViewSetup makeViewSetup(const scene::Scene& scene, const scene::NodePtr& pointOfView, double aspect,
                        bool presentation = false);

// The world-space box of the visible geometry under the root (hidden subtrees left out), none when there is none.
std::optional<scene::BoundingBox> visibleWorldBounds(const scene::Scene& scene, bool presentation = false);

} // namespace platform::render::detail
