#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Render/MeshData.h"
#include "Platform/Render/ShaderConstants.h"
#include "Platform/Render/tests/RenderFixtures.h"

using namespace fixtures;
using platform::render::detail::extractMesh;
using platform::render::detail::MeshPrimitive;

namespace {

SharedBytes bytes(std::vector<std::uint8_t> data) {
    return std::make_shared<std::vector<std::uint8_t>>(std::move(data));
}

} // namespace

TEST(MeshData, StripsAndPolygonsBecomeTrianglesAndBadIndicesAreDropped) {
    auto positions =
        GeometrySource::fromFloats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 3, GeometrySourceSemantic::vertex);
    auto strip = std::make_shared<GeometryElement>(bytes({0, 1, 2, 3}), GeometryPrimitiveType::triangleStrip, 2, 1);
    // One quad: corner count 4, then its corners.
    auto polygon = std::make_shared<GeometryElement>(bytes({4, 0, 1, 3, 2}), GeometryPrimitiveType::polygon, 1, 1);
    auto bad = std::make_shared<GeometryElement>(bytes({0, 1, 9, 0, 1, 2}), GeometryPrimitiveType::triangles, 2, 1);
    auto mesh = extractMesh(*Geometry::make({positions}, {strip, polygon, bad}));
    ASSERT_EQ(mesh.elements.size(), 3u);
    // The strip's second triangle is turned so both face the same way.
    EXPECT_EQ(mesh.elements[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(mesh.elements[1].indices, (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));
    EXPECT_EQ(mesh.elements[2].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // No normals in the geometry: they are made from the faces (+z for these counter-clockwise triangles).
    EXPECT_FLOAT_EQ(mesh.vertices[0].normal[2], 1.0f);
}

// An element whose indices lie in a buffer it shares (a file's) reads them at its offset: the bytes before them are
// not indices.
TEST(MeshData, AnElementInASharedBufferReadsItsOwnBytes) {
    auto positions =
        GeometrySource::fromFloats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 3, GeometrySourceSemantic::vertex);
    const SharedBytes buffer = bytes({9, 9, 0, 1, 2, 2, 1, 3, 7, 7});
    auto shared = std::make_shared<GeometryElement>(buffer, GeometryPrimitiveType::triangles, 2, 1, 2, 6);
    auto mesh = extractMesh(*Geometry::make({positions}, {shared}));
    ASSERT_EQ(mesh.elements.size(), 1u);
    EXPECT_EQ(mesh.elements[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
}

TEST(MeshData, CountsBeyondTheBytesAreCutToWhatIsThere) {
    // Two float positions, but the source claims a billion.
    auto positions = std::make_shared<GeometrySource>(bytes(std::vector<std::uint8_t>(24, 0)),
                                                      GeometrySourceSemantic::vertex, 1'000'000'000, true, 3, 4, 0, 12);
    auto lines = std::make_shared<GeometryElement>(bytes({0, 1}), GeometryPrimitiveType::line, 1'000'000, 1);
    auto mesh = extractMesh(*Geometry::make({positions}, {lines}));
    EXPECT_EQ(mesh.vertices.size(), 2u);
    ASSERT_EQ(mesh.elements.size(), 1u);
    EXPECT_EQ(mesh.elements[0].primitive, MeshPrimitive::lines);
    EXPECT_EQ(mesh.elements[0].indices.size(), 2u);
}

TEST(MeshData, TangentsFollowTheTextureAndSubdivisionKeepsTheSurface) {
    auto mesh = extractMesh(*makeQuad());
    // u grows along +x; v grows downwards (-y), so the bitangent cross(n, t) * w points along -y.
    const auto& v = mesh.vertices[0];
    EXPECT_NEAR(v.tangent[0], 1, 1e-6);
    EXPECT_NEAR(v.tangent[3], -1, 1e-6);
    auto finer = platform::render::detail::subdivide(mesh, 2);
    EXPECT_EQ(finer.elements[0].indices.size(), mesh.elements[0].indices.size() * 16);
    EXPECT_EQ(finer.vertices.size(), 25u); // a 4 x 4 grid of cells, shared edges shared
    EXPECT_NEAR(finer.longestEdge(), mesh.longestEdge() / 4, 1e-6);
}

TEST(MeshData, VerticesAtOnePositionDisplaceAlikeAndPatchesKnowTheTriangleAcross) {
    using platform::render::detail::patchVertices;
    auto mesh = extractMesh(*makeBox());
    platform::render::detail::weldDisplacement(mesh);
    // Each corner is three faces' vertices: all move along the corner's diagonal, far enough to keep each face's
    // height, and read their height at the same two points.
    for (const auto& v : mesh.vertices) {
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(v.displacementNormal[c], v.position[c]);
        int sharing = 0;
        for (const auto& w : mesh.vertices) {
            if (std::equal(v.position, v.position + 3, w.position)) {
                ++sharing;
                EXPECT_TRUE(std::equal(v.heightUV, v.heightUV + 4, w.heightUV));
            }
        }
        EXPECT_EQ(sharing, 3);
    }
    // A vertex alone at its position keeps its normal and its uv.
    auto quad = extractMesh(*makeQuad(2));
    platform::render::detail::weldDisplacement(quad);
    const auto& middle = quad.vertices[4];
    EXPECT_EQ(std::vector<float>(middle.displacementNormal, middle.displacementNormal + 3),
              (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(std::vector<float>(middle.heightUV, middle.heightUV + 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));

    // Across a box edge the patch names the other face's vertices at the edge's ends; across a face's diagonal the
    // two triangles share their vertices.
    const auto patches = platform::render::detail::patchIndices(mesh);
    ASSERT_EQ(patches.size(), 1u);
    ASSERT_EQ(patches[0].size(), mesh.elements[0].indices.size() / 3 * patchVertices);
    int acrossFaces = 0, acrossDiagonals = 0;
    for (std::size_t p = 0; p < patches[0].size(); p += patchVertices) {
        const std::uint32_t* patch = patches[0].data() + p;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t ends[2] = {patch[(k + 1) % 3], patch[(k + 2) % 3]};
            const std::uint32_t* across = patch + 3 + 2 * k;
            for (int e = 0; e < 2; ++e) {
                EXPECT_TRUE(std::equal(mesh.vertices[ends[e]].position, mesh.vertices[ends[e]].position + 3,
                                       mesh.vertices[across[e]].position));
            }
            const bool sameFace = across[0] / 4 == ends[0] / 4; // makeBox gives each face four vertices
            if (sameFace) {
                EXPECT_EQ(across[0], ends[0]);
                EXPECT_EQ(across[1], ends[1]);
            }
            (sameFace ? acrossDiagonals : acrossFaces) += 1;
        }
    }
    EXPECT_EQ(acrossFaces, 24);     // twelve box edges, seen from both sides
    EXPECT_EQ(acrossDiagonals, 12); // six diagonals, seen from both sides
}
