// Finding what lies under a point of the view, on the CPU: the ray through the point from the point of view, against
// the base meshes (no displacement) of the visible nodes.
#pragma once

#include <vector>

#include "Platform/Scene/Scene.h"

namespace platform::render {

struct HitResult {
    scene::NodePtr node;
    scene::Vector3 worldCoordinates;
    scene::Vector3 localCoordinates;
    double distance = 0;   // along the ray from the near plane, in world units
    int geometryIndex = 0; // the element hit
    int faceIndex = 0;     // the triangle within it
};

// The closest hit only (an empty list when nothing is hit). point is in view pixels with the origin at the bottom
// left (y up), as the view's owner measures it; viewWidth and viewHeight are the view's size in the same units.
// Hidden nodes and their subtrees are ignored, lines and points are never hit, and back faces are skipped unless
// the material is double-sided (a material that culls front faces is hit on its back faces only).
// With presentation set, nodes are where implicit animations draw them now.
std::vector<HitResult> hitTest(const scene::Scene& scene, const scene::NodePtr& pointOfView, double x, double y,
                               double viewWidth, double viewHeight, bool presentation = false);

} // namespace platform::render
