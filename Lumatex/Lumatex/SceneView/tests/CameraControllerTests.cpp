// The camera control's maths: the turntable orbit keeps the distance to the target and the elevation limits,
// leaves no roll, a dolly keeps the direction, and a turn about the target matches a yaw of the model.
#include <QTest>
#include <cmath>
#include <numbers>

#include "Lumatex/Lumatex/SceneView/CameraController.h"
#include "Platform/Render/RenderMath.h"
#include "Platform/Scene/Camera.h"
#include "Platform/Scene/Geometry.h"

using lumatex::CameraController;
using platform::scene::Node;
using platform::scene::Transform;
using platform::scene::Vector3;

namespace {

constexpr double kDegree = std::numbers::pi / 180;

double length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
Vector3 position(const Node& n) {
    return n.position();
}

// A camera at (0, 1, 5) looking at the origin, with no roll.
std::shared_ptr<Node> camera() {
    auto node = Node::make(std::string("camera"));
    const double l = std::sqrt(26.0);
    Transform m;
    m.m22 = 5 / l, m.m23 = -1 / l;   // up
    m.m32 = 1 / l, m.m33 = 5 / l;    // back, away from the target
    m.m41 = 0, m.m42 = 1, m.m43 = 5; // position
    node->setTransform(m);
    return node;
}

} // namespace

class CameraControllerTests : public QObject {
    Q_OBJECT
private slots:
    void orbitKeepsDistanceAndElevationLimits_data() {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("elevation");
        const double start = std::atan2(1.0, 5.0) / kDegree;
        QTest::newRow("sideways only") << 120.0 << 0.0 << start;
        QTest::newRow("far down hits the upper limit") << 0.0 << 1000.0 << 89.0;
        QTest::newRow("far up hits the lower limit") << 30.0 << -1000.0 << -45.0;
        QTest::newRow("a little down") << 0.0 << 20.0 << start + 10;
    }
    void orbitKeepsDistanceAndElevationLimits() {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(double, elevation);
        CameraController controller;
        auto node = camera();
        const double before = controller.distance(position(*node));
        controller.orbit(*node, dx, dy);
        QVERIFY(std::abs(controller.distance(position(*node)) - before) < 1e-9);
        QVERIFY2(std::abs(controller.elevation(position(*node)) - elevation) < 1e-6,
                 qPrintable(QString::number(controller.elevation(position(*node)))));
        // No roll: the camera's x axis stays horizontal, its y axis points upward.
        const Transform& m = node->transform();
        QVERIFY(std::abs(m.m12) < 1e-9);
        QVERIFY(m.m22 > 0);
        // Still looking at the target: its -z axis points from the camera to the target.
        const Vector3 p = position(*node);
        const double l = length(p);
        QVERIFY(std::abs(-m.m31 - (-p.x / l)) < 1e-6 && std::abs(-m.m33 - (-p.z / l)) < 1e-6);
    }

    void sidewaysOrbitTurnsByHalfADegreeAPixelTimesTheSensitivity() {
        CameraController controller;
        controller.configuration.rotationSensitivity = 2;
        auto node = Node::make();
        node->setPosition({0, 0, 5});
        controller.orbit(*node, -90, 0); // 90 px left at 1 degree a pixel: a quarter turn, z toward x
        QVERIFY(std::abs(node->position().x - 5) < 1e-9 && std::abs(node->position().z) < 1e-9);
    }

    void dollyKeepsTheDirectionAndStopsShortOfTheTarget() {
        CameraController controller;
        auto node = camera();
        const Vector3 before = position(*node);
        controller.dolly(*node, 1);
        const Vector3 after = position(*node);
        QVERIFY(std::abs(length(after) - 0.9 * length(before)) < 1e-9);
        QVERIFY(std::abs(after.y / after.z - before.y / before.z) < 1e-9);
        controller.dolly(*node, 500);
        QVERIFY(std::abs(length(position(*node)) - CameraController::minimumDistance) < 1e-9);
        controller.dolly(*node, -2);
        QVERIFY(length(position(*node)) > CameraController::minimumDistance);
    }

    void panMovesCameraAndTargetTogether() {
        CameraController controller;
        auto node = camera();
        const double before = controller.distance(position(*node));
        controller.pan(*node, 50, -20);
        QVERIFY(controller.target.x < 0); // the scene follows a drag to the right: the camera moves left
        QVERIFY(std::abs(controller.distance(position(*node)) - before) < 1e-9);
    }

    void turningTheCameraWithTheModelKeepsTheModelInPlace() {
        CameraController controller;
        auto node = camera();
        auto model = Node::make();
        const double yaw = 37 * kDegree;
        model->setTransform(lumatex::withYaw(model->transform(), yaw));
        QVERIFY(std::abs(lumatex::yawOf(model->transform()) - yaw) < 1e-12);
        controller.rotateBy(*node, 37, 0);
        // The camera seen from the model: where it was before the turn.
        const auto inverse = platform::render::detail::inverse(model->transform());
        QVERIFY(inverse);
        const Transform local = node->transform() * *inverse;
        const Transform start = camera()->transform();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                QVERIFY2(std::abs(local.at(r, c) - start.at(r, c)) < 1e-9, qPrintable(QString("%1 %2").arg(r).arg(c)));
    }

    void framingFitsTheBoundsSphereAndKeepsTheDirection();
    void clearRollLevelsTheCamera() {
        auto node = camera();
        node->setTransform(Transform::rotation(0.3, 0, 0, 1) * node->transform());
        QVERIFY(std::abs(node->transform().m12) > 0.1);
        CameraController::clearRoll(*node);
        QVERIFY(std::abs(node->transform().m12) < 1e-9);
        const Transform expected = camera()->transform();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                QVERIFY(std::abs(node->transform().at(r, c) - expected.at(r, c)) < 1e-9);
    }
};

void CameraControllerTests::framingFitsTheBoundsSphereAndKeepsTheDirection() {
    // Two corners of a box from (1, 0, -1) to (3, 2, 1), placed by its parent: its sphere has its centre at
    // (2, 1, 0) and a radius of sqrt(3).
    using namespace platform::scene;
    auto parent = Node::make(std::string("parent"));
    parent->setTransform(Transform::translation(1, 0, 0));
    auto box = Node::make(
        Geometry::make({GeometrySource::fromFloats({-1, 0, -1, 1, 2, 1, 1, 0, -1}, 3, GeometrySourceSemantic::vertex)},
                       {GeometryElement::triangles({0, 1, 2})}),
        std::string("Box"));
    box->setTransform(Transform::translation(1, 0, 0));
    parent->addChildNode(box);
    auto node = camera();
    node->setCamera(std::make_shared<Camera>());
    node->camera()->fieldOfView = 60;
    const Transform before = node->transform();
    CameraController controller;
    for (const double aspect : {1.0, 2.0, 0.5}) {
        controller.frameNodes(*node, {box}, aspect);
        // The narrower angle fits the sphere: half of 60 degrees upright, less for a tall view.
        const double half = aspect >= 1 ? 30 * kDegree : std::atan(std::tan(30 * kDegree) * aspect);
        const double distance = std::sqrt(3.0) / std::sin(half);
        const Vector3 eye{2, 1 + distance * before.m32, distance * before.m33};
        QCOMPARE_LT(length({node->position().x - eye.x, node->position().y - eye.y, node->position().z - eye.z}), 1e-9);
        QCOMPARE(node->transform().m32, before.m32);
        QCOMPARE(node->transform().m33, before.m33);
        QCOMPARE(controller.target, (Vector3{2, 1, 0}));
    }
    // Nothing to frame: the camera stays.
    const Transform framed = node->transform();
    controller.frameNodes(*node, {Node::make()});
    QCOMPARE(node->transform(), framed);
}

QTEST_GUILESS_MAIN(CameraControllerTests)
#include "CameraControllerTests.moc"
