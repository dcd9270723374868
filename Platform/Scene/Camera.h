// The viewing parameters a node can carry: projection, clipping range and the physical camera values the camera
// settings edit. Plain data shared by the nodes that carry it: change it on the main thread under the transaction
// lock (TransactionLock), as every other change of the scene graph.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::scene {

enum class ProjectionDirection { vertical = 0, horizontal = 1 };

struct Camera {
    std::optional<std::string> name;
    double zNear = 1.0;
    double zFar = 100.0;
    bool automaticallyAdjustsZRange = false;
    double fieldOfView = 60.0; // degrees, along projectionDirection
    ProjectionDirection projectionDirection = ProjectionDirection::vertical;
    double focalLength = 50.0;  // millimetres
    double sensorHeight = 24.0; // millimetres
    bool usesOrthographicProjection = false;
    double orthographicScale = 1.0;
    bool wantsHDR = false;
    bool wantsExposureAdaptation = true;
    double exposureOffset = 0.0;

    std::shared_ptr<Camera> copy() const { return std::make_shared<Camera>(*this); }
    friend bool operator==(const Camera&, const Camera&) = default;
};
using CameraPtr = std::shared_ptr<Camera>;

} // namespace platform::scene
