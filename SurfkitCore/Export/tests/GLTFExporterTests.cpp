// The glTF exporter: the three file forms, the GLB container, progress and failures, exports at the same time, and
// a scene with every kind of map read back by our glTF reader. With LUMATEX_GLTF_FIXTURES set, the fixture scene's
// files are also left in that folder for the Khronos validator.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/GLTFReader.h"
#include "SurfkitCore/Export/GLTFEncoder.h"
#include "SurfkitCore/Export/GLTFExporter.h"
#include "SurfkitCore/Export/SCNExporterDelegate.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
namespace img = platform::imaging;
using nlohmann::json;
using platform::foundation::readFileBytes;
using scn::Color;

// Accepts every texture file of the image step without writing one.
class AcceptingWriter : public scn::SceneExportDelegate, public SCNExporterDelegate {
public:
    // The nullopt says that no file was written here. The separate form still ends with its images
    // on disk, which EachFileTypeWritesItsForm checks, so those files come from the exporter and
    // not from this delegate.
    std::optional<fs::path> writeImage(const img::BitmapPtr&, const scn::MaterialPropertyPtr&,
                                       const fs::path&) override {
        return std::nullopt;
    }
    // True for whatever item comes in, so no item can end an export early. The progress test
    // relies on this, because its items name a material that the fixture scene does not have.
    bool write(const ExportItem&, SCNExporter&) override { return true; }
};

// Here x counts bytes, not pixels, so neighbouring channels differ by 7 and a four-channel image
// gets a varying alpha too. With seed 1, byte 3 of row 2 is 21 + 26 + 31 = 78; byte 63 of row 15
// is 667, which the mask wraps to 155. Different seeds keep the maps of one material
// distinguishable.
img::BitmapPtr gradient(int width, int height, int channels, int seed) {
    auto bitmap = img::Bitmap::allocate(width, height, channels, img::ComponentType::UInt8,
                                        channels == 1 ? img::ColorModel::grey : img::ColorModel::sRGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * channels; ++x)
            bitmap->mutableRow(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + seed * 31) & 255);
    return bitmap;
}

// A quad of two triangles, each with its material, whose maps move, scale and turn; below it a perspective and an
// orthographic camera, and a guide that has no geometry glTF can draw.
scn::ScenePtr fixtureScene() {
    auto scene = scn::Scene::make();
    // The corners run counter-clockwise from the lower left, seen from +z where the normals point.
    // The index lists below rely on this order.
    auto positions = scn::GeometrySource::fromFloats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, 3,
                                                     scn::GeometrySourceSemantic::vertex);
    auto normals =
        scn::GeometrySource::fromFloats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3, scn::GeometrySourceSemantic::normal);
    // The lower corners have v = 1 and the upper ones v = 0, so v grows downwards, as glTF has it.
    auto coordinates =
        scn::GeometrySource::fromFloats({0, 1, 1, 1, 1, 0, 0, 0}, 2, scn::GeometrySourceSemantic::texcoord);
    // Two elements over one set of sources: 0, 1, 2 is the lower right half of the quad and 0, 2,
    // 3 the upper left. Elements pair with materials by position, so the first is drawn with
    // "Painted" and the second with "Plain".
    auto geometry =
        scn::Geometry::make({positions, normals, coordinates}, {scn::GeometryElement::triangles({0, 1, 2}),
                                                                scn::GeometryElement::triangles({0, 2, 3}, true)});
    auto painted = scn::Material::make();
    painted->setName("Painted");
    painted->diffuse()->setContents(gradient(16, 16, 4, 1));
    painted->diffuse()->setContentsTransform(scn::Transform::scaling(2, 2, 1));
    // The scaling by 2 takes the coordinates up to 2, past the image's edge, so the wrap mode has
    // a visible effect on this map.
    painted->diffuse()->setWrapS(scn::WrapMode::repeat);
    painted->diffuse()->setWrapT(scn::WrapMode::repeat);
    painted->normal()->setContents(gradient(16, 16, 3, 2));
    // An offset without a scale, while the emission map below has a scale without an offset.
    // NodesWithNothingDrawableHaveNoMeshAndMapsKeepTheirTransforms expects exactly one of the two
    // keys for each, so giving either map both would break it.
    painted->normal()->setContentsTransform(scn::Transform::translation(0.25, 0.5, 0));
    painted->roughness()->setContents(gradient(16, 16, 1, 3));
    // Deliberately 8 by 8 against the 16 by 16 roughness. glTF holds metalness and roughness in
    // the blue and green channels of one texture, so the exporter has to bring two sizes together.
    painted->metalness()->setContents(gradient(8, 8, 1, 4));
    painted->ambientOcclusion()->setContents(gradient(16, 16, 1, 5));
    painted->emission()->setContents(gradient(16, 16, 3, 6));
    painted->emission()->setContentsTransform(scn::Transform::scaling(3, 1, 1));
    // The clear coat properties are what bring KHR_materials_clearcoat into the file;
    // EachFileTypeWritesItsForm expects it in extensionsUsed. The coat mixes maps with a plain
    // number for its roughness, so both kinds of value are exercised.
    painted->clearCoat()->setContents(gradient(16, 16, 1, 7));
    painted->clearCoatRoughness()->setContents(0.3);
    painted->clearCoatNormal()->setContents(gradient(16, 16, 3, 8));
    auto plain = scn::Material::make();
    plain->setName("Plain");
    plain->diffuse()->setContents(Color::sRGB(0.8, 0.2, 0.1, 1));
    plain->metalness()->setContents(0.5);
    plain->setBlendMode(scn::BlendMode::replace);
    // The order matters: tests read "Painted" as material 0 of the file and "Plain" as material 1
    // of the geometry read back.
    geometry->setMaterials({painted, plain});
    auto box = scn::Node::make(geometry, "Box");
    box->setPosition({0, 1, 0});
    scene->rootNode()->addChildNode(box);
    auto perspective = scn::Node::make("Perspective");
    perspective->setCamera(std::make_shared<scn::Camera>());
    perspective->setPosition({0, 0, 5});
    auto orthographic = scn::Node::make("Orthographic");
    auto camera = std::make_shared<scn::Camera>();
    camera->usesOrthographicProjection = true;
    camera->orthographicScale = 2;
    orthographic->setCamera(camera);
    // Both cameras and the guide hang below the box, not the root. The tree is therefore root,
    // Box, Perspective, Orthographic and Guide, the five nodes that
    // TheNodeNameOptionPicksTheExportNode counts, and choosing "Box" takes in all but the root.
    box->addChildNode(perspective);
    box->addChildNode(orthographic);
    // A guide of polygons only, which glTF cannot draw.
    auto polygons = std::make_shared<scn::GeometryElement>(
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{4, 0, 1, 2, 3}),
        scn::GeometryPrimitiveType::polygon, 1, 1);
    // The polygon element's bytes are a corner count of 4 followed by the indices 0 to 3, one byte
    // each. The guide thus has valid geometry over the quad's own positions, and is left without a
    // mesh only because of its primitive type.
    box->addChildNode(scn::Node::make(scn::Geometry::make({positions}, {polygons}), "Guide"));
    return scene;
}

// Whether readers we did not write take the file: the Khronos validator (no errors, no warnings) and Assimp.
bool readersAccept(const fs::path& file) {
    // The path stands in single quotes so that a name with spaces stays one argument. The command
    // needs node on the search path; if it cannot be started the status is not zero, which counts
    // as a refusal just like a validation error.
    const std::string validator =
        "node '" LUMATEX_SOURCE_DIR "/tests/gltf-validator/validate.js' '" + file.string() + "' > /dev/null";
    const std::string assimp = "assimp info '" + file.string() + "' > /dev/null 2>&1";
    // Assimp runs only after the validator has accepted the file, so a false result does not tell
    // which of the two refused.
    return std::system(validator.c_str()) == 0 && std::system(assimp.c_str()) == 0;
}

// Gives each test a way to export a scene and look at what came of it: run() performs one complete
// export with a fresh exporter and delegate, and the other helpers read back the files it left.
// Nothing is kept in the fixture between runs, so one test can export repeatedly, or from several
// threads.
class GLTFExporterTest : public testing::ExportTest {
protected:
    // The progress values stand in the order they were reported. An error code is added only for a
    // call that carries an error, so the two lists need not have the same length: a failed export
    // without items gives progress -1, 1 and a single code.
    struct Result {
        bool written = false;
        std::vector<float> progress;
        std::vector<int> errorCodes;
    };

    Result run(const scn::ScenePtr& scene, const fs::path& url, PBRDocumentFileType type,
               std::vector<ExportItem> items = {}, std::optional<ExportUserInfo> userInfo = std::nullopt) {
        ExportInfo exportInfo = info(url);
        // The type is set explicitly and independently of the extension of the url, which lets
        // tests pair a .gltf name with the binary form.
        exportInfo.fileType = type;
        exportInfo.items = std::move(items);
        // The root node is handed over as the node to export; a "nodeName" entry in the user info
        // can narrow that to a node below it.
        GLTFExporter exporter(scene, scene->rootNode(), exportInfo, std::move(userInfo));
        AcceptingWriter writer;
        Result result;
        // The callback leaves its bool reference untouched, so no run is ever cancelled from here.
        // Only the error's code is kept, not the pointer.
        result.written = exporter.write(&writer, [&](float progress, const platform::foundation::Error* error, bool&) {
            result.progress.push_back(progress);
            if (error) result.errorCodes.push_back(error->code());
        });
        return result;
    }

    // In a GLB the 12-byte header is followed by the first chunk's length at byte 12, its type at
    // byte 16 and its JSON text from byte 20. The length includes the padding spaces, which the
    // parser takes as whitespace. The caller must pass a complete GLB, since the offsets are not
    // checked against the size.
    static json glbJSON(const std::vector<std::uint8_t>& bytes) {
        std::uint32_t length = 0;
        std::memcpy(&length, bytes.data() + 12, 4);
        return json::parse(bytes.begin() + 20, bytes.begin() + 20 + length);
    }
    static json jsonFile(const fs::path& path) { return json::parse(platform::foundation::readFileText(path)); }
    // Lists one level only, with subfolders by their name, so "scene_textures" appears but not its
    // images. Directory iteration has no defined order, hence the sort before names are compared.
    std::vector<std::string> filesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(GLTFExporterTest, TheGLBContainerIsLaidOutInPaddedChunks) {
    // The sum is 12 for the file header, 8 + 1004 for the JSON chunk and 8 + 12 for the binary
    // one, each content rounded up to a multiple of 4. Without buffers the binary chunk is dropped
    // along with its header: 12 + 8 + 1000 = 1020.
    EXPECT_EQ(GLTFExporter::glbLength(1001, {10}), 1044u);
    EXPECT_EQ(GLTFExporter::glbLength(1000, {}), 1020u);
    const std::string text(1001, 'x');
    auto store = std::make_shared<GLTFBufferStore>("test");
    store->appendChunk(std::vector<std::uint8_t>(10, 7), 0, std::make_shared<GLTFBufferView>());
    // A store without bytes must add nothing: the container still has the 1044 bytes computed for
    // the ten-byte store alone.
    const auto empty = std::make_shared<GLTFBufferStore>("empty");
    const auto bytes = GLTFExporter::glbContainer(text, {store, empty});
    ASSERT_EQ(bytes.size(), 1044u);
    std::uint32_t words[5];
    std::memcpy(words, bytes.data(), 20);
    EXPECT_EQ(std::vector<std::uint32_t>(words, words + 5),
              (std::vector<std::uint32_t>{0x46546C67, 2, 1044, 1004, 0x4E4F534A}));
    // The text starts at byte 20 and ends before 1021, so three spaces fill the JSON chunk up to
    // 1024, where the binary chunk's header begins.
    EXPECT_EQ(std::string(bytes.begin() + 1021, bytes.begin() + 1024), "   ");
    std::memcpy(words, bytes.data() + 1024, 8);
    EXPECT_EQ(words[0], 12u);
    EXPECT_EQ(words[1], 0x004E4942u);
    // The binary content starts at 1032, after its 8-byte header. Its ten bytes end at 1041, and
    // two zeros pad it to 12; JSON is padded with spaces instead, because zeros would not parse.
    EXPECT_EQ(bytes[1041], 7);
    EXPECT_EQ(bytes[1042], 0);
    EXPECT_EQ(bytes[1043], 0);
    // Lengths that do not fit 32 bits are refused, never truncated.
    EXPECT_THROW(GLTFExporter::glbLength(16, {std::uint64_t{1} << 32}), GLTFEncodingError);
    // This buffer length fits 32 bits by itself, but the whole file does not: 4294967275 is padded
    // to 4294967276, and the 44 bytes of header, chunk headers and JSON bring it to 4294967320,
    // past the limit of 4294967295.
    EXPECT_THROW(GLTFExporter::glbLength(16, {std::numeric_limits<std::uint32_t>::max() - 20}), GLTFEncodingError);
}

TEST_F(GLTFExporterTest, EachFileTypeWritesItsForm) {
    const auto scene = fixtureScene();
    fs::create_directories(folder_ / "embedded");
    fs::create_directories(folder_ / "bin");
    fs::create_directories(folder_ / "glb");

    ASSERT_TRUE(run(scene, folder_ / "embedded" / "scene.gltf", PBRDocumentFileType::glTFEmbedded).written);
    EXPECT_EQ(filesIn(folder_ / "embedded"), (std::vector<std::string>{"scene.gltf"}));
    const json embedded = jsonFile(folder_ / "embedded" / "scene.gltf");
    EXPECT_EQ(embedded["buffers"].size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means the uri begins
    // with this prefix.
    EXPECT_EQ(embedded["buffers"][0]["uri"].get<std::string>().rfind("data:application/octet-stream;base64,", 0), 0u);
    for (const auto& image : embedded["images"])
        EXPECT_TRUE(image.contains("bufferView"));
    // A line break and two spaces before the key show that the JSON is written indented.
    EXPECT_NE(platform::foundation::readFileText(folder_ / "embedded" / "scene.gltf").find("\n  \"accessors\""),
              std::string::npos);

    ASSERT_TRUE(run(scene, folder_ / "bin" / "scene.gltf", PBRDocumentFileType::glTFPlusBin).written);
    // The second export to the same place is intentional: it must not overwrite scene_0.bin, so
    // its buffer becomes scene_0_1.bin. The new JSON has to name that file, while the texture
    // folder is used again.
    ASSERT_TRUE(run(scene, folder_ / "bin" / "scene.gltf", PBRDocumentFileType::glTFPlusBin).written);
    EXPECT_EQ(filesIn(folder_ / "bin"),
              (std::vector<std::string>{"scene.gltf", "scene_0.bin", "scene_0_1.bin", "scene_textures"}));
    const json bin = jsonFile(folder_ / "bin" / "scene.gltf");
    EXPECT_EQ(bin["buffers"][0]["uri"], "scene_0_1.bin");
    for (const auto& image : bin["images"]) {
        EXPECT_FALSE(image.contains("bufferView"));
        EXPECT_TRUE(fs::exists(folder_ / "bin" / image["uri"].get<std::string>())) << image;
    }

    // The form follows the file type, not the extension.
    ASSERT_TRUE(run(scene, folder_ / "glb" / "scene.gltf", PBRDocumentFileType::glTFBinary).written);
    const auto bytes = readFileBytes(folder_ / "glb" / "scene.gltf");
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "glTF");
    const json glb = glbJSON(bytes);
    EXPECT_FALSE(glb["buffers"][0].contains("uri"));
    // Equal lengths, accessors and materials show that the two forms hold the same content and
    // differ only in how the buffer is carried.
    EXPECT_EQ(glb["buffers"][0]["byteLength"], embedded["buffers"][0]["byteLength"]);
    EXPECT_EQ(glb["accessors"], embedded["accessors"]);
    EXPECT_EQ(glb["materials"], embedded["materials"]);
    // Two plain strings in braces make a JSON array, so this also fixes the order of the names.
    EXPECT_EQ(glb["extensionsUsed"], (json{"KHR_materials_clearcoat", "KHR_texture_transform"}));
    EXPECT_EQ(filesIn(folder_ / "glb"), (std::vector<std::string>{"scene.gltf"}));
}

TEST_F(GLTFExporterTest, AFileTypeOfNoGLTFFormTakesTheFormOfTheExtension) {
    const struct {
        const char* file;
        PBRDocumentFileType type;
        bool binary;
    } cases[] = {{"unknown.gltf", PBRDocumentFileType::unknown, false},
                 {"unknown.glb", PBRDocumentFileType::unknown, true},
                 {"scene type.gltf", PBRDocumentFileType::scn, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = folder_ / c.file;
        ASSERT_TRUE(run(fixtureScene(), file, c.type).written);
        const auto bytes = readFileBytes(file);
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4) == "glTF", c.binary);
        if (!c.binary) {
            const json written = jsonFile(file);
            ASSERT_EQ(written["buffers"].size(), 1u);
            EXPECT_EQ(written["buffers"][0]["uri"].get<std::string>().rfind("data:application/octet-stream;base64,", 0),
                      0u);
        }
        const auto scene = scn::GLTFReader::read(file);
        ASSERT_NE(scene, nullptr);
        EXPECT_TRUE(scene->rootNode()->childNode("Box", true)->geometry());
    }
    // Another extension has no glTF form at all.
    const Result other = run(fixtureScene(), folder_ / "scene.dae", PBRDocumentFileType::unknown);
    EXPECT_FALSE(other.written);
    EXPECT_EQ(other.errorCodes, (std::vector<int>{static_cast<int>(ExporterError::Code::unsupportedFileFormat)}));
    EXPECT_FALSE(fs::exists(folder_ / "scene.dae"));
}

TEST_F(GLTFExporterTest, TheBufferFileNameTakesTheCleanedDelimiter) {
    setDelimiter("/");
    // The slash cleans to nothing, and that empty delimiter stands both for the space in the name
    // and before the buffer's number: "my scene" and 0 give "myscene0.bin". With an underscore the
    // same rule gives names like "Fixture_scene_0.bin".
    const fs::path file = folder_ / "my scene.gltf";
    ASSERT_TRUE(run(fixtureScene(), file, PBRDocumentFileType::glTFPlusBin).written);
    const json written = jsonFile(file);
    EXPECT_EQ(written["buffers"][0]["uri"], "myscene0.bin");
    EXPECT_TRUE(fs::is_regular_file(folder_ / "myscene0.bin"));
    EXPECT_NE(scn::GLTFReader::read(file), nullptr);
}

TEST_F(GLTFExporterTest, NodesWithNothingDrawableHaveNoMeshAndMapsKeepTheirTransforms) {
    const fs::path file = folder_ / "scene.gltf";
    ASSERT_TRUE(run(fixtureScene(), file, PBRDocumentFileType::glTFEmbedded).written);
    const json written = jsonFile(file);
    // The fixture has two geometries, the quad and the guide, but only the quad yields a mesh. The
    // guide's node must still be written, so that the hierarchy survives.
    ASSERT_EQ(written["meshes"].size(), 1u);
    for (const auto& mesh : written["meshes"])
        EXPECT_FALSE(mesh["primitives"].empty());
    const auto guide = std::find_if(written["nodes"].begin(), written["nodes"].end(),
                                    [](const json& node) { return node.value("name", "") == "Guide"; });
    ASSERT_NE(guide, written["nodes"].end());
    EXPECT_FALSE(guide->contains("mesh"));
    const json& painted = written["materials"][0];
    // The nested braces make an object with a single key, so the comparison also fails if an
    // unneeded scale or rotation is written beside the offset.
    EXPECT_EQ(painted["normalTexture"]["extensions"]["KHR_texture_transform"], (json{{"offset", {0.25, 0.5}}}));
    EXPECT_EQ(painted["emissiveTexture"]["extensions"]["KHR_texture_transform"], (json{{"scale", {3.0, 1.0}}}));
}

TEST_F(GLTFExporterTest, ASceneWithNothingDrawableFailsAndWritesNoFile) {
    // An asset without a mesh is valid glTF but Assimp, among others, refuses it: no file is reported finished.
    const auto scene = scn::Scene::make();
    scene->rootNode()->addChildNode(scn::Node::make(std::string("Empty")));
    for (const auto type :
         {PBRDocumentFileType::glTFEmbedded, PBRDocumentFileType::glTFPlusBin, PBRDocumentFileType::glTFBinary}) {
        SCOPED_TRACE(rawValue(type));
        const fs::path file = folder_ / (type == PBRDocumentFileType::glTFBinary ? "empty.glb" : "empty.gltf");
        const Result result = run(scene, file, type);
        EXPECT_FALSE(result.written);
        EXPECT_EQ(result.errorCodes, (std::vector<int>{static_cast<int>(ExporterError::Code::exportNode)}));
        // This covers side files as well: the separate form must not leave a buffer or a texture
        // folder behind. Being empty here also gives the next type a clean folder.
        EXPECT_TRUE(filesIn(folder_).empty());
    }
    // With a mesh, the same node passes the readers.
    scene->rootNode()->addChildNode(fixtureScene()->rootNode()->childNodes().front());
    ASSERT_TRUE(run(scene, folder_ / "drawable.glb", PBRDocumentFileType::glTFBinary).written);
    EXPECT_TRUE(readersAccept(folder_ / "drawable.glb"));
}

TEST_F(GLTFExporterTest, ReportsProgressPerItemThenIndeterminateThenPastTheEnd) {
    std::vector<ExportItem> items;
    for (const char* key : {"diffuse", "normal", "roughness"})
        items.push_back(testing::mapItem(nullptr, "Nothing", key, key, scn::Value(Color::white())));
    const Result result = run(fixtureScene(), folder_ / "scene.glb", PBRDocumentFileType::glTFBinary, items);
    EXPECT_TRUE(result.written);
    // Three items report 0, 1/3 and 2/3 before each is handled, -1 stands for the scene itself,
    // and the end is one step past the full range, 1 + 1/3. The floats are compared exactly, so
    // the exporter must arrive at the same rounding.
    EXPECT_EQ(result.progress, (std::vector<float>{0, 1.0f / 3, 2.0f / 3, -1, 1.0f + 1.0f / 3}));
    EXPECT_TRUE(result.errorCodes.empty());
}

TEST_F(GLTFExporterTest, ANumberThatIsNotFiniteFailsTheExportAsACreationFailure) {
    auto scene = fixtureScene();
    // JSON has no way to write NaN, so the export has to fail rather than put something else in
    // the number's place.
    scene->rootNode()->childNodes().front()->setPosition({std::nan(""), 0, 0});
    const Result failed = run(scene, folder_ / "scene.glb", PBRDocumentFileType::glTFBinary);
    EXPECT_FALSE(failed.written);
    EXPECT_EQ(failed.progress, (std::vector<float>{-1, 1}));
    EXPECT_EQ(failed.errorCodes, (std::vector<int>{static_cast<int>(ExporterError::Code::creationFailure)}));
    EXPECT_FALSE(fs::exists(folder_ / "scene.glb"));

    // The next export starts from empty buffers of its own.
    ASSERT_TRUE(run(fixtureScene(), folder_ / "scene.glb", PBRDocumentFileType::glTFBinary).written);
    const json good = glbJSON(readFileBytes(folder_ / "scene.glb"));
    ASSERT_TRUE(run(fixtureScene(), folder_ / "again.glb", PBRDocumentFileType::glTFBinary).written);
    // The buffers entry holds the byte length, so bytes left over from an earlier export would
    // show as a difference between the two files.
    EXPECT_EQ(glbJSON(readFileBytes(folder_ / "again.glb"))["buffers"], good["buffers"]);
}

TEST_F(GLTFExporterTest, TheNodeNameOptionPicksTheExportNode) {
    const auto scene = fixtureScene();
    // A name that matches no node is not an error: the export falls back to the node it was given,
    // here the root.
    run(scene, folder_ / "all.glb", PBRDocumentFileType::glTFBinary, {}, ExportUserInfo{{"nodeName", "Missing"}});
    const json all = glbJSON(readFileBytes(folder_ / "all.glb"));
    EXPECT_EQ(all["nodes"][0]["name"], "root");
    EXPECT_EQ(all["nodes"].size(), 5u);
    run(scene, folder_ / "one.glb", PBRDocumentFileType::glTFBinary, {}, ExportUserInfo{{"nodeName", "Box"}});
    const json one = glbJSON(readFileBytes(folder_ / "one.glb"));
    EXPECT_EQ(one["nodes"][0]["name"], "Box");
    EXPECT_LT(one["nodes"].size(), all["nodes"].size()); // the box and what lies below it
    // A camera alone has nothing drawable to export.
    const Result camera = run(scene, folder_ / "camera.glb", PBRDocumentFileType::glTFBinary, {},
                              ExportUserInfo{{"nodeName", "Orthographic"}});
    EXPECT_FALSE(camera.written);
    EXPECT_FALSE(fs::exists(folder_ / "camera.glb"));
}

TEST_F(GLTFExporterTest, ExportsAtTheSameTimeWriteWhatTheyWriteAlone) {
    const std::pair<const char*, PBRDocumentFileType> forms[] = {{"scene.glb", PBRDocumentFileType::glTFBinary},
                                                                 {"scene.gltf", PBRDocumentFileType::glTFEmbedded}};
    // Each form gets a folder named after its file, as in alone/scene.glb/scene.glb, so the
    // results of the two forms stay apart.
    for (const char* folder : {"alone", "together"})
        for (const auto& form : forms)
            fs::create_directories(folder_ / folder / form.first);
    for (const auto& [file, type] : forms)
        run(fixtureScene(), folder_ / "alone" / file / file, type);
    std::vector<std::thread> threads;
    // Eight threads run, four for each form, and those four write to the same path. Each builds
    // its own scene inside the thread, so the scenes are not shared and any mixing would have to
    // come from the export code.
    for (int round = 0; round < 4; ++round)
        for (const auto& form : forms)
            threads.emplace_back([&, form] {
                auto scene = fixtureScene();
                run(scene, folder_ / "together" / form.first / form.first, form.second);
            });
    for (auto& thread : threads)
        thread.join();
    // Whichever export finished last, the file must equal the one written alone. This needs output
    // that is the same on every run and a file that is replaced whole, not mixed from two writers.
    for (const auto& form : forms)
        EXPECT_EQ(readFileBytes(folder_ / "together" / form.first / form.first),
                  readFileBytes(folder_ / "alone" / form.first / form.first))
            << form.first;
}

TEST_F(GLTFExporterTest, TheFixtureSceneLoadsBackInEveryForm) {
    const char* fixtures = std::getenv("LUMATEX_GLTF_FIXTURES");
    const fs::path base = fixtures ? fs::path(fixtures) : folder_;
    const std::pair<const char*, PBRDocumentFileType> forms[] = {{"embedded", PBRDocumentFileType::glTFEmbedded},
                                                                 {"separate", PBRDocumentFileType::glTFPlusBin},
                                                                 {"binary", PBRDocumentFileType::glTFBinary}};
    for (const auto& [name, type] : forms) {
        const fs::path folder = base / name;
        // A folder kept from an earlier run would still hold Fixture_scene_0.bin, the new buffer
        // would then take another name, and the check of the uri below would fail. Only the three
        // subfolders named in forms are removed, not the base folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file =
            folder / (std::string("Fixture scene.") + (type == PBRDocumentFileType::glTFBinary ? "glb" : "gltf"));
        ASSERT_TRUE(run(fixtureScene(), file, type).written) << name;
        if (type == PBRDocumentFileType::glTFPlusBin) {
            const json written = jsonFile(file);
            EXPECT_EQ(written["buffers"][0]["uri"], "Fixture_scene_0.bin");
            EXPECT_EQ(written["images"][0]["uri"], "Fixture_scene_textures/Painted_diffuse.png");
            EXPECT_TRUE(testing::isPNGFile(folder / "Fixture_scene_textures/Painted_diffuse.png"));
        }
        const auto scene = scn::GLTFReader::read(file);
        ASSERT_NE(scene, nullptr);
        const auto box = scene->rootNode()->childNode("Box", true);
        ASSERT_NE(box, nullptr) << name;
        ASSERT_NE(box->geometry(), nullptr);
        EXPECT_EQ(box->geometry()->elements().size(), 2u);
        ASSERT_EQ(box->geometry()->materials().size(), 2u);
        // The material's place is checked as well as its name: swapped materials would leave both
        // counts right but paint the wrong triangle.
        EXPECT_EQ(box->geometry()->materials()[1]->name(), "Plain");
        EXPECT_NE(scene->rootNode()->childNode("Orthographic", true)->camera(), nullptr);
    }
}

// An element whose indices lie in a buffer it shares (as a mesh read from a file keeps them) exports its own
// triangles: the indices at its offset, not the bytes before them.
TEST_F(GLTFExporterTest, AnElementInASharedBufferExportsItsOwnTriangles) {
    auto scene = scn::Scene::make();
    // The element covers the six bytes from offset 2: 0, 1, 2, 0, 2, 3. The 9s before it and the 7
    // after it point past the four vertices, so an export that ignored the offset or the length
    // would show in the indices read back.
    const auto buffer =
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9, 9, 0, 1, 2, 0, 2, 3, 7});
    auto quad = scn::Geometry::make(
        {scn::GeometrySource::fromFloats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, 3,
                                         scn::GeometrySourceSemantic::vertex),
         scn::GeometrySource::fromFloats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3, scn::GeometrySourceSemantic::normal)},
        {std::make_shared<scn::GeometryElement>(buffer, scn::GeometryPrimitiveType::triangles, 2, 1, 2, 6)});
    scene->rootNode()->addChildNode(scn::Node::make(quad, "Box"));
    const fs::path file = folder_ / "shared.glb";
    ASSERT_TRUE(run(scene, file, PBRDocumentFileType::glTFBinary).written);
    const auto read = scn::GLTFReader::read(file)->rootNode()->childNode("Box", true);
    ASSERT_TRUE(read && read->geometry());
    ASSERT_EQ(read->geometry()->elements().size(), 1u);
    const auto& element = *read->geometry()->elements()[0];
    std::vector<std::uint32_t> indices;
    const auto bytes = element.indexBytes();
    // The step is the width of the element read back, since the file may store indices wider than
    // the single byte used in the source.
    for (std::size_t i = 0; i + std::size_t(element.bytesPerIndex()) <= bytes.size();
         i += std::size_t(element.bytesPerIndex())) {
        // Starting from zero clears the upper bytes when an index is narrower than four; the copy
        // fills the low ones, which holds on a little-endian machine.
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + i, std::size_t(element.bytesPerIndex()));
        indices.push_back(v);
    }
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

} // namespace
} // namespace surfkit
