/*
 * Builds small glTF assets in memory, writes them to a temporary folder as .gltf or .glb, reads
 * them back with GLTFReader and compares the resulting scene with the numbers that went in. Views
 * and accessors are added first, because the JSON for meshes, images and sparse data refers to
 * them by the index the add call returns; the text or GLB is produced last, once the binary buffer
 * is complete. The first tests cover the scene graph, materials, cameras and lights, and the later
 * ones the byte layout of vertices and indices. Three of the tests also pass their input to
 * addFuzzSeed.
 */
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Scene/Files/GLTFReader.h"
#include "Platform/Scene/Files/OBJWriter.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/tests/SceneFileFixtures.h"

#include <cmath>
#include <numbers>

using namespace platform::scene;
using namespace fixtures;

namespace {

// These are glTF componentType codes. The one for 32-bit floats, 5126, is written out where the
// interleaved test needs it.
constexpr int kUnsignedByte = 5121, kUnsignedShort = 5123, kUnsignedInt = 5125;

// A quad of four vertices with normals, texture coordinates and tangents.
struct Quad {
    // Accessor indices into the asset's JSON, not offsets into its buffer.
    int position, normal, texcoord, tangent;
};
// Adds a unit square in the z = 0 plane facing +z. The braced list is evaluated from left to
// right, so the positions are added to the asset before the normals; the test that reads
// attributes in place relies on this when it expects the normals' offset to be the larger one.
Quad addQuad(GLTFAsset& asset) {
    return {asset.addFloats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", 3),
            asset.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3),
            asset.addFloats({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2", 2),
            asset.addFloats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, "VEC4", 4)};
}
// Primitives given the same quad name the same accessors, and that is what lets the reader put
// them on one shared vertex block.
Json attributes(const Quad& q) {
    return {{"POSITION", q.position}, {"NORMAL", q.normal}, {"TEXCOORD_0", q.texcoord}, {"TANGENT", q.tangent}};
}

// A scene with a parent and child node (translation and rotation), a camera, a light, and a mesh of two primitives
// with their own materials: one fully textured with the clear coat and texture transform, one plain.
GLTFAsset richAsset() {
    GLTFAsset asset;
    const Quad quad = addQuad(asset);
    // Two triangles, 0-1-2 and 0-2-3, split the quad along the diagonal from vertex 0 to vertex 2.
    const int shortIndices = asset.addAccessor(asset.addView(packed(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3})),
                                               kUnsignedShort, 6, "SCALAR");
    // The fourth byte only pads the view to four bytes; the accessor's count of 3 leaves it out.
    const int byteIndices = asset.addAccessor(asset.addView({2, 1, 0, 0}), kUnsignedByte, 3, "SCALAR");
    // The first URI is percent-encoded: the file on disk is named "base color.png", so the reader
    // has to decode the path before it can match.
    asset.json["images"] = Json::array({{{"uri", "textures/base%20color.png"}}, {{"uri", "orm.png"}}});
    // In glTF these codes mean clamp to edge, mirrored repeat, nearest, and nearest with linear
    // blending between mip levels. The last one sets two properties of the scene's material, the
    // minification filter and the mip filter.
    asset.json["samplers"] =
        Json::array({{{"wrapS", 33071}, {"wrapT", 33648}, {"magFilter", 9728}, {"minFilter", 9986}}});
    // The second texture names no sampler, so everything that uses it must fall back to repeat
    // wrapping.
    asset.json["textures"] = Json::array({{{"source", 0}, {"sampler", 0}}, {{"source", 1}}});
    const Json transform = {{"KHR_texture_transform", {{"offset", {0.5, 0.25}}, {"scale", {2, 3}}, {"rotation", 0}}}};
    // The second material leaves out its name and its roughness factor on purpose, so that the
    // reader's generated name and the default roughness of 1 can be checked.
    asset.json["materials"] =
        Json::array({{{"name", "Textured"},
                      {"pbrMetallicRoughness",
                       {{"baseColorTexture", {{"index", 0}, {"extensions", transform}}},
                        {"metallicRoughnessTexture", {{"index", 1}}},
                        {"metallicFactor", 0.5},
                        {"roughnessFactor", 0.25}}},
                      {"normalTexture", {{"index", 1}, {"scale", 0.75}, {"texCoord", 1}}},
                      {"occlusionTexture", {{"index", 1}, {"strength", 0.5}}},
                      {"emissiveFactor", {1, 0, 0}},
                      {"alphaMode", "MASK"},
                      {"alphaCutoff", 0.3},
                      {"doubleSided", true},
                      {"extensions",
                       {{"KHR_materials_clearcoat",
                         {{"clearcoatFactor", 0.8},
                          {"clearcoatRoughnessFactor", 0.1},
                          {"clearcoatNormalTexture", {{"index", 1}}}}}}}},
                     {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 0.5}}, {"metallicFactor", 0}}},
                      {"alphaMode", "BLEND"}}});
    // Both primitives use the same attribute accessors but different index widths, 16 and 8 bits,
    // so one geometry has to hold two elements of different index size.
    asset.json["meshes"] =
        Json::array({{{"name", "QuadMesh"},
                      {"primitives",
                       {{{"attributes", attributes(quad)}, {"indices", shortIndices}, {"material", 0}},
                        {{"attributes", attributes(quad)}, {"indices", byteIndices}, {"material", 1}}}}}});
    asset.json["cameras"] = Json::array(
        {{{"type", "perspective"}, {"name", "Lens"}, {"perspective", {{"yfov", 0.5}, {"znear", 0.1}, {"zfar", 50}}}}});
    asset.json["extensionsUsed"] =
        Json::array({"KHR_lights_punctual", "KHR_materials_clearcoat", "KHR_texture_transform"});
    asset.json["extensions"] = {
        {"KHR_lights_punctual",
         {{"lights", Json::array({{{"type", "spot"},
                                   {"name", "Lamp"},
                                   {"intensity", 2},
                                   {"color", {1, 1, 1}},
                                   {"spot", {{"innerConeAngle", 0.25}, {"outerConeAngle", 0.5}}}}})}}}};
    // A quaternion for an angle a about y is (0, sin(a/2), 0, cos(a/2)). With a = 90 degrees both
    // terms are the square root of 0.5.
    const double half = std::sqrt(0.5);
    asset.json["nodes"] =
        Json::array({{{"name", "Parent"}, {"translation", {1, 2, 3}}, {"children", {1, 2}}},
                     {{"name", "Child"}, {"mesh", 0}, {"rotation", {0, half, 0, half}}, {"scale", {2, 2, 2}}},
                     {{"name", "Eye"}, {"camera", 0}},
                     {{"name", "Lamp"}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}},
                     {{"name", "Second"}, {"mesh", 0}}});
    // Only the roots are listed. Nodes 1 and 2 are reached through Parent's children, so they must
    // not show up again at the top level.
    asset.json["scenes"] = Json::array({{{"nodes", {0, 3, 4}}}});
    asset.json["scene"] = 0;
    return asset;
}

// An unnamed node is listed as "-", so it shows up in a failed comparison instead of being
// skipped.
std::vector<std::string> topLevelNames(const ScenePtr& scene) {
    std::vector<std::string> names;
    for (const auto& node : scene->rootNode()->childNodes())
        names.push_back(node->name().value_or("-"));
    return names;
}

// The number of the first query item of that name.
std::uint64_t queryNumber(const URL& url, const std::string& name) {
    // An item with the right name but no value is passed over. When nothing matches, the failure
    // is recorded without ending the test and 0 is returned, so the caller goes on with a usable
    // number.
    for (const auto& item : url.queryItems()) {
        if (item.name == name && item.value) return std::stoull(*item.value);
    }
    ADD_FAILURE() << url.absoluteString() << " has no " << name;
    return 0;
}

// A tolerance is needed because the rotation comes from a rounded square root on one side and from
// an angle on the other. The streamed row and column tell which of the 16 entries differs.
void expectNear(const Transform& a, const Transform& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.at(r, c), b.at(r, c), 1e-12) << r << "," << c;
}

} // namespace

// Reads one asset that uses many features at once, with the buffer and the textures as separate
// files beside the .gltf, then checks it in order: hierarchy, shared geometry, the textured
// material, the plain material, camera and light.
TEST(GLTFReader, ReadsAGLTFWithExternalBufferAndTextures) {
    TempFolder folder;
    const GLTFAsset asset = richAsset();
    asset.writeGLTF(folder.path / "scene.gltf");
    writeFile(folder.path / "textures" / "base color.png", tinyPNG());
    writeFile(folder.path / "orm.png", tinyPNG());
    addFuzzSeed("gltf_reader", "rich.gltf", bytesOf(asset.text("scene.bin")));

    const ScenePtr scene = GLTFReader::read(folder.path / "scene.gltf");
    EXPECT_EQ(topLevelNames(scene), (std::vector<std::string>{"Parent", "Lamp", "Second"}));
    EXPECT_FALSE(scene->rootNode()->name());
    const NodePtr parent = scene->nodeWithName("Parent");
    ASSERT_EQ(parent->childNodes().size(), 2u);
    EXPECT_EQ(parent->childNodes()[0]->name(), "Child");
    EXPECT_EQ(parent->childNodes()[1]->name(), "Eye");
    expectNear(parent->transform(), Transform::translation(1, 2, 3));
    // The child is scaled by 2, then turned a quarter about y: its x axis points along -z.
    const NodePtr child = scene->nodeWithName("Child");
    expectNear(child->transform(), Transform::scaling(2, 2, 2) * Transform::rotation(std::numbers::pi / 2, 0, 1, 0));
    const Vector3 x = child->transform().transformPoint({1, 0, 0});
    EXPECT_NEAR(x.z, -2, 1e-12);

    const GeometryPtr geometry = child->geometry();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->name(), "QuadMesh");
    EXPECT_EQ(scene->nodeWithName("Second")->geometry(), geometry) << "a mesh used twice is one shared geometry";
    // One source for each of the four attributes. Eight would mean that the vertices had been
    // duplicated for the second primitive.
    ASSERT_EQ(geometry->sources().size(), 4u);
    for (const auto semantic : {GeometrySourceSemantic::vertex, GeometrySourceSemantic::normal,
                                GeometrySourceSemantic::texcoord, GeometrySourceSemantic::tangent}) {
        ASSERT_EQ(geometry->sources(semantic).size(), 1u);
        EXPECT_EQ(geometry->sources(semantic)[0]->vectorCount(), 4) << "both primitives share one vertex block";
    }
    EXPECT_EQ(geometry->sources(GeometrySourceSemantic::tangent)[0]->componentsPerVector(), 4);
    ASSERT_EQ(geometry->elements().size(), 2u);
    // Six indices make two triangles and the three byte indices make one; each element keeps the
    // index width of its own accessor.
    EXPECT_EQ(geometry->elements()[0]->primitiveCount(), 2);
    EXPECT_EQ(geometry->elements()[0]->bytesPerIndex(), 2);
    EXPECT_EQ(geometry->elements()[1]->primitiveCount(), 1);
    EXPECT_EQ(geometry->elements()[1]->bytesPerIndex(), 1);

    const auto materials = geometry->materials();
    ASSERT_EQ(materials.size(), 2u);
    const Material& textured = *materials[0];
    EXPECT_EQ(textured.name(), "Textured");
    EXPECT_EQ(materials[1]->name(), "Material_1") << "an unnamed material is named after its index";
    EXPECT_EQ(textured.lightingModelName(), LightingModel::physicallyBased);
    EXPECT_EQ(textured.diffuse()->contents(), Value(URL::fileURL(folder.path / "textures" / "base color.png")));
    EXPECT_EQ(textured.diffuse()->wrapS(), WrapMode::clamp);
    EXPECT_EQ(textured.diffuse()->wrapT(), WrapMode::mirror);
    EXPECT_EQ(textured.diffuse()->magnificationFilter(), FilterMode::nearest);
    EXPECT_EQ(textured.diffuse()->minificationFilter(), FilterMode::nearest);
    EXPECT_EQ(textured.diffuse()->mipFilter(), FilterMode::linear);
    Transform uv;
    // The offset sits in the fourth row and the scale on the diagonal, so u becomes 2u + 0.5 and v
    // becomes 3v + 0.25: the corner (1, 1) maps to (2.5, 3.25). The zero rotation adds no
    // off-diagonal terms.
    uv.m11 = 2, uv.m22 = 3, uv.m41 = 0.5, uv.m42 = 0.25;
    EXPECT_EQ(textured.diffuse()->contentsTransform(), uv);
    const Value orm(URL::fileURL(folder.path / "orm.png"));
    // Roughness, metalness and occlusion all point at the same image and are told apart by the
    // channel they read: green, blue and red. The scalar factor that glTF multiplies into the
    // texel is kept as the property's intensity.
    EXPECT_EQ(textured.roughness()->contents(), orm);
    EXPECT_EQ(textured.roughness()->textureComponents(), ColorMask::green);
    EXPECT_EQ(textured.roughness()->intensity(), 0.25);
    EXPECT_EQ(textured.roughness()->wrapS(), WrapMode::repeat) << "no sampler: repeat";
    EXPECT_EQ(textured.metalness()->contents(), orm);
    EXPECT_EQ(textured.metalness()->textureComponents(), ColorMask::blue);
    EXPECT_EQ(textured.metalness()->intensity(), 0.5);
    EXPECT_EQ(textured.normal()->intensity(), 0.75);
    // The texCoord of the normal texture selects the second set of texture coordinates; channels
    // count from 0.
    EXPECT_EQ(textured.normal()->mappingChannel(), 1);
    EXPECT_EQ(textured.ambientOcclusion()->textureComponents(), ColorMask::red);
    EXPECT_EQ(textured.ambientOcclusion()->intensity(), 0.5);
    // Linear 0 and 1 stay the same when encoded as sRGB, so this colour can be compared exactly,
    // unlike the 0.5 grey of the plain material.
    EXPECT_EQ(textured.emission()->contents(), Value(Color::sRGB(1, 0, 0)));
    EXPECT_EQ(textured.clearCoat()->contents(), Value(0.8));
    EXPECT_EQ(textured.clearCoatRoughness()->contents(), Value(0.1));
    EXPECT_EQ(textured.clearCoatNormal()->contents(), orm);
    EXPECT_TRUE(textured.isDoubleSided());
    // A masked material still reports alpha blending; what carries the mask is the cutoff, stored
    // under the key "alphaCutoff".
    EXPECT_EQ(textured.blendMode(), BlendMode::alpha);
    EXPECT_EQ(textured.value("alphaCutoff"), Value(0.3));

    // The plain material: glTF's linear factor 0.5 is the sRGB-encoded grey 0.7354; its alpha is the transparency.
    const Material& plain = *materials[1];
    const Color* base = plain.diffuse()->contents().color();
    ASSERT_TRUE(base);
    // The sRGB curve gives 1.055 * 0.5^(1/2.4) - 0.055 = 0.735357.
    EXPECT_NEAR(base->components()[0], 0.735357, 1e-6);
    // The base colour's alpha of 0.5 moves to the material's transparency and the colour itself is
    // left opaque, so the alpha is held in one place only.
    EXPECT_EQ(base->alpha(), 1);
    EXPECT_EQ(plain.transparency(), 0.5);
    EXPECT_EQ(plain.metalness()->contents(), Value(0.0));
    // The file gives no roughness factor for this material; 1 is glTF's default.
    EXPECT_EQ(plain.roughness()->contents(), Value(1.0));

    const CameraPtr camera = scene->nodeWithName("Eye")->camera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->name, "Lens");
    // glTF stores the vertical field of view in radians and the scene's camera holds degrees: 0.5
    // becomes about 28.65.
    EXPECT_NEAR(camera->fieldOfView, 0.5 * 180 / std::numbers::pi, 1e-12);
    EXPECT_EQ(camera->zNear, 0.1);
    EXPECT_EQ(camera->zFar, 50);
    const LightPtr light = scene->nodeWithName("Lamp")->light();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->type, LightType::spot);
    // The file's intensity of 2 is scaled by 1000 on reading.
    EXPECT_EQ(light->intensity, 2000);
    // glTF measures the outer cone from the axis to the edge, while the light holds the full angle
    // in degrees: 2 * 0.5 radians is 1 radian, about 57.3 degrees.
    EXPECT_NEAR(light->spotOuterAngle, 180 / std::numbers::pi, 1e-12);
}

// An image stored in a buffer view has no file of its own, so its contents become a URL of the
// .glb with "offset" and "size" query items. The test cuts that range out of the file and expects
// the original PNG bytes.
TEST(GLTFReader, AnImageInsideAGLBIsAddressedByItsByteRange) {
    TempFolder folder;
    GLTFAsset asset;
    const Quad quad = addQuad(asset);
    const Bytes png = tinyPNG(200);
    const int view = asset.addView(png);
    asset.json["images"] = Json::array({{{"bufferView", view}, {"mimeType", "image/png"}}});
    asset.json["textures"] = Json::array({{{"source", 0}}});
    asset.json["materials"] =
        Json::array({{{"name", "Paint"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    // Mode 6 is a triangle fan. The primitive has no indices, so the reader has to make them up
    // itself to deliver plain triangles.
    asset.json["meshes"] =
        Json::array({{{"primitives", {{{"attributes", attributes(quad)}, {"material", 0}, {"mode", 6}}}}}});
    asset.json["nodes"] = Json::array({{{"name", "Box"}, {"mesh", 0}}});
    asset.json["scenes"] = Json::array({{{"nodes", {0}}}});
    const Bytes glb = asset.glb();
    writeFile(folder.path / "box.glb", glb);
    addFuzzSeed("glb_reader", "embedded-image.glb", glb);

    const ScenePtr scene = GLTFReader::read(folder.path / "box.glb");
    const GeometryPtr geometry = scene->nodeWithName("Box")->geometry();
    ASSERT_TRUE(geometry);
    // Not indexed, a fan of four vertices: two triangles.
    ASSERT_EQ(geometry->elements().size(), 1u);
    EXPECT_EQ(geometry->elements()[0]->primitiveType(), GeometryPrimitiveType::triangles);
    EXPECT_EQ(geometry->elements()[0]->primitiveCount(), 2);
    const URL* url = geometry->firstMaterial()->diffuse()->contents().url();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), (folder.path / "box.glb").string());
    // The offset counts from the start of the .glb file, not from the start of its binary chunk,
    // since it is applied to the whole file's bytes below.
    const std::uint64_t offset = queryNumber(*url, "offset"), size = queryNumber(*url, "size");
    const Bytes file = platform::foundation::readFileBytes(folder.path / "box.glb");
    // This has to stop the test on a bad range, because the iterators built on the next line would
    // otherwise run past the end of the file.
    ASSERT_LE(offset + size, file.size());
    EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + size)), png);
}

// Each scene has one root node, so the name read back tells which scene was chosen: index 0
// without a "scene" key, and index 1 once the key says so. The same path is written twice, so the
// second read must take its content from the file again.
TEST(GLTFReader, AFileWithoutDefaultSceneShowsItsFirstScene) {
    TempFolder folder;
    GLTFAsset asset;
    asset.json["nodes"] = Json::array({{{"name", "First"}}, {{"name", "Other"}}});
    asset.json["scenes"] = Json::array({{{"nodes", {0}}}, {{"nodes", {1}}}});
    writeText(folder.path / "two.gltf", asset.text(std::nullopt));
    EXPECT_EQ(topLevelNames(GLTFReader::read(folder.path / "two.gltf")), std::vector<std::string>{"First"});
    asset.json["scene"] = 1;
    writeText(folder.path / "two.gltf", asset.text(std::nullopt));
    EXPECT_EQ(topLevelNames(GLTFReader::read(folder.path / "two.gltf")), std::vector<std::string>{"Other"});
}

// Everything sits inside the JSON text: the buffer and the image are both base64 data URIs, so
// nothing but the .gltf is written to the folder.
TEST(GLTFReader, EmbeddedBuffersAndImagesAreReadFromTheirDataURIs) {
    TempFolder folder;
    GLTFAsset asset;
    const Quad quad = addQuad(asset);
    const int indices =
        asset.addAccessor(asset.addView(packed(std::vector<std::uint32_t>{0, 1, 2, 3})), kUnsignedInt, 4, "SCALAR");
    const Bytes png = tinyPNG(7);
    asset.json["images"] =
        Json::array({{{"uri", "data:image/png;base64," + platform::foundation::base64Encoded(png)}}});
    asset.json["textures"] = Json::array({{{"source", 0}}});
    asset.json["materials"] = Json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    // A strip of four vertices: two triangles, and a loop of lines over the same vertices.
    asset.json["meshes"] =
        Json::array({{{"primitives",
                       {{{"attributes", attributes(quad)}, {"indices", indices}, {"mode", 5}, {"material", 0}},
                        {{"attributes", attributes(quad)}, {"indices", indices}, {"mode", 2}}}}}});
    asset.json["nodes"] = Json::array({{{"name", "Strip"}, {"mesh", 0}}});
    asset.json["scenes"] = Json::array({{{"nodes", {0}}}});
    // The buffer is encoded only now, after the last view has been added, because the views' bytes
    // all go into asset.bin.
    const std::string text =
        asset.text("data:application/octet-stream;base64," + platform::foundation::base64Encoded(asset.bin));
    writeText(folder.path / "embedded.gltf", text);
    addFuzzSeed("gltf_reader", "embedded.gltf", bytesOf(text));

    const ScenePtr scene = GLTFReader::read(folder.path / "embedded.gltf");
    const GeometryPtr geometry = scene->nodeWithName("Strip")->geometry();
    ASSERT_TRUE(geometry);
    ASSERT_EQ(geometry->elements().size(), 2u);
    EXPECT_EQ(geometry->elements()[0]->primitiveType(), GeometryPrimitiveType::triangleStrip);
    // A strip of n vertices holds n - 2 triangles, here 4 - 2 = 2, and it stays a strip instead of
    // being turned into a list.
    EXPECT_EQ(geometry->elements()[0]->primitiveCount(), 2);
    EXPECT_EQ(geometry->elements()[0]->bytesPerIndex(), 4) << "the stored index width is kept";
    EXPECT_EQ(geometry->elements()[1]->primitiveType(), GeometryPrimitiveType::line);
    // The loop is read as separate lines: 0-1, 1-2, 2-3 and the closing 3-0, four in all.
    EXPECT_EQ(geometry->elements()[1]->primitiveCount(), 4);
    // The loop primitive names no material, yet it still gets one, so that materials and elements
    // stay matched by index.
    EXPECT_EQ(geometry->materials()[1]->name(), "DefaultMaterial");
    // With no file to point to, the contents are the decoded PNG bytes themselves and not a URL.
    EXPECT_EQ(geometry->materials()[0]->diffuse()->contents(), Value(png));
}

// Covers two ways in which the stored bytes differ from the floats a source must deliver: bytes
// that stand for fractions of 255, and a sparse patch laid over the base values.
TEST(GLTFReader, NormalisedAndSparseAccessorsReadAsFloats) {
    TempFolder folder;
    GLTFAsset asset;
    const int positions = asset.addFloats({0, 0, 0, 1, 0, 0, 1, 1, 0}, "VEC3", 3);
    // Three pairs take six bytes; the last two bytes are padding. The final argument marks the
    // accessor as normalised, so that 255 reads as 1.
    const int uvs = asset.addAccessor(asset.addView({0, 255, 255, 255, 128, 0, 0, 0}), kUnsignedByte, 3, "VEC2", true);
    // Vertex 2 of the positions is replaced by (5, 6, 7).
    asset.json["accessors"][positions]["sparse"] = {
        {"count", 1},
        {"indices", {{"bufferView", asset.addView({2, 0, 0, 0})}, {"componentType", kUnsignedByte}}},
        {"values", {{"bufferView", asset.addView(packed(std::vector<float>{5, 6, 7}))}}}};
    asset.json["meshes"] =
        Json::array({{{"primitives", {{{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}}}}}}});
    asset.json["nodes"] = Json::array({{{"name", "T"}, {"mesh", 0}}});
    asset.json["scenes"] = Json::array({{{"nodes", {0}}}});
    asset.writeGLTF(folder.path / "t.gltf");
    const GeometryPtr geometry = GLTFReader::read(folder.path / "t.gltf")->nodeWithName("T")->geometry();
    ASSERT_TRUE(geometry);
    // Copies the source's whole data block and ignores offset and stride, so it gives the right
    // values only where the source is packed and owns its data.
    const auto floats = [](const GeometrySourcePtr& s) {
        std::vector<float> v(s->data()->size() / 4);
        std::memcpy(v.data(), s->data()->data(), s->data()->size());
        return v;
    };
    EXPECT_EQ(floats(geometry->sources(GeometrySourceSemantic::vertex)[0]),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 5, 6, 7}));
    const auto uv = floats(geometry->sources(GeometrySourceSemantic::texcoord)[0]);
    ASSERT_EQ(uv.size(), 6u);
    EXPECT_EQ(uv[0], 0);
    EXPECT_EQ(uv[1], 1);
    // Entry 4 is the u of the third vertex: byte 128 becomes 128/255, about 0.502.
    EXPECT_NEAR(uv[4], 128 / 255.0, 1e-7);
}

// Positions and normals interleaved in one buffer view (a stride of 24 bytes, normals 12 bytes in), with 32-bit
// indices: each attribute comes out packed and in order, and the indices as stored.
TEST(GLTFReader, InterleavedAttributesAreReadPacked) {
    TempFolder folder;
    GLTFAsset asset;
    // Six floats for each vertex, the position followed by the normal: vertex 1 is at (1, 0, 0)
    // with the normal (0, 1, 0).
    const std::vector<float> interleaved = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    const int view = asset.addView(packed(interleaved), 24);
    const int positions = asset.addAccessor(view, 5126, 3, "VEC3");
    // Both accessors use the same view and start at its beginning until the byte offset below
    // moves the normals past the first three floats.
    const int normals = asset.addAccessor(view, 5126, 3, "VEC3");
    asset.json["accessors"][normals]["byteOffset"] = 12;
    const int indices =
        asset.addAccessor(asset.addView(packed(std::vector<std::uint32_t>{2, 0, 1})), kUnsignedInt, 3, "SCALAR");
    asset.json["meshes"] = Json::array(
        {{{"primitives", {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}}}, {"indices", indices}}}}}});
    asset.json["nodes"] = Json::array({{{"name", "T"}, {"mesh", 0}}});
    asset.json["scenes"] = Json::array({{{"nodes", {0}}}});
    writeFile(folder.path / "t.glb", asset.glb());
    const GeometryPtr geometry = GLTFReader::read(folder.path / "t.glb")->nodeWithName("T")->geometry();
    ASSERT_TRUE(geometry);
    // Reading the whole block without a stride is part of the check: if the interleaved layout
    // were kept, normals would turn up among the positions.
    const auto floats = [](const GeometrySourcePtr& s) {
        std::vector<float> v(s->data()->size() / 4);
        std::memcpy(v.data(), s->data()->data(), s->data()->size());
        return v;
    };
    EXPECT_EQ(floats(geometry->sources(GeometrySourceSemantic::vertex)[0]),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(floats(geometry->sources(GeometrySourceSemantic::normal)[0]),
              (std::vector<float>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    ASSERT_EQ(geometry->elements().size(), 1u);
    const auto& element = *geometry->elements()[0];
    ASSERT_EQ(element.bytesPerIndex(), 4);
    std::vector<std::uint32_t> read(3);
    // The size is asserted before the copy, which would otherwise read past the end of a shorter
    // block.
    ASSERT_EQ(element.data()->size(), 12u);
    std::memcpy(read.data(), element.data()->data(), 12);
    EXPECT_EQ(read, (std::vector<std::uint32_t>{2, 0, 1}));
}

// Two primitives with positions of their own (two vertex blocks, laid end to end) and 8-bit indices: the first
// keeps its indices as stored, the second's move past the first block's 300 vertices and widen to 16 bits; a list
// of seven indices keeps its two whole triangles.
TEST(GLTFReader, IndicesOfLaterBlocksMovePastTheEarlierOnes) {
    TempFolder folder;
    GLTFAsset asset;
    // 300 vertices are chosen because 8-bit indices reach only 255, so no index into the second
    // block fits in a byte once it has been moved.
    std::vector<float> many(300 * 3, 0.0f), few = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int first = asset.addFloats(many, "VEC3", 3), second = asset.addFloats(few, "VEC3", 3);
    const int seven = asset.addAccessor(asset.addView({0, 1, 2, 2, 1, 0, 1}), kUnsignedByte, 7, "SCALAR");
    const int three = asset.addAccessor(asset.addView({2, 0, 1}), kUnsignedByte, 3, "SCALAR");
    asset.json["meshes"] = Json::array({{{"primitives",
                                          {{{"attributes", {{"POSITION", first}}}, {"indices", seven}},
                                           {{"attributes", {{"POSITION", second}}}, {"indices", three}}}}}});
    asset.json["nodes"] = Json::array({{{"name", "T"}, {"mesh", 0}}});
    asset.json["scenes"] = Json::array({{{"nodes", {0}}}});
    writeFile(folder.path / "t.glb", asset.glb());
    const GeometryPtr geometry = GLTFReader::read(folder.path / "t.glb")->nodeWithName("T")->geometry();
    ASSERT_TRUE(geometry);
    ASSERT_EQ(geometry->elements().size(), 2u);
    const auto& kept = *geometry->elements()[0];
    EXPECT_EQ(kept.bytesPerIndex(), 1);
    EXPECT_EQ(kept.primitiveCount(), 2);
    // The seventh index is dropped from the data itself, not merely left out of the primitive
    // count.
    EXPECT_EQ(*kept.data(), (std::vector<std::uint8_t>{0, 1, 2, 2, 1, 0}));
    const auto& moved = *geometry->elements()[1];
    ASSERT_EQ(moved.bytesPerIndex(), 2);
    EXPECT_EQ(moved.primitiveCount(), 1);
    std::vector<std::uint16_t> read(3);
    ASSERT_EQ(moved.data()->size(), 6u);
    std::memcpy(read.data(), moved.data()->data(), 6);
    // Each index of the second primitive is raised by 300: 2, 0, 1 become 302, 300, 301.
    EXPECT_EQ(read, (std::vector<std::uint16_t>{302, 300, 301}));
}

namespace {

// The floats of a source, read where its offset and stride say.
std::vector<float> sourceFloats(const GeometrySource& source) {
    // Component c of vertex v lies at offset + v * stride + 4c, so this works both for packed
    // copies and for sources that share a larger buffer. The value is copied out with memcpy
    // because a byte buffer promises no alignment for floats.
    std::vector<float> values;
    for (std::int64_t v = 0; v < source.vectorCount(); ++v) {
        const std::uint8_t* at = source.data()->data() + source.dataOffset() + v * source.dataStride();
        for (int c = 0; c < source.componentsPerVector(); ++c) {
            float value;
            std::memcpy(&value, at + c * 4, 4);
            values.push_back(value);
        }
    }
    return values;
}

} // namespace

// Packed vertex attributes and stored indices that make most of a GLB's buffer are read where they lie in it: one
// buffer behind every source and the element, each at its own offset, with the file's values; the scene archive and
// the OBJ writer take the element's own indices from it. Where the buffer holds mostly something else (an embedded
// image here), the attributes and indices are copied out and the buffer is not kept.
TEST(GLTFReader, PackedVerticesMostOfTheirBufferAreReadWhereTheyLie) {
    // Runs the same quad twice. Without the image the buffer holds little but the 192 bytes of
    // vertices and 12 bytes of indices, so it is shared; with it, 4096 other bytes outweigh them
    // and copies are expected.
    TempFolder folder;
    for (const bool image : {false, true}) {
        GLTFAsset asset;
        const Quad quad = addQuad(asset);
        const int indices = asset.addAccessor(asset.addView(packed(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3})),
                                              kUnsignedShort, 6, "SCALAR");
        if (image) {
            // Only the size of this view matters. No texture refers to the image, so its filler
            // bytes need not be a real PNG.
            asset.json["images"] =
                Json::array({{{"bufferView", asset.addView(Bytes(4096, 7))}, {"mimeType", "image/png"}}});
        }
        asset.json["meshes"] =
            Json::array({{{"primitives", {{{"attributes", attributes(quad)}, {"indices", indices}}}}}});
        asset.json["nodes"] = Json::array({{{"name", "Q"}, {"mesh", 0}}});
        asset.json["scenes"] = Json::array({{{"nodes", {0}}}});
        writeFile(folder.path / "q.glb", asset.glb());
        const ScenePtr scene = GLTFReader::read(folder.path / "q.glb");
        const GeometryPtr geometry = scene->nodeWithName("Q")->geometry();
        ASSERT_TRUE(geometry) << image;
        const auto position = geometry->sources(GeometrySourceSemantic::vertex).at(0);
        const auto normal = geometry->sources(GeometrySourceSemantic::normal).at(0);
        const auto texcoord = geometry->sources(GeometrySourceSemantic::texcoord).at(0);
        const auto tangent = geometry->sources(GeometrySourceSemantic::tangent).at(0);
        EXPECT_EQ(sourceFloats(*position), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
        EXPECT_EQ(sourceFloats(*normal), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
        EXPECT_EQ(sourceFloats(*texcoord), (std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0}));
        EXPECT_EQ(sourceFloats(*tangent), (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
        if (image) {
            for (const auto& source : {position, normal, texcoord, tangent}) {
                // A copied source starts at 0 and holds exactly its own floats, for example 4
                // vertices * 3 components * 4 bytes = 48 for the positions.
                EXPECT_EQ(source->dataOffset(), 0);
                EXPECT_EQ(source->data()->size(),
                          std::size_t(source->vectorCount() * source->componentsPerVector() * 4));
            }
        } else {
            // This compares the data handles, not the contents: the sources have to refer to the
            // very same buffer, which is the asset's whole binary block.
            for (const auto& source : {normal, texcoord, tangent})
                EXPECT_EQ(source->data(), position->data());
            EXPECT_EQ(position->data()->size(), asset.bin.size());
            EXPECT_GT(normal->dataOffset(), position->dataOffset());
        }
        ASSERT_EQ(geometry->elements().size(), 1u);
        const auto& element = *geometry->elements()[0];
        const Bytes stored = packed(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3});
        // In the shared case data() is the entire buffer, so the element's own bytes must be taken
        // through indexBytes(), which gives the same 12 bytes in both runs.
        EXPECT_EQ(Bytes(element.indexBytes().begin(), element.indexBytes().end()), stored);
        EXPECT_EQ(element.data() == position->data(), !image);
        if (image) continue;
        // Encoding and decoding must carry over the element's 12 bytes of indices and not the
        // start of the shared buffer, where the positions lie.
        const auto archived = SceneArchive::decode(bytesOf(SceneArchive::encode(*scene)));
        ASSERT_TRUE(archived);
        const auto& kept = *archived->nodeWithName("Q")->geometry()->elements().at(0);
        EXPECT_EQ(Bytes(kept.indexBytes().begin(), kept.indexBytes().end()), stored);
        ASSERT_TRUE(OBJWriter().write(*scene, folder.path / "q.obj", nullptr, {}));
        const std::string obj = platform::foundation::readFileText(folder.path / "q.obj");
        // OBJ counts from 1 and writes position/texcoord/normal, so triangle 0-2-3 becomes 1/1/1
        // 3/3/3 4/4/4. Indices taken from the wrong offset would give other faces.
        EXPECT_NE(obj.find("f 1/1/1 2/2/2 3/3/3\nf 1/1/1 3/3/3 4/4/4"), std::string::npos) << obj;
    }
}
