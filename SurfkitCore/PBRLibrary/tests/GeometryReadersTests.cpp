/*
 * Checks how toArray, vector3 and coord2 turn raw bytes into typed values. The geometry tests pack
 * numbers into a shared byte buffer, lay GeometrySource views over it and compare what the readers
 * decode. After the semantic, a view takes the vector count, a float flag, components per vector,
 * bytes per component, byte offset and byte stride. A layout the readers do not accept gives an
 * empty vector, not an exception or a partial result.
 */
#include "SurfkitCore/PBRLibrary/GeometryReaders.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace surfkit;
using platform::scene::GeometrySource;
using platform::scene::GeometrySourceSemantic;

namespace {

// Copies the floats in the machine's own byte order. An empty vector may have a null data(), which
// memcpy must not be given even for zero bytes, hence the guard.
platform::scene::SharedBytes bytesOf(const std::vector<float>& values) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(values.size() * sizeof(float));
    if (!values.empty()) std::memcpy(bytes->data(), values.data(), bytes->size());
    return bytes;
}

} // namespace

TEST(GeometryReaders, ToArrayIgnoresTrailingBytes) {
    // As 32-bit values, ten bytes give two and leave two bytes over; as 16-bit values they give 10
    // / 2 = 5 with none left. The expected 1 and 2 assume a little-endian machine.
    const std::vector<std::uint8_t> ten = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9};
    EXPECT_EQ(toArray<std::uint32_t>(ten), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(toArray<std::uint16_t>(ten).size(), 5u);
    EXPECT_TRUE(toArray<std::uint32_t>(std::vector<std::uint8_t>{}).empty());
    EXPECT_EQ(toArray<float>(*bytesOf({1.5f, -2.0f})), (std::vector<float>{1.5f, -2.0f}));
}

TEST(GeometryReaders, InterleavedPositionsAndNormals) {
    // position, normal, position, normal: stride 24, offsets 0 and 12.
    const auto data = bytesOf({1, 2, 3, 0, 0, 1, 4, 5, 6, 0, 1, 0});
    // The last vector needs only its own 12 bytes, not a whole stride: the normals end at 12 + 24
    // + 12 = 48, exactly the buffer's length. A bound of offset + count * stride, 12 + 48 = 60,
    // would refuse them.
    const GeometrySource positions(data, GeometrySourceSemantic::vertex, 2, true, 3, 4, 0, 24);
    const GeometrySource normals(data, GeometrySourceSemantic::normal, 2, true, 3, 4, 12, 24);
    EXPECT_EQ(vector3(positions), (std::vector<FloatVector3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(vector3(normals), (std::vector<FloatVector3>{{0, 0, 1}, {0, 1, 0}}));
}

TEST(GeometryReaders, TextureCoordinatesTakeTheFirstTwoFloats) {
    const auto data = bytesOf({0.25f, 0.75f, 9, 1, 0, 9});
    const GeometrySource uv(data, GeometrySourceSemantic::texcoord, 2, true, 3, 4, 0, 12);
    EXPECT_EQ(coord2(uv), (std::vector<TextureCoord>{{0.25f, 0.75f}, {1, 0}}));
    // Four components per vector: the rest is ignored.
    const GeometrySource wide(bytesOf({1, 2, 3, 4}), GeometrySourceSemantic::vertex, 1, true, 4, 4, 0, 16);
    EXPECT_EQ(vector3(wide), (std::vector<FloatVector3>{{1, 2, 3}}));
}

TEST(GeometryReaders, LayoutsOutsideWhatTheReadersAcceptGiveNothing) {
    // Six floats make 24 bytes. Three vectors at stride 12 would need 36, and offset 16 leaves 8
    // bytes for a vector of 12. The two-float case fits exactly, so only its component count can
    // refuse it. For the huge stride, count * stride is INT64_MAX - 1, and adding 12 to that would
    // overflow.
    const auto data = bytesOf({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* label;
        GeometrySource source;
    } cases[] = {
        {"no vectors", GeometrySource(data, GeometrySourceSemantic::vertex, 0, true, 3, 4, 0, 12)},
        {"two floats for vector3", GeometrySource(data, GeometrySourceSemantic::vertex, 3, true, 2, 4, 0, 8)},
        {"data ends before the last vector",
         GeometrySource(data, GeometrySourceSemantic::vertex, 3, true, 3, 4, 0, 12)},
        {"offset past the end", GeometrySource(data, GeometrySourceSemantic::vertex, 1, true, 3, 4, 16, 12)},
        {"huge stride", GeometrySource(data, GeometrySourceSemantic::vertex, 2, true, 3, 4, 0, INT64_MAX / 2)},
        {"negative offset", GeometrySource(data, GeometrySourceSemantic::vertex, 1, true, 3, 4, -4, 12)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(vector3(c.source).empty()) << c.label;
    const GeometrySource oneFloat(data, GeometrySourceSemantic::texcoord, 2, true, 1, 4, 0, 4);
    EXPECT_TRUE(coord2(oneFloat).empty());
}

TEST(GeometryReaders, ComponentsAreReadAsFloatsWhateverTheFlag) {
    // The flag counts for eight-byte components, where false means refusal, but not for four-byte
    // ones.
    const GeometrySource flagged(bytesOf({7, 8, 9}), GeometrySourceSemantic::vertex, 1, false, 3, 4, 0, 12);
    EXPECT_EQ(vector3(flagged), (std::vector<FloatVector3>{{7, 8, 9}}));
}

TEST(GeometryReaders, DoubleSourcesAreReadAsDoubles) {
    // Interleaved double positions and texture coordinates: x y z s t, stride 40.
    const std::vector<double> values = {1.5, -2.25, 3e10, 0.125, 0.875, -4, 5, 6, 1, 0};
    auto data = std::make_shared<std::vector<std::uint8_t>>(values.size() * sizeof(double));
    std::memcpy(data->data(), values.data(), data->size());
    // Five doubles per vertex make the stride 5 * 8 = 40, and s follows three of them, at 24.
    // Results are narrowed to float, so 3e10 comes back as the nearest float.
    const GeometrySource positions(data, GeometrySourceSemantic::vertex, 2, true, 3, 8, 0, 40);
    const GeometrySource uv(data, GeometrySourceSemantic::texcoord, 2, true, 2, 8, 24, 40);
    EXPECT_EQ(vector3(positions), (std::vector<FloatVector3>{{1.5f, -2.25f, 3e10f}, {-4, 5, 6}}));
    EXPECT_EQ(coord2(uv), (std::vector<TextureCoord>{{0.125f, 0.875f}, {1, 0}}));
}

TEST(GeometryReaders, OtherComponentFormsAreRefused) {
    // Slices long enough for three 32-bit floats, in forms that are not floats of four or eight bytes.
    const auto data = std::make_shared<std::vector<std::uint8_t>>(48, std::uint8_t(1));
    // Both vectors fit into the 48 bytes in each case, so a check of size alone would let them
    // through. The component width and the flag have to decide.
    struct Case {
        const char* label;
        GeometrySource source;
    } cases[] = {
        {"64-bit integers", GeometrySource(data, GeometrySourceSemantic::vertex, 2, false, 3, 8, 0, 24)},
        {"16-bit integers", GeometrySource(data, GeometrySourceSemantic::vertex, 2, false, 6, 2, 0, 12)},
        {"bytes", GeometrySource(data, GeometrySourceSemantic::vertex, 2, false, 12, 1, 0, 12)},
        {"half floats", GeometrySource(data, GeometrySourceSemantic::vertex, 2, true, 6, 2, 0, 12)},
        {"three-byte components", GeometrySource(data, GeometrySourceSemantic::vertex, 2, true, 4, 3, 0, 12)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(vector3(c.source).empty()) << c.label;
        EXPECT_TRUE(coord2(c.source).empty()) << c.label;
    }
}
