// Redrawing a displaced, GPU-tessellated mesh from the triangles its last tessellation made: the same picture while
// nothing changes, and a new tessellation after any change that moves its triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "Platform/Render/TessellationCache.h"
#include "Platform/Render/tests/RenderFixtures.h"

using namespace fixtures;

namespace {

constexpr int kSize = 96;

// A box turned to show three faces and their edges, displaced by bricks whose mortar runs along the map's right and
// bottom edges, so that the two sides of most of the box's edges have different heights.
struct BrickBox {
    ScenePtr scene = Scene::make();
    NodePtr camera = cameraNode(5.0, 40);
    NodePtr box = Node::make(makeBox(), std::string("Box"));
    MaterialPtr material = box->geometry()->firstMaterial();

    BrickBox() {
        box->setTransform(Transform::rotation(0.6, 0, 1, 0) * Transform::rotation(0.35, 1, 0, 0));
        material->setLightingModelName(LightingModel::constant);
        material->diffuse()->setContents(Color::sRGB(0.9, 0.6, 0.3));
        material->displacement()->setContents(bricks(16));
        material->displacement()->setIntensity(0.15);
        scene->rootNode()->addChildNode(box);
        scene->rootNode()->addChildNode(camera);
    }

    static BitmapPtr bricks(int period) {
        auto map = Bitmap::allocate(64, 64, 1, ComponentType::UInt8, ColorModel::linearGrey);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x)
                map->mutableRow(y)[x] = x % period >= period - 2 || y % period >= period - 2 ? 0 : 255;
        }
        return map;
    }
};

GeometryTessellator adaptive(double edge, bool onScreen) {
    GeometryTessellator t;
    t.isAdaptive = true;
    t.isScreenSpace = onScreen;
    t.maximumEdgeLength = edge;
    return t;
}

int largestDifference(const Bitmap& a, const Bitmap& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width() * 4; ++x)
            largest = std::max(largest, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    }
    return largest;
}

} // namespace

TEST(RendererTessellationReuse, RedrawsOfAnUnchangedSceneShowTheTessellatedPicture) {
    REQUIRE_RENDERER(renderer);
    if (!renderer->renderer().capabilities().tessellation) GTEST_SKIP() << "no GPU tessellation";
    GeometryTessellator fixed;
    fixed.edgeTessellationFactor = 24; // more triangles than the first recording's guess: recorded twice
    fixed.insideTessellationFactor = 24;
    GeometryTessellator fractional = adaptive(0.04, true);
    fractional.partitionMode = TessellationPartitionMode::fractionalOdd;
    struct Case {
        const char* name;
        GeometryTessellator tessellator;
        bool doubleSided;
    };
    const Case cases[] = {{"fixed factors", fixed, false},
                          {"adaptive in the world", adaptive(0.1, false), false},
                          {"adaptive on screen, fractional, both sides", fractional, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrickBox s;
        s.material->setDoubleSided(c.doubleSided);
        s.box->geometry()->setTessellator(c.tessellator);
        const auto first = renderer->render(s.scene, s.camera, kSize, kSize);
        ASSERT_TRUE(first);
        for (int frame = 1; frame < 6; ++frame) {
            SCOPED_TRACE(frame);
            const auto again = renderer->render(s.scene, s.camera, kSize, kSize);
            saveForInspection(again, std::string("reuse-") + c.name + "-" + std::to_string(frame));
            EXPECT_LE(largestDifference(*first, *again), 1);
        }
    }
}

TEST(RendererTessellationReuse, EveryChangeTheTrianglesDependOnTessellatesAnew) {
    REQUIRE_RENDERER(renderer);
    if (!renderer->renderer().capabilities().tessellation) GTEST_SKIP() << "no GPU tessellation";
    struct Case {
        const char* name;
        GeometryTessellator tessellator;
        std::function<void(BrickBox&)> change;
    };
    const GeometryTessellator world = adaptive(0.1, false), screen = adaptive(0.03, true);
    const Case cases[] = {
        {"displacement intensity", world, [](BrickBox& s) { s.material->displacement()->setIntensity(0.3); }},
        {"displacement map", world, [](BrickBox& s) { s.material->displacement()->setContents(BrickBox::bricks(8)); }},
        {"displacement map's transform", world,
         [](BrickBox& s) { s.material->displacement()->setContentsTransform(Transform::scaling(2, 2, 1)); }},
        {"tessellator", world, [](BrickBox& s) { s.box->geometry()->setTessellator(adaptive(0.5, false)); }},
        {"node scaled, edges measured in the world", world,
         [](BrickBox& s) { s.box->setTransform(s.box->transform() * Transform::scaling(1.2, 1.2, 1.2)); }},
        {"camera moved, edges measured on screen", screen,
         [](BrickBox& s) {
             s.camera->setPosition({0, 0, 4});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The changed scene drawn before anything of it is kept, then the scene before the change drawn until it
        // is kept, then the change again: that must not show what was kept before it.
        BrickBox s;
        s.box->geometry()->setTessellator(c.tessellator);
        const Transform box = s.box->transform();
        const auto camera = s.camera->position();
        const auto unchanged = [&] {
            s.material->displacement()->setContents(BrickBox::bricks(16));
            s.material->displacement()->setIntensity(0.15);
            s.material->displacement()->setContentsTransform(Transform::identity());
            s.box->geometry()->setTessellator(c.tessellator);
            s.box->setTransform(box);
            s.camera->setPosition(camera);
        };
        c.change(s);
        const auto changed = renderer->render(s.scene, s.camera, kSize, kSize);
        ASSERT_TRUE(changed);
        unchanged();
        BitmapPtr before;
        for (int frame = 0; frame < 6; ++frame)
            before = renderer->render(s.scene, s.camera, kSize, kSize);
        ASSERT_GT(largestDifference(*changed, *before), 40) << "the change must show";
        c.change(s);
        const auto after = renderer->render(s.scene, s.camera, kSize, kSize);
        saveForInspection(after, std::string("retessellated-") + c.name);
        EXPECT_LE(largestDifference(*changed, *after), 1);
        EXPECT_EQ(opaquePixels(*changed), opaquePixels(*after));
    }
}

TEST(RendererTessellationReuse, ATurnedNodeOrAMovedCameraKeepsTheRecordWhileTheLevelsStand) {
    REQUIRE_RENDERER(renderer);
    if (!renderer->renderer().capabilities().tessellation) GTEST_SKIP() << "no GPU tessellation";
    auto fresh = platform::render::OffscreenRenderer::create();
    ASSERT_TRUE(fresh);
    struct Case {
        const char* name;
        GeometryTessellator tessellator;
        std::function<void(BrickBox&)> change;
        bool levelsStand;
    };
    const Case cases[] = {
        // Turning the box about its centre keeps every edge's length in the world; at this edge length the screen
        // limit of adaptive tessellation never binds, so the levels stand.
        {"node turned, edges measured in the world", adaptive(0.25, false),
         [](BrickBox& s) { s.box->setTransform(s.box->transform() * Transform::rotation(0.4, 0, 1, 0)); }, true},
        // Every edge at the most levels there are, wherever the camera is.
        {"camera moved, edges at the highest level", adaptive(1e-4, true),
         [](BrickBox& s) {
             s.camera->setPosition({0.3, 0.2, 4.5});
         },
         true},
        {"camera moved closer, edges measured on screen", adaptive(0.03, true),
         [](BrickBox& s) {
             s.camera->setPosition({0, 0, 4});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrickBox s;
        s.box->geometry()->setTessellator(c.tessellator);
        // Drawn until kept (a frame settles, the next records, which may take a second go when the buffer was
        // too small).
        const std::size_t before = renderer->renderer().tessellationRecordings();
        for (int frame = 0; frame < 8 && renderer->renderer().tessellationRecordings() == before; ++frame)
            ASSERT_TRUE(renderer->render(s.scene, s.camera, kSize, kSize));
        const std::size_t recorded = renderer->renderer().tessellationRecordings();
        ASSERT_GT(recorded, before);
        c.change(s);
        BitmapPtr moved;
        for (int frame = 0; frame < 4; ++frame)
            moved = renderer->render(s.scene, s.camera, kSize, kSize);
        ASSERT_TRUE(moved);
        EXPECT_EQ(renderer->renderer().tessellationRecordings() == recorded, c.levelsStand);
        // Drawn from the record or tessellated anew, the picture is what a renderer that never saw the scene
        // before draws.
        const auto expected = fresh->render(s.scene, s.camera, kSize, kSize);
        ASSERT_TRUE(expected);
        saveForInspection(moved, std::string("kept-") + c.name);
        EXPECT_LE(largestDifference(*expected, *moved), 1);
    }
}

TEST(RendererTessellationReuse, WeldingKeepsTheTrianglesAndOnlyMergesVerticesEqualInEveryBit) {
    using platform::render::detail::RecordedVertex;
    const auto vertex = [](float x, float y, float normalZ = 1) {
        RecordedVertex v{};
        const float floats[16] = {x, y, 0, 0, 0, normalZ, x, y, 1, 0, 0, 1, 1, 1, 1, 1};
        std::memcpy(v.data(), floats, sizeof floats);
        return v;
    };
    // Two triangles sharing an edge, a third at the same corner positions with another normal (a box's edge), and
    // a fourth whose corner differs from the first's only by the sign of zero.
    const std::vector<RecordedVertex> triangles = {
        vertex(0, 0),     vertex(1, 0),     vertex(0, 1),     vertex(1, 0),    vertex(1, 1), vertex(0, 1),
        vertex(0, 0, -1), vertex(1, 0, -1), vertex(0, 1, -1), vertex(-0.f, 0), vertex(2, 0), vertex(2, 1)};
    std::vector<RecordedVertex> vertices;
    std::vector<std::uint32_t> indices;
    platform::render::detail::weld(triangles, vertices, indices);
    EXPECT_EQ(vertices.size(), 4u + 3u + 3u);
    ASSERT_EQ(indices.size(), triangles.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(indices[i], vertices.size());
        EXPECT_EQ(vertices[indices[i]], triangles[i]);
    }
    EXPECT_EQ(indices[3], indices[1]);
    EXPECT_EQ(indices[5], indices[2]);
    EXPECT_NE(indices[6], indices[0]);
    EXPECT_NE(indices[9], indices[0]);
}
