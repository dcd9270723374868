#include <gtest/gtest.h>

#include "Platform/Render/tests/RenderFixtures.h"

using namespace fixtures;

namespace {

struct LitScene {
    ScenePtr scene = Scene::make();
    NodePtr camera = cameraNode();
    NodePtr object;
    MaterialPtr material;
};

LitScene litSphere(Vector3 lightDirection = {1, 0, 0}) {
    LitScene s;
    s.object = Node::make(makeSphere(), std::string("Sphere"));
    s.material = s.object->geometry()->firstMaterial();
    s.material->setLightingModelName(LightingModel::physicallyBased);
    s.material->diffuse()->setContents(Color::sRGB(0.8, 0.8, 0.8));
    s.material->roughness()->setContents(0.5);
    s.scene->rootNode()->addChildNode(s.object);
    s.scene->rootNode()->addChildNode(s.camera);
    s.scene->rootNode()->addChildNode(directionalLight(lightDirection));
    return s;
}

} // namespace

TEST(RendererShading, LitSphereIsBrighterFacingTheLightAndClearAround) {
    REQUIRE_RENDERER(renderer);
    // Light travelling towards -x: the sphere's +x side (image right) faces it.
    LitScene s = litSphere({-1, 0, 0});
    auto image = renderer->render(s.scene, s.camera, 96, 96);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 96);
    const double right = luminance(*image, {60, 44, 68, 52});
    const double left = luminance(*image, {28, 44, 36, 52});
    EXPECT_GT(right, 80);
    EXPECT_LT(left, 10);
    EXPECT_GT(right, left + 60);
    EXPECT_EQ(mean(*image, {0, 0, 6, 6}, 3), 0); // clear background stays transparent
    EXPECT_EQ(mean(*image, {44, 44, 52, 52}, 3), 255);
}
