// The 3D view's camera control, as plain maths on the point-of-view node: a turntable orbit round a target (the
// elevation kept between a lower and an upper angle, the distance to the target kept, no roll), panning in the
// view plane, dollying toward the target, turning about the vertical axis through the target, and roll removal.
// The node's transform is taken in its parent's coordinates (the point of view hangs below the scene's root).
// Main thread; changes go through the node's setters, so a surrounding transaction animates them.
#pragma once

#include <vector>

#include "Platform/Scene/Node.h"
#include "Platform/Scene/Transform.h"

namespace lumatex {

struct CameraControlConfiguration {
    double rotationSensitivity = 1.0;
    double panSensitivity = 0.1;
    double truckSensitivity = 0.1;
    double flyModeVelocity = 10.0; // kept for the fly mode, which the view does not offer
    friend bool operator==(const CameraControlConfiguration&, const CameraControlConfiguration&) = default;
};

class CameraController {
public:
    using Vector3 = platform::scene::Vector3;
    using Transform = platform::scene::Transform;

    // Degrees of orbit per pixel of drag at rotation sensitivity 1.
    static constexpr double degreesPerPixel = 0.5;
    // The closest a dolly brings the camera to its target.
    static constexpr double minimumDistance = 0.01;

    Vector3 target;
    double minimumVerticalAngle = -45; // degrees below the target's horizon
    double maximumVerticalAngle = 89;  // degrees above it
    CameraControlConfiguration configuration;

    // A drag of dx, dy view pixels (y down): right turns the camera left round the target, down raises it.
    void orbit(platform::scene::Node& pointOfView, double dx, double dy) const;
    // A drag of dx, dy view pixels (y down) moves camera and target together, so the scene follows the pointer.
    void pan(platform::scene::Node& pointOfView, double dx, double dy);
    // Steps toward the target (negative: away), each step a tenth of the distance at truck sensitivity 0.1.
    void dolly(platform::scene::Node& pointOfView, double steps) const;
    // Turns the camera about the vertical axis through the target by xDegrees (the sense of a positive yaw);
    // yDegrees raises it, within the elevation limits.
    void rotateBy(platform::scene::Node& pointOfView, double xDegrees, double yDegrees) const;
    // Turns the camera about its view direction so that its up axis lies in the vertical plane again.
    static void clearRoll(platform::scene::Node& pointOfView);
    // Moves the camera along its view direction until the bounding sphere of the nodes (in the scene's coordinates)
    // just fits its field of view at the aspect ratio (width over height), and aims the target at the sphere's
    // centre; the view direction stays. Nothing for nodes without bounds or a point of view without a camera.
    void frameNodes(platform::scene::Node& pointOfView, const std::vector<platform::scene::NodePtr>& nodes,
                    double aspect = 1);

    // The elevation of a position above the target, in degrees.
    double elevation(const Vector3& position) const;
    double distance(const Vector3& position) const;

    // The transform turned by angle radians about the axis through centre (the axis normalised; rows turned,
    // translation turned about the centre).
    static Transform turned(const Transform& m, const Vector3& centre, const Vector3& axis, double angle);
};

// The yaw (rotation about y, radians) of a transform whose rotation is turned about y first; 0 for none.
double yawOf(const platform::scene::Transform& m);
// The transform with its yaw replaced, its scale, position and the rest of its orientation kept.
platform::scene::Transform withYaw(const platform::scene::Transform& m, double yaw);

} // namespace lumatex
