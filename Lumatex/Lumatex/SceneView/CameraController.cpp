/*
 * Moves a camera node by reading its transform, changing a copy and writing that back with a
 * single setTransform. Vectors are rows here: rows 0 to 2 are the camera's axes and row 3 is its
 * position. Orbiting and dollying measure from the target and leave it alone, while panning and
 * framing move it, so the next orbit turns about the new point. Orbit and yaw changes both come
 * down to turned.
 */
#include "Lumatex/Lumatex/SceneView/CameraController.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "SurfkitCore/PBRConfiguration/AngleConversions.h"

namespace lumatex {

using platform::scene::Node;
using platform::scene::Transform;
using platform::scene::Vector3;

namespace {

Vector3 add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 mul(const Vector3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vector3& a) {
    return std::sqrt(dot(a, a));
}
// A zero vector comes back unchanged instead of being divided by zero, so callers can test the
// result's length.
Vector3 normalized(const Vector3& a) {
    const double l = length(a);
    return l > 0 ? mul(a, 1 / l) : a;
}

// Rodrigues' rotation of v about the unit axis k.
Vector3 rotate(const Vector3& v, const Vector3& k, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return add(add(mul(v, c), mul(cross(k, v), s)), mul(k, dot(k, v) * (1 - c)));
}

Vector3 row(const Transform& m, int r) {
    return {m.at(r, 0), m.at(r, 1), m.at(r, 2)};
}
void setRow(Transform& m, int r, const Vector3& v) {
    m.at(r, 0) = v.x;
    m.at(r, 1) = v.y;
    m.at(r, 2) = v.z;
}

} // namespace

// The axes turn as plain directions, the position as an offset from the centre, so its distance
// from the centre stays the same.
Transform CameraController::turned(const Transform& m, const Vector3& centre, const Vector3& axis, double angle) {
    const Vector3 k = normalized(axis);
    Transform result = m;
    for (int r = 0; r < 3; ++r)
        setRow(result, r, rotate(row(m, r), k, angle));
    setRow(result, 3, add(centre, rotate(sub(row(m, 3), centre), k, angle)));
    return result;
}

double CameraController::distance(const Vector3& position) const {
    return length(sub(position, target));
}

double CameraController::elevation(const Vector3& position) const {
    const Vector3 offset = sub(position, target);
    const double l = length(offset);
    if (l <= 0) return 0;
    // Rounding can push the quotient just past 1, where asin would give NaN.
    return surfkit::radiansToDegrees(std::asin(std::clamp(offset.y / l, -1.0, 1.0)));
}

void CameraController::rotateBy(Node& pointOfView, double xDegrees, double yDegrees) const {
    Transform m = pointOfView.transform();
    if (xDegrees != 0) m = turned(m, target, {0, 1, 0}, surfkit::degreesToRadians(xDegrees));
    if (yDegrees != 0) {
        const Vector3 offset = sub(row(m, 3), target);
        // A level axis square to the offset, in the order that makes a positive angle raise the
        // camera: offset (0, 0, 1) gives (-1, 0, 0), which turns it toward +y.
        const Vector3 axis = cross(offset, {0, 1, 0});
        // Straight above or below the target, or on it, the cross product vanishes and there is no
        // axis to tilt about.
        if (length(axis) > 1e-12) {
            const double now = elevation(row(m, 3));
            // Already outside the limits (a stored camera may be), the camera may only move back toward them.
            const double low = std::min(minimumVerticalAngle, now), high = std::max(maximumVerticalAngle, now);
            // At 80 degrees a request for 20 more stops at 89, so the turn is 9. At -60, below the
            // limit of -45, low becomes -60: 5 further down does nothing, 5 up gives -55.
            const double wanted = std::clamp(now + yDegrees, low, high);
            m = turned(m, target, axis, surfkit::degreesToRadians(wanted - now));
        }
    }
    if (!(m == pointOfView.transform())) pointOfView.setTransform(m);
}

void CameraController::orbit(Node& pointOfView, double dx, double dy) const {
    // Ten pixels at sensitivity 1 are 5 degrees.
    const double scale = degreesPerPixel * configuration.rotationSensitivity;
    rotateBy(pointOfView, -dx * scale, dy * scale);
}

void CameraController::pan(Node& pointOfView, double dx, double dy) {
    Transform m = pointOfView.transform();
    // The step grows with the distance: 5 units away at sensitivity 0.1, a pixel moves 5 * 0.1 *
    // 0.02 = 0.01. The lower bound keeps panning possible with the camera on its target.
    const double step = std::max(distance(row(m, 3)), minimumDistance) * configuration.panSensitivity * 0.02;
    const Vector3 move = add(mul(normalized(row(m, 0)), -dx * step), mul(normalized(row(m, 1)), dy * step));
    if (length(move) == 0) return;
    setRow(m, 3, add(row(m, 3), move));
    target = add(target, move);
    pointOfView.setTransform(m);
}

void CameraController::dolly(Node& pointOfView, double steps) const {
    Transform m = pointOfView.transform();
    const Vector3 offset = sub(row(m, 3), target);
    const double now = length(offset);
    if (now <= 0 || steps == 0) return;
    // Steps multiply: from distance 10 at sensitivity 0.1, two steps give 10 * 0.9 * 0.9 = 8.1,
    // and two back restore 10.
    const double factor = std::pow(1 - configuration.truckSensitivity, steps);
    const double wanted = std::max(now * factor, minimumDistance);
    setRow(m, 3, add(target, mul(offset, wanted / now)));
    pointOfView.setTransform(m);
}

void CameraController::clearRoll(Node& pointOfView) {
    Transform m = pointOfView.transform();
    const Vector3 x = row(m, 0), y = row(m, 1), z = row(m, 2);
    const Vector3 back = normalized(z);
    // Up crossed with back gives right: for back (0, 0, 1) it is (1, 0, 0).
    const Vector3 right = normalized(cross({0, 1, 0}, back));
    if (length(right) < 0.5) return; // looking straight up or down: no vertical plane to align with
    const Vector3 up = cross(back, right);
    // The new axes have length 1, so each takes its old row's length to keep the node's scale.
    setRow(m, 0, mul(right, length(x)));
    setRow(m, 1, mul(up, length(y)));
    setRow(m, 2, mul(back, length(z)));
    if (!(m == pointOfView.transform())) pointOfView.setTransform(m);
}

double yawOf(const Transform& m) {
    if (m.m31 == 0 && m.m33 == 0) return 0;
    // After a turn by b about y, the z row is (sin b, 0, cos b) times its scale, and the scale
    // cancels out in atan2.
    return std::atan2(m.m31, m.m33);
}

Transform withYaw(const Transform& m, double yaw) {
    const double delta = yaw - yawOf(m);
    // The centre is the transform's own position, so only the orientation changes.
    Transform result = CameraController::turned(m, {m.m41, m.m42, m.m43}, {0, 1, 0}, delta);
    return result;
}

void CameraController::frameNodes(Node& pointOfView, const std::vector<platform::scene::NodePtr>& nodes,
                                  double aspect) {
    const auto camera = pointOfView.camera();
    if (!camera) return;
    // The box round every node's own box, each corner carried into the scene's coordinates.
    std::optional<platform::scene::BoundingBox> bounds;
    for (const auto& node : nodes) {
        const auto box = node ? node->boundingBox() : std::nullopt;
        if (!box) continue;
        const Transform world = node->worldTransform();
        // The three bits choose max or min on x, y and z: corner 5 takes max x, min y, max z. All
        // eight are needed, since a turned box may have any of them outermost.
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 local{corner & 1 ? box->max.x : box->min.x, corner & 2 ? box->max.y : box->min.y,
                                corner & 4 ? box->max.z : box->min.z};
            const Vector3 p = world.transformPoint(local);
            if (!bounds) bounds = platform::scene::BoundingBox{p, p};
            bounds->min = {std::min(bounds->min.x, p.x), std::min(bounds->min.y, p.y), std::min(bounds->min.z, p.z)};
            bounds->max = {std::max(bounds->max.x, p.x), std::max(bounds->max.y, p.y), std::max(bounds->max.z, p.z)};
        }
    }
    if (!bounds) return;
    const Vector3 centre = mul(add(bounds->min, bounds->max), 0.5);
    // Half the box's diagonal, with a floor so that a single point still gets a distance.
    const double radius = std::max(length(sub(bounds->max, bounds->min)) / 2, minimumDistance);
    // The narrower of the two view angles decides how far back the sphere fits.
    double vertical = std::clamp(surfkit::degreesToRadians(double(camera->fieldOfView)), 1e-3, std::numbers::pi - 1e-3);
    if (camera->projectionDirection == platform::scene::ProjectionDirection::horizontal)
        vertical = 2 * std::atan(std::tan(vertical / 2) / aspect);
    const double horizontal = 2 * std::atan(std::tan(vertical / 2) * aspect);
    // The sphere touches the edges of the view where the sine of the half angle is radius over
    // distance: radius 1 at 60 degrees gives 1 / sin 30 = 2.
    const double distance = radius / std::sin(std::min(vertical, horizontal) / 2);
    // The camera looks along its node's -z axis.
    Transform m = pointOfView.transform();
    const Vector3 back = normalized(row(m, 2));
    const Vector3 eye = add(centre, mul(back, distance));
    m.m41 = eye.x;
    m.m42 = eye.y;
    m.m43 = eye.z;
    pointOfView.setTransform(m);
    target = centre;
}

} // namespace lumatex
