#include <gtest/gtest.h>

#include "Platform/Render/HitTest.h"
#include "Platform/Render/tests/RenderFixtures.h"

using namespace fixtures;
using platform::render::hitTest;

namespace {

// Two boxes on the view axis, the near one smaller, and a box off to the right; a 100 x 100 view.
struct HitScene {
    ScenePtr scene = Scene::make();
    NodePtr camera = cameraNode(6.0);
    NodePtr nearBox = Node::make(makeBox(0.5), std::string("Near"));
    NodePtr farBox = Node::make(makeBox(1.0), std::string("Far"));
    NodePtr side = Node::make(makeBox(0.3), std::string("Side"));

    HitScene() {
        nearBox->setPosition({0, 0, 1});
        farBox->setPosition({0, 0, -1});
        side->setPosition({1.5, 0, 0});
        for (const auto& n : {nearBox, farBox, side, camera})
            scene->rootNode()->addChildNode(n);
    }
    std::vector<platform::render::HitResult> at(double x, double y) const {
        return hitTest(*scene, camera, x, y, 100, 100);
    }
};

} // namespace

TEST(HitTest, ClosestHitOnly) {
    HitScene s;
    auto hits = s.at(50, 50);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].node, s.nearBox);
    // The near box's front face is at z = 1.5, seen from z = 6.
    EXPECT_NEAR(hits[0].worldCoordinates.z, 1.5, 1e-6);
    EXPECT_NEAR(hits[0].localCoordinates.z, 0.5, 1e-6);
    EXPECT_NEAR(hits[0].distance, 4.5 - 0.05, 1e-3); // from the near plane at 0.05
}

TEST(HitTest, PointsAreBottomLeftOriginAndMissesGiveNothing) {
    HitScene s;
    // The side box is at +x: right of the middle, at the middle height.
    const double sideX = 50 + 50 * (1.5 / (6 * std::tan(45.0 * std::numbers::pi / 360)));
    auto hits = s.at(sideX, 50);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].node, s.side);
    EXPECT_TRUE(s.at(2, 2).empty());
    // y up: moving the side box up moves its hit to larger y.
    s.side->setPosition({1.5, 1.0, 0});
    const double upY = 50 + 50 * (1.0 / (6 * std::tan(45.0 * std::numbers::pi / 360)));
    ASSERT_EQ(s.at(sideX, upY).size(), 1u);
    EXPECT_TRUE(s.at(sideX, 100 - upY).empty());
}

TEST(HitTest, HiddenSubtreesAreIgnored) {
    HitScene s;
    auto group = Node::make(std::string("Group"));
    s.nearBox->removeFromParentNode();
    group->addChildNode(s.nearBox);
    s.scene->rootNode()->addChildNode(group);
    group->setHidden(true);
    auto hits = s.at(50, 50);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].node, s.farBox);
}

TEST(HitTest, BackFacesOnlyWhenDoubleSidedOrFrontCulled) {
    auto scene = Scene::make();
    auto camera = cameraNode(3.0);
    auto quad = Node::make(makeQuad(), std::string("Quad"));
    quad->setTransform(Transform::rotation(std::numbers::pi, 0, 1, 0)); // facing away
    scene->rootNode()->addChildNode(quad);
    scene->rootNode()->addChildNode(camera);
    auto material = quad->geometry()->firstMaterial();
    EXPECT_TRUE(hitTest(*scene, camera, 50, 50, 100, 100).empty());
    material->setDoubleSided(true);
    EXPECT_EQ(hitTest(*scene, camera, 50, 50, 100, 100).size(), 1u);
    material->setDoubleSided(false);
    material->setCullMode(CullMode::front);
    EXPECT_EQ(hitTest(*scene, camera, 50, 50, 100, 100).size(), 1u);
    // A mirroring scale turns the winding over: the quad faces the camera again.
    material->setCullMode(CullMode::back);
    quad->setTransform(Transform::scaling(1, 1, -1));
    EXPECT_EQ(hitTest(*scene, camera, 50, 50, 100, 100).size(), 1u);
}

TEST(HitTest, LinesAndDisplacementDoNotCount) {
    auto scene = Scene::make();
    auto camera = cameraNode(3.0);
    // A line across the middle of the view.
    auto line = Geometry::make(
        {GeometrySource::fromFloats({-1, 0, 0, 1, 0, 0}, 3, GeometrySourceSemantic::vertex)},
        {std::make_shared<GeometryElement>(std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 1}),
                                           GeometryPrimitiveType::line, 1, 1)});
    scene->rootNode()->addChildNode(Node::make(line, std::string("Grid")));
    scene->rootNode()->addChildNode(camera);
    EXPECT_TRUE(hitTest(*scene, camera, 50, 50, 100, 100).empty());

    // The base mesh is hit, not the displaced surface: a displaced quad is hit at z = 0.
    auto quad = Node::make(makeQuad(), std::string("Quad"));
    quad->geometry()->firstMaterial()->displacement()->setContents(solidBitmap(2, 2, {255, 255, 255, 255}));
    scene->rootNode()->addChildNode(quad);
    auto hits = hitTest(*scene, camera, 50, 50, 100, 100);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].worldCoordinates.z, 0, 1e-9);
}

TEST(HitTest, WithoutAPointOfViewTheDefaultCameraFramesTheScene) {
    HitScene s;
    auto hits = hitTest(*s.scene, nullptr, 50, 50, 100, 100);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].node, s.nearBox);
    EXPECT_TRUE(hitTest(*s.scene, s.camera, 50, 50, 0, 100).empty());
}
