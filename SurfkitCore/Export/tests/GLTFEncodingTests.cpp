// The glTF JSON writer, the extension records, the buffer stores and the encoding of an asset, compared as parsed
// JSON.
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/AtomicFile.h"
#include "SurfkitCore/Export/GLTFBufferCoordinator.h"
#include "SurfkitCore/Export/GLTFEncoder.h"
#include "SurfkitCore/Export/KHRMaterialClearCoat.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"

namespace surfkit {
namespace {

using nlohmann::json;
using testing::writeText;
namespace fs = std::filesystem;

// Parsing makes comparisons independent of spacing and member order, and text that is not valid
// JSON throws here and fails the test. Since numbers compare by value, an expected 0 matches
// whether it was written from an integer or a float.
json parsed(const GLTFJSONValue& value, bool pretty = false) {
    return json::parse(value.text(pretty));
}

TEST(GLTFJSONValueTests, WritesSortedMembersEscapedSlashesAndShortestFloats) {
    GLTFJSONValue value = GLTFJSONValue::object();
    value["b"] = 0.1f;
    // Capital "B" must come before "a" in the output because members are ordered by character
    // code, not alphabetically without case.
    value["B"] = 1.0f;
    // This is 2 to the power of 32, one more than an unsigned 32-bit number holds, so any
    // narrowing on the way to the text would show.
    value["a"] = std::int64_t{4294967296};
    value["uri"] = "a/b\"c\n";
    value["list"] = GLTFJSONValue::array();
    // Compared as raw text, because parsing would hide member order, the escaped slash and float
    // digits. 0.1f widened to double would print as 0.10000000149011612; the shortest text that
    // still reads back as the same float is 0.1.
    EXPECT_EQ(value.text(false), R"({"B":1,"a":4294967296,"b":0.1,"list":[],"uri":"a\/b\"c\n"})");
    EXPECT_EQ(value.text(true), "{\n  \"B\": 1,\n  \"a\": 4294967296,\n  \"b\": 0.1,\n  \"list\": [],\n"
                                "  \"uri\": \"a\\/b\\\"c\\n\"\n}\n");
    GLTFJSONValue nested = GLTFJSONValue::object();
    // The member "x" does not exist yet: indexing creates it and the first push turns it into an
    // array, with no explicit array() needed.
    nested["x"].push(1);
    nested["x"].push(2.5f);
    EXPECT_EQ(nested.text(true), "{\n  \"x\": [\n    1,\n    2.5\n  ]\n}\n");
    // The largest finite float still has to be written, in exponent form, and not be mistaken for
    // infinity.
    EXPECT_EQ(GLTFJSONValue(3.4028235e38f).text(false), "3.4028235e+38");
}

TEST(GLTFJSONValueTests, ALongTextIsEscapedWhole) {
    // Several megabytes with characters to escape everywhere, also right at the ends of megabyte pieces.
    std::string text;
    // Each step adds three characters, so the text ends at 3145734 bytes, the first multiple of
    // three at or above 3 * 2^20 + 5. The odd length leaves a short remainder after the last full
    // megabyte.
    for (int i = 0; text.size() < (3u << 20) + 5; ++i)
        text += i % 7 == 0 ? "/\"\n" : "abc";
    // Puts a slash on the last character of the first megabyte and on the first character of the
    // second and third, where a writer working in pieces could lose an escape or write it twice.
    for (const std::size_t at : {std::size_t(1) << 20, (std::size_t(1) << 20) - 1, std::size_t(2) << 20})
        text[at] = '/';
    GLTFJSONValue value = GLTFJSONValue::object();
    value["uri"] = text;
    const std::string written = value.text(false);
    EXPECT_EQ(json::parse(written)["uri"], text);
    // Every "/" is written as "\/".
    std::size_t bare = 0;
    // The round trip above cannot prove this, since a JSON parser accepts "/" and "\/" alike. The
    // text itself holds no backslash, so one directly before a slash can only be its escape.
    // Looking at i - 1 is fine because the output starts with "{", which stops the condition at
    // index 0.
    for (std::size_t i = 0; i < written.size(); ++i)
        if (written[i] == '/' && written[i - 1] != '\\') ++bare;
    EXPECT_EQ(bare, 0u);
}

TEST(GLTFJSONValueTests, RefusesNumbersThatAreNotFinite) {
    // JSON has no notation for NaN or the infinities. The number sits one level down, so the check
    // has to reach nested values, and storing it must succeed: only text() is expected to throw.
    for (const float number : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()}) {
        GLTFJSONValue value = GLTFJSONValue::object();
        value["deep"]["n"] = number;
        EXPECT_THROW(value.text(false), GLTFEncodingError);
    }
}

TEST(KHRTextureTransformTests, EncodesOnlyWhatDiffersFromTheDefaults) {
    struct Case {
        KHRTextureTransform transform;
        json expected;
    };
    const float pi = static_cast<float>(M_PI);
    // The members are offset, scale, rotation and texCoord. One changed component brings out the
    // whole pair, as offset {0, 0.5} shows, while members left at their defaults stay out, so an
    // untouched transform is an empty object.
    const Case cases[] = {
        {{}, json::object()},
        {{{0, 0}, {2, 2}, 0, 0}, {{"scale", {2, 2}}}},
        {{{0, 0}, {1, 1}, pi / 2, 1}, {{"rotation", 1.5707964}, {"texCoord", 1}}},
        {{{0, 0.5f}, {1, 1}, 0, 0}, {{"offset", {0, 0.5}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.transform.encode()), c.expected);
    KHRTextureTransform nan;
    // NaN differs from the default rotation, so it must not be dropped as unchanged but has to
    // surface as an error.
    nan.rotation = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(nan.encode().text(false), GLTFEncodingError);
}

TEST(KHRMaterialClearCoatTests, WritesBothFactorsAndTheTextureUnderBothKeys) {
    // Takes the place of the asset's own texture encoding: it ignores its argument and returns a
    // fixed index, so the extension can be tested without any asset.
    const auto encoder = [](const GLTFTextureInfo&) {
        GLTFJSONValue info = GLTFJSONValue::object();
        info["index"] = 3;
        return info;
    };
    KHRMaterialClearCoat coat;
    // Both factors are written even at 0, while a missing texture adds no key. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(parsed(coat.encode(encoder)), (json{{"clearcoatFactor", 0}, {"clearcoatRoughnessFactor", 0}}));
    coat.clearcoatFactor = 1;
    coat.clearcoatRoughnessFactor = 0.25f;
    coat.clearcoatTexture = std::make_shared<GLTFTextureInfo>();
    // The single clearcoatTexture field ends up under two keys, so both entries carry the same
    // index.
    EXPECT_EQ(parsed(coat.encode(encoder)), (json{{"clearcoatFactor", 1},
                                                  {"clearcoatRoughnessFactor", 0.25},
                                                  {"clearcoatTexture", {{"index", 3}}},
                                                  {"clearcoatRoughnessTexture", {{"index", 3}}}}));
}

TEST(GLTFBufferStoreTests, PadsEachChunkToItsStride) {
    EXPECT_EQ(GLTFBufferStore::bytesToFill(6, 4), 2);
    EXPECT_EQ(GLTFBufferStore::bytesToFill(8, 4), 0);
    // A stride of zero or below means no padding, which also keeps the calculation away from a
    // division by zero.
    EXPECT_EQ(GLTFBufferStore::bytesToFill(7, 0), 0);
    EXPECT_EQ(GLTFBufferStore::bytesToFill(7, -4), 0);
    // 104 is 8 past the multiple 96, so 24 bytes are needed to reach 128.
    EXPECT_EQ(GLTFBufferStore::bytesToFill(104, 32), 24);

    GLTFBufferStore store("test");
    // Six bytes with stride 4 grow to eight; the two added at indices 6 and 7 are zeros, not
    // repeats of the data.
    store.appendChunk(std::vector<std::uint8_t>(6, 0xAB), 4, std::make_shared<GLTFBufferView>());
    EXPECT_EQ(store.data().size(), 8u);
    EXPECT_EQ(store.data()[5], 0xAB);
    EXPECT_EQ(store.data()[6], 0);
    EXPECT_EQ(store.byteOffsetFor(0), 8);
    // The 8 bytes present plus 96 make 104, and 24 bytes of padding bring the store to 128, a
    // multiple of 32.
    store.appendChunk(std::vector<std::uint8_t>(96, 1), 32, std::make_shared<GLTFBufferView>());
    EXPECT_EQ(store.data().size(), 128u);
    EXPECT_EQ(store.byteOffset(), 128);
    // With stride 0 the three bytes are added as they are, giving 131, so the store may end at an
    // odd offset.
    store.appendChunk(std::vector<std::uint8_t>(3, 1), 0, std::make_shared<GLTFBufferView>());
    EXPECT_EQ(store.byteOffset(), 131);
    EXPECT_EQ(store.description(), "test length: 131 byteOffset: 131");
}

TEST(GLTFBufferStoreTests, EncodesItsLocation) {
    GLTFBufferStore store("test");
    // The marker asks for the bytes inline. The payload is built at each encode: it is empty now
    // and becomes "YWJj" after "abc" is appended, without setting the URI again.
    store.setURI(GLTFBufferStore::dataURIMarker);
    EXPECT_EQ(parsed(store.encode()), (json{{"byteLength", 0}, {"uri", "data:application/octet-stream;base64,"}}));
    store.appendChunk({'a', 'b', 'c'}, 0, std::make_shared<GLTFBufferView>());
    EXPECT_EQ(parsed(store.encode()), (json{{"byteLength", 3}, {"uri", "data:application/octet-stream;base64,YWJj"}}));
    store.setURI("scene_0.bin");
    EXPECT_EQ(parsed(store.encode()), (json{{"byteLength", 3}, {"uri", "scene_0.bin"}}));
    // Without a URI only the length is written, the form a binary glTF file uses for the buffer it
    // carries itself.
    store.setURI(std::nullopt);
    EXPECT_EQ(parsed(store.encode()), (json{{"byteLength", 3}}));
}

TEST(GLTFBufferCoordinatorTests, KeepsItsCurrentStoreAndFindsViewsByIdentity) {
    GLTFBufferCoordinator coordinator;
    ASSERT_EQ(coordinator.bufferStores().size(), 1u);
    EXPECT_EQ(coordinator.currentStore().data().size(), 0u);
    const auto view = std::make_shared<GLTFBufferView>();
    coordinator.appendChunk({1, 2}, 4, view);
    EXPECT_EQ(coordinator.index(view), 0);
    // The copy has equal contents but is another object, so it is not found. Lookup by value would
    // confuse two views that happen to describe the same range.
    EXPECT_EQ(coordinator.index(std::make_shared<GLTFBufferView>(*view)), std::nullopt);
    // With one store, 1 is just past the end and -1 just before the start. Both are ignored and
    // the current index stays at 0.
    for (const std::int64_t outside : {std::int64_t{1}, std::int64_t{-1}}) {
        coordinator.setCurrentIndex(outside);
        EXPECT_EQ(coordinator.currentIndex(), 0);
    }
    coordinator.clear();
    // Has to be checked before currentStore() is called, because that call creates a new empty
    // store when there is none, as the last two checks show.
    EXPECT_TRUE(coordinator.bufferStores().empty());
    EXPECT_EQ(coordinator.currentStore().data().size(), 0u);
    EXPECT_EQ(coordinator.bufferStores().size(), 1u);
}

class GLTFEncoderTests : public testing::ExportTest {};

TEST_F(GLTFEncoderTests, AnEmptyAssetWritesNoEmptyList) {
    // glTF readers refuse empty lists: an asset of nothing is its header and one empty scene.
    GLTFAsset asset;
    asset.scenes.push_back(std::make_shared<GLTFScene>());
    GLTFBufferCoordinator buffers;
    // The coordinator already holds one empty store and there is no export info; neither may cause
    // an error or a "buffers" member.
    const json result = parsed(GLTFEncoder(asset, buffers, nullptr).encodeAsset());
    EXPECT_EQ(result, (json{{"asset", {{"generator", "Lumatex - lumatex.org"}, {"version", "2.0"}}},
                            {"scenes", {json::object()}},
                            {"scene", 0}}));
}

TEST_F(GLTFEncoderTests, WritesMembersAsGLTFWantsThem) {
    GLTFAsset asset;
    GLTFBufferCoordinator buffers;
    auto image = std::make_shared<GLTFImage>();
    image->bufferView = std::make_shared<GLTFBufferView>();
    image->bufferView->byteLength = 3;
    image->mimeType = "image/png";
    // Three bytes with stride 4 make the buffer 4 bytes long while the view keeps its length of 3,
    // so padding counts for the buffer only.
    buffers.appendChunk({1, 2, 3}, 4, image->bufferView);
    asset.bufferViews.push_back(image->bufferView);
    asset.images.push_back(image);
    auto texture = std::make_shared<GLTFTexture>();
    texture->sampler = std::make_shared<GLTFSampler>(); // not listed
    texture->source = image;
    asset.textures.push_back(texture);
    // One texture info serves several slots. The strength belongs to the occlusion entry alone and
    // must not leak into metallicRoughnessTexture, which is written from the same object.
    auto shared = std::make_shared<GLTFTextureInfo>();
    shared->texture = texture;
    auto material = std::make_shared<GLTFMaterial>();
    material->occlusionTexture = shared;
    material->metallicRoughnessTexture = shared;
    material->occlusionStrength = 0.5f;
    // An alpha of 0.5 in the base color does not change the alpha mode, which is still expected to
    // be OPAQUE.
    material->baseColorFactor = {1, 1, 1, 0.5f};
    auto plain = std::make_shared<GLTFMaterial>();
    plain->emissiveTexture = shared;
    plain->occlusionTexture = shared;
    plain->occlusionStrength = 0;
    asset.materials = {material, plain};
    auto perspective = std::make_shared<GLTFCamera>();
    // No zfar is set, so the key is left out of the perspective camera; glTF reads that as a
    // projection without a far limit.
    perspective->yfov = 1;
    perspective->znear = 0.1f;
    auto orthographic = std::make_shared<GLTFCamera>();
    orthographic->type = GLTFCameraType::orthographic;
    orthographic->zfar = 100;
    orthographic->znear = 0.1f;
    orthographic->xmag = orthographic->ymag = 2;
    asset.cameras = {perspective, orthographic};
    auto child = std::make_shared<GLTFNode>();
    // Element 12 is the x translation in glTF's column-major order. Even this tiny change must
    // write the matrix, so a comparison with a tolerance would fail here; the untouched matrix of
    // the root is left out.
    child->matrix[12] = 1e-7f;
    child->camera = orthographic;
    auto root = std::make_shared<GLTFNode>();
    root->name = "root";
    // The second child is not in asset.nodes and so has no index to refer to. It is dropped, and
    // root's children become just {1}.
    root->children = {child, std::make_shared<GLTFNode>()};
    asset.nodes = {root, child};
    asset.scenes.push_back(std::make_shared<GLTFScene>(GLTFScene{{root}}));
    asset.extensionsUsed = {"KHR_materials_clearcoat"};

    ExportInfo exportInfo = info(folder_ / "scene.glb");
    const json result = parsed(GLTFEncoder(asset, buffers, &exportInfo).encodeAsset());
    // References between objects are written as positions in the asset's lists. The texture's
    // sampler is in no list, so only its source remains.
    EXPECT_EQ(result["textures"], (json{{{"source", 0}}}));
    EXPECT_EQ(result["images"], (json{{{"bufferView", 0}, {"mimeType", "image/png"}}}));
    EXPECT_EQ(result["buffers"], (json{{{"byteLength", 4}}}));
    EXPECT_EQ(result["bufferViews"], (json{{{"buffer", 0}, {"byteLength", 3}, {"byteOffset", 0}}}));
    EXPECT_EQ(result["materials"][0], (json{{"alphaMode", "OPAQUE"},
                                            {"occlusionTexture", {{"index", 0}, {"strength", 0.5}, {"texCoord", 0}}},
                                            {"pbrMetallicRoughness",
                                             {{"baseColorFactor", {1, 1, 1, 0.5}},
                                              {"metallicFactor", 1},
                                              {"metallicRoughnessTexture", {{"index", 0}, {"texCoord", 0}}},
                                              {"roughnessFactor", 1}}}}));
    // The emissive factor accompanies an emissive texture even when it is all zeros; the first
    // material has no such texture and no factor.
    EXPECT_EQ(result["materials"][1]["emissiveFactor"], (json{0, 0, 0}));
    EXPECT_FALSE(result["materials"][1]["occlusionTexture"].contains("strength"));
    EXPECT_EQ(result["cameras"], (json{{{"type", "perspective"}, {"perspective", {{"yfov", 1}, {"znear", 0.1}}}},
                                       {{"type", "orthographic"},
                                        {"orthographic", {{"xmag", 2}, {"ymag", 2}, {"zfar", 100}, {"znear", 0.1}}}}}));
    EXPECT_EQ(result["nodes"][0], (json{{"name", "root"}, {"children", {1}}}));
    EXPECT_EQ(result["nodes"][1]["camera"], 1);
    EXPECT_EQ(result["nodes"][1]["matrix"].size(), 16u);
    EXPECT_EQ(result["nodes"][1]["matrix"][12].get<float>(), 1e-7f);
    EXPECT_EQ(result["scenes"], (json{{{"nodes", {0}}}}));
    EXPECT_EQ(result["extensionsUsed"], (json{"KHR_materials_clearcoat"}));
    EXPECT_FALSE(result.contains("samplers"));
}

TEST_F(GLTFEncoderTests, AccessorsWithoutDataAreLeftOutAndReferencesCountOnlyWrittenOnes) {
    GLTFAsset asset;
    GLTFBufferCoordinator buffers;
    // Adds the view and its accessor to the asset together, so both have the same position in
    // their lists. A length of 0 makes an accessor without data.
    const auto accessorOn = [&](std::int64_t length) {
        auto accessor = std::make_shared<GLTFAccessor>();
        accessor->bufferView = std::make_shared<GLTFBufferView>();
        accessor->bufferView->byteLength = length;
        accessor->componentType = 5126;
        accessor->dimension = length == 0 ? 0 : 3;
        asset.bufferViews.push_back(accessor->bufferView);
        asset.accessors.push_back(accessor);
        return accessor;
    };
    // Comes first on purpose for the numbering: leaving it out moves position from accessor 1 to 0
    // and index from 2 to 1, and references that counted the whole list would be wrong.
    const auto empty = accessorOn(0);
    const auto position = accessorOn(12);
    position->count = 1;
    position->min = {0, 0, 0};
    position->max = {1, 1, 1};
    const auto index = accessorOn(4);
    // Zero matches no element type, so the type is written as "unknown", yet the accessor stays
    // because its view has bytes.
    index->dimension = 0;
    auto mesh = std::make_shared<GLTFMesh>();
    // The attribute with an empty name is skipped although its accessor has data, and the null
    // material adds no key.
    mesh->primitives.push_back(
        {{{"POSITION", position}, {"", position}}, index, GLTFPrimitiveMode::triangles, nullptr});
    mesh->primitives.push_back({{{"POSITION", empty}}, empty, GLTFPrimitiveMode::triangles, nullptr});
    asset.meshes.push_back(mesh);
    const json result = parsed(GLTFEncoder(asset, buffers, nullptr).encodeAsset());
    ASSERT_EQ(result["accessors"].size(), 2u);
    // The accessor moved up to 0 but still points to view 1, since views keep their place in the
    // full list.
    EXPECT_EQ(result["accessors"][0], (json{{"bufferView", 1},
                                            {"byteOffset", 0},
                                            {"componentType", 5126},
                                            {"count", 1},
                                            {"type", "VEC3"},
                                            {"min", {0, 0, 0}},
                                            {"max", {1, 1, 1}}}));
    EXPECT_EQ(result["accessors"][1]["type"], "unknown");
    // The second primitive refers only to the empty accessor, so both its attributes and its
    // indices disappear and the mode alone is left.
    EXPECT_EQ(result["meshes"][0]["primitives"],
              (json{{{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"mode", 4}}, {{"mode", 4}}}));
}

TEST_F(GLTFEncoderTests, GivesEachFormItsBufferLocation) {
    struct Case {
        const char* file;
        PBRDocumentFileType type;
        std::optional<std::string> uri;
    };
    // With taken_0.bin and taken_0_1.bin present, the search for a free name has to go on to
    // taken_0_2.bin rather than stop after one try.
    writeText(folder_ / "taken_0.bin", "x");
    writeText(folder_ / "taken_0_1.bin", "x");
    // The buffer name comes from the file's stem plus "_0", with a space turned into an
    // underscore. The embedded payload decodes to 1, 2, 3, 0: the padding byte is part of the
    // buffer.
    const Case cases[] = {
        {"scene.gltf", PBRDocumentFileType::glTFPlusBin, "scene_0.bin"},
        {"taken.gltf", PBRDocumentFileType::glTFPlusBin, "taken_0_2.bin"},
        {"my scene.gltf", PBRDocumentFileType::glTFPlusBin, "my_scene_0.bin"},
        {"scene.gltf", PBRDocumentFileType::glTFEmbedded, "data:application/octet-stream;base64,AQIDAA=="},
        {"scene.glb", PBRDocumentFileType::glTFBinary, std::nullopt},
    };
    for (const Case& c : cases) {
        GLTFAsset asset;
        GLTFBufferCoordinator buffers;
        auto view = std::make_shared<GLTFBufferView>();
        view->byteLength = 3;
        buffers.appendChunk({1, 2, 3}, 4, view);
        ExportInfo exportInfo = info(folder_ / c.file);
        exportInfo.fileType = c.type;
        const json buffer = parsed(GLTFEncoder(asset, buffers, &exportInfo).encodeAsset())["buffers"][0];
        // The key is tested first because indexing a const json with a missing key is undefined
        // behavior.
        EXPECT_EQ(buffer.contains("uri") ? std::optional<std::string>(buffer["uri"]) : std::nullopt, c.uri) << c.file;
    }
    setDelimiter("-");
    // A name that is not taken gets only the extension, with no counter.
    EXPECT_EQ(GLTFEncoder::uniqueBufferFileName(folder_, "scene-0"), "scene-0.bin");
}

TEST_F(GLTFEncoderTests, AnEmptyStoreWritesNoBuffer) {
    GLTFAsset asset;
    GLTFBufferCoordinator buffers;
    ExportInfo exportInfo = info(folder_ / "scene.gltf");
    EXPECT_FALSE(parsed(GLTFEncoder(asset, buffers, &exportInfo).encodeAsset()).contains("buffers"));
}

TEST_F(GLTFEncoderTests, ImageLocationsAreRelativeOnlyBelowTheFolder) {
    const fs::path folder = "/a/b";
    EXPECT_EQ(GLTFEncoder::imageURI("/a/b/scene_textures/wood.png", folder), "scene_textures/wood.png");
    // "/a/bc" begins with the same characters as "/a/b" but is another folder, so whole path
    // components must be compared. The next case has the folder's path in the middle, which does
    // not count either.
    EXPECT_EQ(GLTFEncoder::imageURI("/a/bc/wood.png", folder), "/a/bc/wood.png");
    EXPECT_EQ(GLTFEncoder::imageURI("/x/a/b/wood.png", folder), "/x/a/b/wood.png");
    // A bare "#" would start a fragment and a bare "%" an escape, so both are percent-encoded like
    // the space. Non-ASCII characters are encoded per UTF-8 byte, while slashes stay as
    // separators.
    EXPECT_EQ(GLTFEncoder::imageURI("/a/b/my wood#1%.png", folder), "my%20wood%231%25.png");
    EXPECT_EQ(GLTFEncoder::imageURI("/a/b/h\xC3\xBC.png", folder), "h%C3%BC.png");
    EXPECT_EQ(GLTFEncoder::imageURI("/a/b/wood.png", std::nullopt), "/a/b/wood.png");
}

TEST_F(GLTFEncoderTests, WritesTheBytesOfImagesWithoutBufferViewAndFailsWhenItCannot) {
    GLTFAsset asset;
    GLTFBufferCoordinator buffers;
    auto image = std::make_shared<GLTFImage>();
    image->uri = folder_ / "scene_textures" / "map.png";
    image->data = {1, 2, 3};
    image->mimeType = "image/png";
    asset.images.push_back(image);
    ExportInfo exportInfo = info(folder_ / "scene.gltf");
    const json result = parsed(GLTFEncoder(asset, buffers, &exportInfo).encodeAsset());
    EXPECT_EQ(result["images"], (json{{{"uri", "scene_textures/map.png"}, {"mimeType", "image/png"}}}));
    // Encoding has a side effect: an image with a URI, data and no buffer view has its bytes
    // written to that path while the JSON is built.
    EXPECT_EQ(platform::foundation::readFileBytes(*image->uri), image->data);

    writeText(folder_ / "file", "x");
    // A regular file stands where a folder is needed, so the write must fail. The kind of
    // exception is left open here.
    image->uri = folder_ / "file" / "map.png";
    EXPECT_ANY_THROW(GLTFEncoder(asset, buffers, &exportInfo).encodeAsset());
    image->uri.reset();
    // The image now has no URI, and its view is not in asset.bufferViews, so there is no location
    // to write and encoding has to stop with its own error type.
    image->bufferView = std::make_shared<GLTFBufferView>();
    EXPECT_THROW(GLTFEncoder(asset, buffers, &exportInfo).encodeAsset(), GLTFEncodingError);
}

} // namespace
} // namespace surfkit
