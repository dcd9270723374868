// The real service exports a package whose user scene is a glTF file of two quads, each with a material of four maps
// of its own (colour, normal, metallic-roughness, occlusion), in every form; readers we did not write then find every
// map of both materials (tests/readers/maps-of: Assimp, pycollada, tinyusdz, the glTF validator).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Lumatex/LumatexExport/tests/ServiceTestSupport.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Scene/tests/SceneFileFixtures.h"
#include "SurfkitCore/Export/ExportServiceClient.h"

using namespace lumatex::testing;
using surfkit::ExportServiceClient;
using surfkit::ExportUserInfo;

namespace {

using Json = nlohmann::json;

// A 4 x 4 image of its own pattern, so that no two maps share pixels.
std::vector<std::uint8_t> mapPNG(int seed) {
    auto bitmap = platform::imaging::Bitmap::allocate(4, 4, 3, platform::imaging::ComponentType::UInt8,
                                                      platform::imaging::ColorModel::sRGB);
    std::uint8_t* pixels = bitmap->mutableData();
    for (std::size_t i = 0; i < bitmap->byteCount(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 37 + static_cast<std::size_t>(seed) * 59) % 256);
    return platform::imaging::encodePNG(*bitmap);
}

class UserSceneMapsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        writeHouse();
        // "Stone" takes its colour from the document's photo; "Brick" has no record and keeps all of its own maps.
        surfkit::Configuration package = surfkit::Configuration::withName("Wood");
        withPhoto(package.materialConfig.at("Wood"));
        package.scenes = std::vector<surfkit::SceneConfig>{sceneWithStone(houseScene(), "House")};
        fs::create_directories(housePackage());
        writeText(housePackage() / "Configuration.json", package.encodedText(true));
    }

    fs::path houseScene() const { return folder_ / "house" / "house.gltf"; }
    fs::path housePackage() const { return folder_ / "House.pbrp"; }

    // Two quads side by side, "Wall" with the material "Stone" and "Roof" with "Brick".
    void writeHouse() const {
        fs::create_directories(houseScene().parent_path());
        Json json = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
        std::vector<std::uint8_t> bin;
        const auto view = [&](const std::vector<std::uint8_t>& bytes) {
            json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
            bin.insert(bin.end(), bytes.begin(), bytes.end());
            return json["bufferViews"].size() - 1;
        };
        const auto floats = [&](const std::vector<float>& values, const char* type, std::size_t components) {
            std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
            std::memcpy(bytes.data(), values.data(), bytes.size());
            Json accessor = {{"bufferView", view(bytes)},
                             {"componentType", 5126},
                             {"count", values.size() / components},
                             {"type", type}};
            if (components == 3) {
                accessor["min"] = {0, 0, 0};
                accessor["max"] = {1, 1, 0};
            }
            json["accessors"].push_back(accessor);
            return json["accessors"].size() - 1;
        };
        const auto positions = floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", 3);
        const auto normals = floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
        json["accessors"][normals].erase("min");
        json["accessors"][normals].erase("max");
        const auto uvs = floats({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2", 2);
        const std::vector<std::uint16_t> triangles{0, 1, 2, 0, 2, 3};
        std::vector<std::uint8_t> indexBytes(triangles.size() * 2);
        std::memcpy(indexBytes.data(), triangles.data(), indexBytes.size());
        json["accessors"].push_back({{"bufferView", view(indexBytes)},
                                     {"componentType", 5123},
                                     {"count", triangles.size()},
                                     {"type", "SCALAR"}});
        const auto indices = json["accessors"].size() - 1;

        const struct {
            const char* node;
            const char* material;
        } parts[] = {{"Wall", "Stone"}, {"Roof", "Brick"}};
        int seed = 0;
        for (const auto& part : parts) {
            const auto texture = [&](const std::string& map) {
                const std::string file = std::string(part.material) + "_" + map + ".png";
                surfkit::testing::writeBytes(houseScene().parent_path() / file, mapPNG(++seed));
                json["images"].push_back({{"uri", file}});
                json["textures"].push_back({{"source", json["images"].size() - 1}});
                return json["textures"].size() - 1;
            };
            json["materials"].push_back({{"name", part.material},
                                         {"pbrMetallicRoughness",
                                          {{"baseColorTexture", {{"index", texture("color")}}},
                                           {"metallicRoughnessTexture", {{"index", texture("metallicRoughness")}}}}},
                                         {"normalTexture", {{"index", texture("normal")}}},
                                         {"occlusionTexture", {{"index", texture("occlusion")}}}});
            json["meshes"].push_back(
                {{"primitives",
                  {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}, {"TEXCOORD_0", uvs}}},
                    {"indices", indices},
                    {"material", json["materials"].size() - 1}}}}});
            json["nodes"].push_back({{"name", part.node},
                                     {"mesh", json["meshes"].size() - 1},
                                     {"translation", {json["nodes"].size() * 1.5, 0, 0}}});
        }
        json["scenes"] = {{{"nodes", {0, 1}}}};
        json["buffers"] = {{{"byteLength", bin.size()}, {"uri", "house.bin"}}};
        writeText(houseScene(), json.dump());
        surfkit::testing::writeBytes(houseScene().parent_path() / "house.bin", bin);
    }
};

// What the readers find in the file: one line per material, "NAME: MAP ...".
std::vector<std::string> mapsOf(const fs::path& file) {
    const std::string out = fixtures::commandOutput(
        "/usr/bin/python3 '" LUMATEX_SOURCE_DIR "/tests/readers/maps-of' '" + file.string() + "' 2>&1");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

TEST_F(UserSceneMapsTest, EveryFormOfTheServiceKeepsEveryMapOfEveryMaterial) {
    // The maps each form holds of a material: all five (the packed metallic-roughness image gives two), but for
    // COLLADA, whose common profile has no roughness, metalness or occlusion.
    const std::string all = "diffuse metalness normal occlusion roughness";
    const struct {
        const char* file;
        const char* format;
        std::vector<std::string> materials;
        std::optional<std::string> node;
    } forms[] = {
        {"House.obj", "obj", {"Brick: " + all, "Stone: " + all}, std::nullopt},
        {"House.dae", "dae", {"Brick: diffuse normal", "Stone: diffuse normal"}, std::nullopt},
        {"House.usda", "usda", {"?: " + all, "?: " + all}, std::nullopt},
        {"House.usdc", "usdc", {"?: " + all, "?: " + all}, std::nullopt},
        {"House.usdz", "usdz", {"?: " + all, "?: " + all}, std::nullopt},
        {"House.scn", "scn", {"Brick: " + all, "Stone: " + all}, std::nullopt},
        {"House.gltf", "GLTFPlusBin", {"Brick: " + all, "Stone: " + all}, std::nullopt},
        {"House.glb", "GLTFBinary", {"Brick: " + all, "Stone: " + all}, std::nullopt},
        // A material package holds the one material of the node it is made of, named "Material" unless the options
        // name it.
        {"House.c3dmat", "c3dmat", {"Material: " + all}, "Roof"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.file);
        const fs::path destination = folder_ / "out" / form.format / form.file;
        fs::create_directories(destination.parent_path());
        ExportUserInfo options{{"projectScene", houseScene().string()}};
        if (form.node) options.insert_or_assign("nodeName", *form.node);
        auto listener = std::make_shared<Recording>();
        auto connection = ExportServiceClient::exportWithService(
            housePackage(), destination, form.format, options, listener, [listener] { listener->replied(); },
            [listener](const platform::ipc::ConnectionError& error) { listener->failed(error); });
        ASSERT_TRUE(listener->waitForEnd());
        connection->waitUntilFinished();
        EXPECT_TRUE(listener->errors().empty()) << ::testing::PrintToString(listener->lines());
        EXPECT_EQ(mapsOf(destination), form.materials);
    }
}

} // namespace
