#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Render/tests/RenderFixtures.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneSource.h"

using namespace platform::scene;
using platform::imaging::BitmapPtr;

namespace {

const std::filesystem::path& coreResources() {
    static const std::filesystem::path folder =
        std::filesystem::path(LUMATEX_BINARY_DIR) / "share" / "lumatex" / "SurfkitCore";
    return folder;
}

std::vector<NodePtr> allNodes(const ScenePtr& scene) {
    std::vector<NodePtr> nodes;
    scene->rootNode()->enumerateHierarchy([&](const NodePtr& n) {
        if (n != scene->rootNode()) nodes.push_back(n);
        return true;
    });
    return nodes;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.ends_with(end);
}

// What the preview scene expects of a resource scene.
void expectPreviewStructure(const ScenePtr& scene) {
    const auto nodes = allNodes(scene);
    std::vector<std::string> visibleGeometry;
    for (const auto& n : nodes) {
        if (n->geometry() && !n->isHidden()) visibleGeometry.push_back(n->name().value_or("(unnamed)"));
        if (const auto& name = n->name()) {
            EXPECT_FALSE(endsWith(*name, "Root") || endsWith(*name, "Grid") || *name == "root") << *name;
        }
    }
    EXPECT_EQ(visibleGeometry, std::vector<std::string>{"Box"});
    // The first named, visible node that is not a camera (the one the preview hides if it is not the default node)
    // is the box itself: lights are unnamed or come later.
    const auto first = std::find_if(nodes.begin(), nodes.end(),
                                    [](const NodePtr& n) { return n->name() && !n->isHidden() && !n->camera(); });
    ASSERT_NE(first, nodes.end());
    EXPECT_EQ((*first)->name(), "Box");

    const NodePtr box = scene->nodeWithName("Box");
    const auto bounds = box->boundingBox();
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->min.y, 0, 1e-6) << "resting on the ground";
    EXPECT_NEAR(bounds->max.y - bounds->min.y, 1, 0.1) << "about a metre";
    EXPECT_NEAR(bounds->max.x - bounds->min.x, 1, 0.1);
    EXPECT_NEAR(bounds->min.x + bounds->max.x, 0, 1e-6) << "centred on the origin";
    EXPECT_NEAR(bounds->min.z + bounds->max.z, 0, 1e-6);
    const GeometryPtr geometry = box->geometry();
    EXPECT_EQ(geometry->sources(GeometrySourceSemantic::texcoord).size(), 1u);
    ASSERT_EQ(geometry->sources(GeometrySourceSemantic::tangent).size(), 1u);
    EXPECT_EQ(geometry->sources(GeometrySourceSemantic::tangent)[0]->componentsPerVector(), 4);
    EXPECT_GE(geometry->sources(GeometrySourceSemantic::vertex)[0]->vectorCount(), 6000) << "vertices for displacement";
    ASSERT_TRUE(geometry->firstMaterial());
    EXPECT_TRUE(geometry->firstMaterial()->name());
}

// The camera the preview puts in a scene by default: 2 m before the box, half a metre up, looking along +x, 28 mm.
NodePtr defaultCamera() {
    auto camera = std::make_shared<Camera>();
    camera->zNear = 0.005;
    camera->zFar = 100;
    camera->focalLength = 28;
    camera->fieldOfView = 2 * std::atan(camera->sensorHeight / 2 / camera->focalLength) * 180 / std::numbers::pi;
    camera->wantsHDR = true;
    NodePtr node = Node::make(std::string("Camera"));
    node->setCamera(camera);
    node->setTransform(Transform::rotation(-std::numbers::pi / 2, 0, 1, 0) * Transform::translation(-2, 0.5, 0));
    return node;
}

} // namespace

TEST(SceneResources, TheDefaultSceneHasTheStructureThePreviewExpects) {
    const ScenePtr scene = SceneSource::read(coreResources() / "Scene.scn");
    expectPreviewStructure(scene);
    EXPECT_EQ(scene->nodeWithName("Box")->geometry()->firstMaterial()->lightingModelName(),
              LightingModel::physicallyBased);
}

TEST(SceneResources, TheFallbackSceneHasTheSameNodesAndItsOwnLights) {
    const ScenePtr scene = SceneSource::read(coreResources() / "FallbackScene.scn");
    expectPreviewStructure(scene);
    std::vector<LightType> lights;
    for (const auto& n : allNodes(scene)) {
        if (const auto light = n->light()) {
            lights.push_back(light->type);
            EXPECT_FALSE(n->name());
            if (light->type == LightType::directional) {
                // It shines down onto the face the default camera sees (the box's -x side) and onto the top.
                const Transform w = n->worldTransform();
                EXPECT_LT(-w.m32, 0);
                EXPECT_GT(-w.m31, 0);
            }
        }
    }
    EXPECT_EQ(lights, (std::vector<LightType>{LightType::directional, LightType::ambient}));
    std::vector<std::string> names, defaultNames;
    for (const auto& n : allNodes(scene))
        if (n->name()) names.push_back(*n->name());
    for (const auto& n : allNodes(SceneSource::read(coreResources() / "Scene.scn")))
        if (n->name()) defaultNames.push_back(*n->name());
    EXPECT_EQ(names, defaultNames);
}

TEST(SceneResources, TheGeneratedScenesReadBackToTheSameArchive) {
    for (const char* name : {"Scene.scn", "FallbackScene.scn"}) {
        SCOPED_TRACE(name);
        const auto bytes = platform::foundation::readFileBytes(coreResources() / name);
        const ScenePtr scene = SceneArchive::decode(bytes);
        EXPECT_EQ(SceneArchive::encode(*scene), std::string(bytes.begin(), bytes.end()));
    }
}

TEST(SceneResources, TheGridTileIsLinesOnTransparency) {
    const BitmapPtr tile = platform::imaging::decodeImageFile(coreResources() / "Grid 1m.png");
    ASSERT_EQ(tile->width(), tile->height());
    ASSERT_EQ(tile->channels(), 4);
    const int size = tile->width();
    const auto alpha = [&](int x, int y) { return tile->row(y)[4 * x + 3]; };
    EXPECT_GT(alpha(0, size / 3), 200) << "the metre line along the edge";
    EXPECT_GT(alpha(size / 3, size - 1), 200);
    EXPECT_GT(alpha(size / 10, size / 3 + 3), 0) << "a 10 cm line";
    EXPECT_LT(alpha(size / 10, size / 3 + 3), alpha(0, size / 3 + 3));
    EXPECT_EQ(alpha(size / 20, size / 20), 0) << "between lines the floor shows through";
}

TEST(SceneResources, TheSkyImagesAreCloudyDaylight) {
    const BitmapPtr sky = platform::imaging::decodeImageFile(coreResources() / "HDR_029_Sky_Cloudy_Ref.hdr");
    const BitmapPtr preview = platform::imaging::decodeImageFile(coreResources() / "HDR_029_Sky_Cloudy_Preview.hdr");
    EXPECT_EQ(sky->width(), 2048);
    EXPECT_EQ(sky->height(), 1024);
    EXPECT_EQ(preview->width(), 512);
    EXPECT_EQ(preview->height(), 256);
    ASSERT_EQ(sky->componentType(), platform::imaging::ComponentType::Float32);
    const auto mean = [](const BitmapPtr& image, int y0, int y1, int channel) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < image->width(); ++x)
                sum += image->valueAt(x, y, channel);
        return sum / ((y1 - y0) * image->width());
    };
    const int h = sky->height();
    const double upperSky = (mean(sky, 0, h / 4, 0) + mean(sky, 0, h / 4, 1) + mean(sky, 0, h / 4, 2)) / 3;
    const double ground = (mean(sky, 3 * h / 4, h, 0) + mean(sky, 3 * h / 4, h, 1) + mean(sky, 3 * h / 4, h, 2)) / 3;
    EXPECT_GT(upperSky, 3 * ground) << "the sky is much brighter than the ground";
    EXPECT_GT(mean(sky, 0, h / 8, 2), mean(sky, 0, h / 8, 0)) << "blue shows between the clouds overhead";
    // The brightest pixel is the sun, above the horizon, soft: not a single hot pixel but a disc of some.
    int sunX = 0, sunY = 0;
    float peak = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < sky->width(); ++x)
            if (sky->valueAt(x, y, 1) > peak) peak = sky->valueAt(x, y, 1), sunX = x, sunY = y;
    EXPECT_LT(sunY, h / 2);
    EXPECT_GT(peak, 10);
    EXPECT_GT(sky->valueAt(sunX + 4, sunY, 1), peak / 4);
    // The preview is the same sky: its mean brightness is within a few percent.
    const double reference = mean(sky, 0, h, 1), small = mean(preview, 0, preview->height(), 1);
    EXPECT_NEAR(small / reference, 1, 0.05);
}

TEST(SceneResources, TheDefaultSceneRendersLitByTheSky) {
    REQUIRE_RENDERER(renderer);
    const ScenePtr scene = SceneSource::read(coreResources() / "Scene.scn");
    const BitmapPtr sky = platform::imaging::decodeImageFile(coreResources() / "HDR_029_Sky_Cloudy_Ref.hdr");
    scene->lightingEnvironment()->setContents(sky);
    scene->background()->setContents(sky);
    const NodePtr camera = defaultCamera();
    scene->rootNode()->addChildNode(camera);

    const BitmapPtr image = renderer->render(scene, camera, 640, 480);
    ASSERT_TRUE(image);
    const auto folder = std::filesystem::path(LUMATEX_BINARY_DIR) / "render-output";
    std::filesystem::create_directories(folder);
    platform::foundation::writeFileAtomically(folder / "scene-cloudy-sky.png", platform::imaging::encodePNG(*image));
    std::cout << "picture written to " << (folder / "scene-cloudy-sky.png").string() << "\n";

    using fixtures::luminance;
    using fixtures::mean;
    // The box fills the middle; the sky the top corners, the ground the bottom ones.
    const fixtures::Region box{280, 200, 360, 280}, skyCorner{0, 0, 40, 40}, groundCorner{0, 440, 40, 480};
    EXPECT_EQ(mean(*image, {0, 0, 640, 480}, 3), 255) << "the sky fills the whole frame";
    const double boxLight = luminance(*image, box);
    EXPECT_GT(boxLight, 40) << "the box is lit";
    EXPECT_LT(boxLight, 235) << "and not blown out";
    // A grey box under a daylight sky stays roughly grey: no channel far from the others.
    EXPECT_LT(std::abs(mean(*image, box, 0) - mean(*image, box, 2)), 45);
    EXPECT_GT(std::abs(boxLight - luminance(*image, skyCorner)), 8) << "the box stands out against the sky";
    EXPECT_GT(luminance(*image, skyCorner), luminance(*image, groundCorner)) << "sky above, ground below";
    EXPECT_GE(mean(*image, skyCorner, 2), mean(*image, skyCorner, 0)) << "the sky is bluish";
}
