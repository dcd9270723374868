#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Render/MeshData.h"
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

// A map whose red and green tell where on it a point is: each climbs two levels a texel, along u and along v, and
// starts again every 128 texels. Read back from an unlit render, how far they move from one pixel to the next says
// how many texels the pixel spans.
BitmapPtr texelRamps(int size) {
    auto map = platform::imaging::Bitmap::allocate(size, size, 4, platform::imaging::ComponentType::UInt8,
                                                   platform::imaging::ColorModel::sRGB);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = map->mutableRow(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(2 * (x % 128));
            p[1] = static_cast<std::uint8_t>(2 * (y % 128));
            p[2] = 0;
            p[3] = 255;
        }
    }
    return map;
}

// The pixels of a render of texelRamps (sampled nearest, one sample a pixel) that span less than minimumTexels texels
// in some direction: the smaller singular value of the change of the texel point across one pixel right and one
// down. Only pixels whose neighbours there are covered too count; a ramp starting again is a step of two levels.
int stretchedPixels(const platform::imaging::Bitmap& image, double minimumTexels) {
    const auto level = [&](int x, int y, int c) { return int(image.row(y)[4 * x + c]); };
    const auto step = [](int from, int to) {
        int d = to - from;
        if (d > 128) d -= 256;
        if (d < -128) d += 256;
        return d / 2.0;
    };
    int stretched = 0;
    for (int y = 0; y + 1 < image.height(); ++y) {
        for (int x = 0; x + 1 < image.width(); ++x) {
            if (level(x, y, 3) < 255 || level(x + 1, y, 3) < 255 || level(x, y + 1, 3) < 255) continue;
            const double a = step(level(x, y, 0), level(x + 1, y, 0)), b = step(level(x, y, 0), level(x, y + 1, 0));
            const double c = step(level(x, y, 1), level(x + 1, y, 1)), d = step(level(x, y, 1), level(x, y + 1, 1));
            // Singular values of [[a, b], [c, d]]: s1 s2 = |ad - bc|, s1^2 + s2^2 = a^2 + b^2 + c^2 + d^2.
            const double sum = a * a + b * b + c * c + d * d, det = std::abs(a * d - b * c);
            const double smaller =
                std::sqrt(std::max(0.0, (sum - std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2));
            stretched += smaller < minimumTexels;
        }
    }
    return stretched;
}

} // namespace

TEST(SceneResources, TheDefaultSceneHasTheStructureThePreviewExpects) {
    const ScenePtr scene = SceneSource::read(coreResources() / "Scene.scn");
    expectPreviewStructure(scene);
    EXPECT_EQ(scene->nodeWithName("Box")->geometry()->firstMaterial()->lightingModelName(),
              LightingModel::physicallyBased);
}

// The box as displacement sees it: closed, and smooth all over (the vertices at each position share one normal, so
// that the faces move out together along it), with its texture spread evenly over the flat and round the edges and
// its tangents along the texture's u.
TEST(SceneResources, TheBoxIsRoundedWithItsTextureSpreadEvenly) {
    using namespace platform::render::detail;
    const GeometryPtr geometry = SceneSource::read(coreResources() / "Scene.scn")->nodeWithName("Box")->geometry();
    MeshData mesh = extractMesh(*geometry);
    weldDisplacement(mesh);
    int parted = 0;
    for (const MeshVertex& v : mesh.vertices) {
        for (int c = 0; c < 3; ++c)
            parted += std::abs(v.displacementNormal[c] - v.normal[c]) > 1e-5f;
    }
    EXPECT_EQ(parted, 0) << "positions where normals part";
    // Every edge, by the positions of its ends, is one of two triangles: the faces' grids meet point for point.
    using Point = std::array<float, 3>;
    std::map<std::pair<Point, Point>, int> edges;
    const auto point = [&](std::uint32_t i) {
        const float* p = mesh.vertices[i].position;
        return Point{p[0], p[1], p[2]};
    };
    for (const MeshElement& element : mesh.elements) {
        for (std::size_t t = 0; t < element.indices.size(); t += 3) {
            for (int e = 0; e < 3; ++e)
                ++edges[std::minmax(point(element.indices[t + e]), point(element.indices[t + (e + 1) % 3]))];
        }
    }
    EXPECT_TRUE(std::all_of(edges.begin(), edges.end(), [](const auto& edge) { return edge.second == 2; }));
    // The tangents the box carries point where the renderer's own, made from the texture coordinates, do.
    std::vector<GeometrySourcePtr> untangented;
    for (const auto& source : geometry->sources())
        if (source->semantic() != GeometrySourceSemantic::tangent) untangented.push_back(source);
    const MeshData made = extractMesh(*Geometry::make(untangented, geometry->elements()));
    ASSERT_EQ(made.vertices.size(), mesh.vertices.size());
    double leastAgreement = 1;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const float *a = mesh.vertices[i].tangent, *b = made.vertices[i].tangent;
        leastAgreement = std::min(leastAgreement, double(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]));
        ASSERT_EQ(a[3], b[3]) << i;
    }
    EXPECT_GT(leastAgreement, 0.98);
    // Texture distance over surface distance along every triangle's edges, against the most common (the flat's): a
    // little higher where the corners gather three faces' maps, never much lower.
    std::vector<double> rates;
    for (const MeshElement& element : mesh.elements) {
        for (std::size_t t = 0; t < element.indices.size(); t += 3) {
            for (int e = 0; e < 3; ++e) {
                const MeshVertex& a = mesh.vertices[element.indices[t + e]];
                const MeshVertex& b = mesh.vertices[element.indices[t + (e + 1) % 3]];
                const double surface = std::hypot(a.position[0] - b.position[0], a.position[1] - b.position[1],
                                                  a.position[2] - b.position[2]);
                rates.push_back(std::hypot(a.texcoord[0] - b.texcoord[0], a.texcoord[1] - b.texcoord[1]) / surface);
            }
        }
    }
    std::sort(rates.begin(), rates.end());
    const double usual = rates[rates.size() / 2];
    EXPECT_GT(rates.front() / usual, 0.9) << "a run of texels drawn longer than the rest";
    EXPECT_LT(rates.back() / usual, 1.5);
    float lowest = 1, highest = 0;
    for (const MeshVertex& v : mesh.vertices) {
        lowest = std::min({lowest, v.texcoord[0], v.texcoord[1]});
        highest = std::max({highest, v.texcoord[0], v.texcoord[1]});
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 1);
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

// Displaced by the mean height of a map, the box's edges and corners bend round: no row of texels along an edge is
// drawn stretched across the step between two faces that have moved out (a box with sharp edges draws every edge
// as a curtain of one texel row and every corner as a fan). Seen from above a corner, unlit, with a map of texel
// ramps, a pixel spans 2 to 4 texels on the flat and about half that round the edges (stretched by the radius and
// the height over the radius); a curtain's pixels span a small part of one. Only a few pixels span less than half a
// texel: where the ramps jump at the seams between the faces' maps.
TEST(SceneResources, TheDisplacedBoxBendsRoundItsEdges) {
    REQUIRE_RENDERER(renderer);
    const ScenePtr scene = SceneSource::read(coreResources() / "Scene.scn");
    const NodePtr box = scene->nodeWithName("Box");
    const MaterialPtr material = box->geometry()->firstMaterial();
    material->setLightingModelName(LightingModel::constant);
    material->diffuse()->setContents(texelRamps(1024));
    material->diffuse()->setMinificationFilter(FilterMode::nearest);
    material->diffuse()->setMagnificationFilter(FilterMode::nearest);
    material->diffuse()->setMipFilter(FilterMode::none);
    auto height = platform::imaging::Bitmap::allocate(4, 4, 1, platform::imaging::ComponentType::UInt8,
                                                      platform::imaging::ColorModel::linearGrey);
    for (int y = 0; y < 4; ++y)
        std::fill_n(height->mutableRow(y), 4, std::uint8_t(128));
    material->displacement()->setContents(BitmapPtr(height));
    material->displacement()->setIntensity(0.1);
    NodePtr camera = Node::make(std::string("Camera"));
    auto lens = std::make_shared<Camera>();
    lens->fieldOfView = 40;
    lens->zNear = 0.05;
    lens->zFar = 50;
    camera->setCamera(lens);
    // Above the corner at -x, +z, looking down at the box's middle.
    camera->setTransform(Transform::rotation(-0.6, 1, 0, 0) * Transform::rotation(-std::numbers::pi / 4, 0, 1, 0) *
                         Transform::translation(-1.6, 2.1, 1.6));
    scene->rootNode()->addChildNode(camera);

    GeometryTessellator adaptive;
    adaptive.isAdaptive = true;
    adaptive.maximumEdgeLength = 0.005;
    box->geometry()->setTessellator(adaptive);
    for (bool hardware : {true, false}) {
        if (hardware && !renderer->renderer().capabilities().tessellation) continue;
        SCOPED_TRACE(hardware ? "GPU tessellation" : "CPU subdivision");
        auto options = renderer->renderer().options();
        options.hardwareTessellation = hardware;
        renderer->renderer().setOptions(options);
        const BitmapPtr image = renderer->render(scene, camera, 400, 400, 1);
        options.hardwareTessellation = true;
        renderer->renderer().setOptions(options);
        ASSERT_TRUE(image);
        const auto folder = std::filesystem::path(LUMATEX_BINARY_DIR) / "render-output";
        std::filesystem::create_directories(folder);
        const auto picture = folder / (std::string("displaced-box-") + (hardware ? "gpu" : "cpu") + ".png");
        platform::foundation::writeFileAtomically(picture, platform::imaging::encodePNG(*image));
        std::cout << "picture written to " << picture.string() << "\n";
        const int covered = fixtures::opaquePixels(*image);
        EXPECT_GT(covered, 400 * 400 / 5);
        EXPECT_LT(stretchedPixels(*image, 0.5), covered / 1000) << covered << " covered";
    }
}
