// Whole exports of a scene file in every format through the export operation and the standard scene writers, each
// file read back by a reader other than ours where one exists: Assimp (through the scene importer) for ".obj" and
// ".dae", pugixml for the COLLADA document, the strict USD readers of the scene tests for ".usda", ".usdc" and the
// package of a ".usdz" (no USD library is packaged for Debian 12), unzip for the package's layout, and our own
// loader for ".scn", which only we read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Scene/Files/SceneSource.h"
#include "Platform/Scene/tests/SceneFileFixtures.h"
#include "Platform/Scene/tests/USDTestReader.h"
#include "SurfkitCore/Export/SCNExporter.h"
#include "SurfkitCore/Export/SceneExportOperation.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
namespace usd = fixtures::usd;
using fixtures::commandOutput;
using testing::ExportTest;
using testing::RecordingDelegate;

// The file a material property's contents name, when they name one.
std::optional<fs::path> contentsFile(const scn::Value& contents, const fs::path& folder) {
    if (const auto* url = contents.url()) return fs::path(url->path());
    if (const auto* text = contents.text()) {
        const auto first = text->find_first_not_of(' ');
        if (first == std::string::npos) return std::nullopt;
        const fs::path path = text->substr(first);
        return path.is_absolute() ? path : folder / path;
    }
    return std::nullopt;
}

class SceneFileExportTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        // The export node "Chair": a two-element geometry drawn with the document's "Stone" (rendered maps) and a
        // "Metal" of colours; a "Seat" below it; a perspective and an orthographic camera.
        auto stone = testing::namedMaterial("Stone");
        auto metal = testing::namedMaterial("Metal");
        metal->diffuse()->setContents(scn::Value(scn::Color::sRGB(0.5, 0.25, 1.0)));
        metal->metalness()->setContents(scn::Value(1.0));
        std::vector<float> positions, normals, uvs;
        for (int quad = 0; quad < 2; ++quad)
            for (const auto& corner : {std::array<float, 2>{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                positions.insert(positions.end(), {corner[0], corner[1], float(quad)});
                normals.insert(normals.end(), {0, 0, 1});
                uvs.insert(uvs.end(), {corner[0], 1 - corner[1]});
            }
        auto geometry = scn::Geometry::make(
            {scn::GeometrySource::fromFloats(positions, 3, scn::GeometrySourceSemantic::vertex),
             scn::GeometrySource::fromFloats(normals, 3, scn::GeometrySourceSemantic::normal),
             scn::GeometrySource::fromFloats(uvs, 2, scn::GeometrySourceSemantic::texcoord)},
            {scn::GeometryElement::triangles({0, 1, 2, 0, 2, 3}), scn::GeometryElement::triangles({4, 5, 6, 4, 6, 7})});
        geometry->setMaterials({stone, metal});
        chair = scn::Node::make(geometry, std::string("Chair"));
        auto seat = testing::boxNode({metal}, std::string("Seat"));
        seat->setPosition({0, 2, 0});
        chair->addChildNode(seat);
        auto perspective = std::make_shared<scn::Camera>();
        perspective->fieldOfView = 40;
        auto front = scn::Node::make(std::string("Front"));
        front->setCamera(perspective);
        auto orthographic = std::make_shared<scn::Camera>();
        orthographic->usesOrthographicProjection = true;
        auto top = scn::Node::make(std::string("Top"));
        top->setCamera(orthographic);
        chair->addChildNode(front);
        chair->addChildNode(top);
        scene->rootNode()->addChildNode(chair);
    }

    // Exports through the operation with the standard writers; true when it finished and nothing failed. The
    // finish names the destination as an absolute path.
    bool exportTo(const fs::path& url, std::optional<PBRDocumentFileType> fileType = std::nullopt,
                  std::optional<ExportUserInfo> userInfo = std::nullopt) {
        ExportInfo exportInfo = info(url, testing::stoneDocument());
        if (fileType) exportInfo.fileType = *fileType;
        auto exporter = SCNExporter::exporterFor(scene, chair, exportInfo, std::move(userInfo));
        std::make_shared<SceneExportOperation>(delegate, exporter)->start();
        items = exporter->exportInfo().items;
        return delegate->callsStartingWith("fail").empty() && !delegate->calls.empty() &&
               delegate->calls.back() == "finish " + fs::absolute(url).string();
    }
    // The export scene again, for the next export (an export empties its scene).
    void again() {
        delegate->calls.clear();
        delegate->errors.clear();
        if (!chair->parent()) scene->rootNode()->addChildNode(chair);
    }

    scn::ScenePtr scene = scn::Scene::make();
    scn::NodePtr chair;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::vector<ExportItem> items;
};

TEST_F(SceneFileExportTest, OBJ) {
    const fs::path url = folder_ / "My Chair.obj";
    ASSERT_TRUE(exportTo(url)) << ::testing::PrintToString(delegate->calls);
    ASSERT_FALSE(items.empty());
    const auto read = scn::SceneSource::read(url);
    ASSERT_TRUE(read->nodeWithName("Chair") && read->nodeWithName("Seat"));
    const auto geometry = read->nodeWithName("Chair")->geometry();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->elements().size(), 2u);
    EXPECT_EQ(geometry->sources(scn::GeometrySourceSemantic::vertex).at(0)->vectorCount(), 8);
    const auto materials = geometry->materials();
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]->name(), "Stone");
    const auto diffuse = contentsFile(materials[0]->diffuse()->contents(), folder_);
    ASSERT_TRUE(diffuse);
    EXPECT_EQ(diffuse->parent_path(), folder_ / "My_Chair_textures");
    EXPECT_TRUE(fs::exists(*diffuse));
    EXPECT_EQ(materials[1]->name(), "Metal");
    const auto metalDiffuse = contentsFile(materials[1]->diffuse()->contents(), folder_);
    ASSERT_TRUE(metalDiffuse);
    EXPECT_TRUE(fs::exists(*metalDiffuse));
    const std::string mtl = platform::foundation::readFileText(folder_ / "My_Chair.mtl");
    EXPECT_NE(mtl.find("\nmap_Kd ./My_Chair_textures/Stone_"), std::string::npos) << mtl;
}

TEST_F(SceneFileExportTest, DAE) {
    const fs::path url = folder_ / "Chair.dae";
    ASSERT_TRUE(exportTo(url)) << ::testing::PrintToString(delegate->calls);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(url.c_str()));
    const auto images = doc.select_nodes("//library_images/image/init_from");
    ASSERT_FALSE(images.empty());
    for (const auto& image : images) {
        const std::string uri = image.node().child_value();
        ASSERT_EQ(uri.rfind("file:///", 0), 0u);
        EXPECT_TRUE(fs::exists(scn::URL(uri).path())) << uri;
    }
    EXPECT_TRUE(doc.select_node("//camera[@name='Front']//perspective"));
    EXPECT_TRUE(doc.select_node("//camera[@name='Top']//orthographic"));
    const auto read = scn::SceneSource::read(url);
    const auto chairRead = read->nodeWithName("Chair");
    ASSERT_TRUE(chairRead && chairRead->geometry());
    EXPECT_EQ(chairRead->geometry()->elements().size(), 2u);
    EXPECT_EQ(chairRead->geometry()->materials().at(0)->name(), "Stone");
    EXPECT_NEAR(chairRead->worldTransform().m11, 0.01, 1e-9) << "the export node's scale";
    EXPECT_TRUE(read->nodeWithName("Seat") && read->nodeWithName("Front") && read->nodeWithName("Top"));
}

TEST_F(SceneFileExportTest, USDAAndUSDCHoldTheSameLayer) {
    std::map<std::string, usd::Layer> layers;
    for (const char* extension : {"usda", "usdc"}) {
        SCOPED_TRACE(extension);
        delegate->calls.clear();
        scene->rootNode()->addChildNode(chair);
        const fs::path url = folder_ / (std::string("Chair.") + extension);
        ASSERT_TRUE(exportTo(url)) << ::testing::PrintToString(delegate->calls);
        const auto bytes = platform::foundation::readFileBytes(url);
        const usd::Layer layer = std::string(extension) == "usdc"
                                     ? usd::decodeCrate(bytes)
                                     : usd::parseUSDA(std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(layer.defaultPrim, "Chair");
        EXPECT_EQ(layer.upAxis, "Y");
        ASSERT_TRUE(layer.prim("/Chair/Chair") && layer.prim("/Chair/Seat/Seat"));
        EXPECT_EQ(layer.prim("/Chair/Chair")->children.size(), 2u) << "a subset per element";
        EXPECT_EQ(layer.prim("/Chair/Chair")->properties.at("points").numbers.size(), 24u);
        // Texture paths are relative to the layer, so that the layer moves with its texture folder.
        const auto files = usd::textureFiles(layer.prims.at(0));
        ASSERT_FALSE(files.empty());
        for (const auto& file : files) {
            EXPECT_EQ(file.rfind("./Chair_textures/", 0), 0u) << file;
            EXPECT_TRUE(fs::exists(folder_ / file)) << file;
            // USD texture names begin with the name of the node that shows the material.
            const std::string name = fs::path(file).filename().string();
            EXPECT_TRUE(name.rfind("Chair_", 0) == 0 || name.rfind("Seat_", 0) == 0) << file;
        }
        layers[extension] = layer;
    }
    // The same scene, texture names aside (each export names its own texture folder).
    auto sameScene = [](usd::Layer layer) {
        std::function<void(std::vector<usd::Prim>&)> normalise = [&](std::vector<usd::Prim>& prims) {
            for (usd::Prim& prim : prims) {
                for (auto& [name, property] : prim.properties) {
                    for (double& v : property.numbers)
                        v = double(float(v));
                    if (name == "inputs:file") property.texts = {fs::path(property.texts.at(0)).filename().string()};
                }
                normalise(prim.children);
            }
        };
        normalise(layer.prims);
        return layer;
    };
    EXPECT_TRUE(sameScene(layers["usda"]) == sameScene(layers["usdc"]));
}

TEST_F(SceneFileExportTest, USDZ) {
    const fs::path url = folder_ / "Chair.usdz";
    ASSERT_TRUE(exportTo(url)) << ::testing::PrintToString(delegate->calls);
    const std::string listing = commandOutput("unzip -lv '" + url.string() + "' 2>&1");
    const auto first = listing.find("Chair.usdc");
    ASSERT_NE(first, std::string::npos) << listing;
    EXPECT_LT(first, listing.find("textures/"));
    EXPECT_EQ(listing.find("Defl"), std::string::npos) << listing;
    EXPECT_NE(commandOutput("unzip -tq '" + url.string() + "' 2>&1").find("No errors detected"), std::string::npos);
    // The layer, read from the package, names only members of it.
    const fs::path unpacked = folder_ / "unpacked";
    commandOutput("unzip -q '" + url.string() + "' -d '" + unpacked.string() + "' 2>&1");
    const usd::Layer layer = usd::decodeCrate(platform::foundation::readFileBytes(unpacked / "Chair.usdc"));
    const auto files = usd::textureFiles(layer.prims.at(0));
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        EXPECT_FALSE(fs::path(file).is_absolute()) << file;
        EXPECT_TRUE(fs::exists(unpacked / file)) << file;
    }
}

TEST_F(SceneFileExportTest, SCN) {
    const fs::path url = folder_ / "Chair.scn";
    ASSERT_TRUE(exportTo(url)) << ::testing::PrintToString(delegate->calls);
    const auto read = scn::SceneSource::read(url);
    const auto chairRead = read->nodeWithName("Chair");
    ASSERT_TRUE(chairRead && chairRead->geometry());
    EXPECT_EQ(chairRead->geometry()->materials().size(), 2u);
    EXPECT_TRUE(read->nodeWithName("Top")->camera()->usesOrthographicProjection);
    std::size_t references = 0;
    for (const auto slot : scn::Material::allSlots())
        if (const auto file =
                contentsFile(chairRead->geometry()->materials()[0]->property(slot)->contents(), folder_)) {
            EXPECT_TRUE(fs::exists(*file)) << *file;
            ++references;
        }
    EXPECT_GT(references, 0u);
}

TEST_F(SceneFileExportTest, AGLBEmbedsItsTextureFilesAsTheyReadBack) {
    // Maps larger than the export size, so that the texture files are scaled.
    platform::foundation::UserDefaults::standard().setString("ExportImageSize", "16");
    const fs::path url = folder_ / "Chair.glb";
    ASSERT_TRUE(exportTo(url)) << ::testing::PrintToString(delegate->calls);
    const auto bytes = platform::foundation::readFileBytes(url);
    ASSERT_GT(bytes.size(), 28u);
    std::uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, bytes.data() + 12, 4);
    const auto json = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength);
    const std::size_t binary = 20 + jsonLength + 8;
    const auto& stone = json["materials"][0];
    ASSERT_EQ(stone["name"], "Stone");
    // The rendered diffuse (8-bit RGBA) and normal (16-bit) maps: each texture file, read back and encoded as the
    // embedded images are, gives the embedded bytes.
    const std::pair<const char*, nlohmann::json> textures[] = {
        {"diffuse", stone["pbrMetallicRoughness"]["baseColorTexture"]}, {"normal", stone["normalTexture"]}};
    for (const auto& [key, reference] : textures) {
        SCOPED_TRACE(key);
        const auto item = std::find_if(items.begin(), items.end(), [&, wanted = key](const ExportItem& candidate) {
            return candidate.key == wanted && candidate.materialName == "Stone";
        });
        ASSERT_TRUE(item != items.end() && item->path && reference.is_object());
        const auto& view =
            json["bufferViews"]
                [json["images"][json["textures"][reference["index"].get<int>()]["source"].get<int>()]["bufferView"]
                     .get<int>()];
        const auto offset = binary + view["byteOffset"].get<std::size_t>();
        const std::vector<std::uint8_t> embedded(bytes.begin() + std::ptrdiff_t(offset),
                                                 bytes.begin() +
                                                     std::ptrdiff_t(offset + view["byteLength"].get<std::size_t>()));
        const auto file = platform::imaging::decodeImageFile(*item->path);
        EXPECT_EQ(embedded, platform::imaging::encodePNG(*file, platform::imaging::PNGCompression::fast));
        EXPECT_TRUE(platform::imaging::testing::independentReadersAcceptPNG(embedded));
        // They are the file's own bytes.
        EXPECT_EQ(embedded, platform::foundation::readFileBytes(*item->path));
    }
}

TEST_F(SceneFileExportTest, AGLBEmbedsTheTextureBytesItWroteNotWhatTheDiskHoldsLater) {
    // Each texture file is replaced by another valid PNG right after it is written, as another program might: the
    // build embeds what the export wrote, which it kept, and reads nothing back.
    class Replacing : public SceneExportOperation {
    public:
        using SceneExportOperation::SceneExportOperation;
        std::map<std::string, std::vector<std::uint8_t>> written;
        bool write(const ExportItem& item, SCNExporter& exporter) override {
            const bool done = SceneExportOperation::write(item, exporter);
            if (done && item.path && fs::is_regular_file(*item.path)) {
                written[*item.path] = platform::foundation::readFileBytes(*item.path);
                platform::foundation::writeFileAtomically(*item.path, fixtures::tinyPNG(7));
            }
            return done;
        }
    };
    const fs::path url = folder_ / "Chair.glb";
    auto exporter = SCNExporter::exporterFor(scene, chair, info(url, testing::stoneDocument()), std::nullopt);
    auto operation = std::make_shared<Replacing>(delegate, exporter);
    operation->start();
    ASSERT_EQ(delegate->calls.back(), "finish " + url.string()) << ::testing::PrintToString(delegate->calls);
    ASSERT_FALSE(operation->written.empty());
    const auto bytes = platform::foundation::readFileBytes(url);
    std::uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, bytes.data() + 12, 4);
    const std::string glb(bytes.begin(), bytes.end());
    // The colour and normal maps are embedded as written; the others are packed into one image of their own.
    int embedded = 0;
    for (const auto& [file, texture] : operation->written) {
        SCOPED_TRACE(file);
        if (file.find("_diffuse.") == std::string::npos && file.find("_normal.") == std::string::npos) continue;
        ++embedded;
        EXPECT_NE(glb.find(std::string(texture.begin(), texture.end()), 20 + jsonLength), std::string::npos)
            << "the bytes written are not embedded";
    }
    EXPECT_GE(embedded, 2);
    const auto replaced = fixtures::tinyPNG(7);
    EXPECT_EQ(glb.find(std::string(replaced.begin(), replaced.end())), std::string::npos);
}

TEST_F(SceneFileExportTest, EveryTextureFileIsWrittenOnce) {
    // A second node with a material of its own under the same name, as a scene file gives each object.
    auto back = testing::boxNode({testing::namedMaterial("Stone")}, std::string("Back"));
    back->setPosition({0, 0, -2});
    chair->addChildNode(back);
    for (const char* extension : {"scn", "obj", "usdz", "dae", "usda", "glb"}) {
        SCOPED_TRACE(extension);
        again();
        const fs::path url = folder_ / extension / (std::string("Chair.") + extension);
        fs::create_directories(url.parent_path());
        EXPECT_TRUE(exportTo(url)) << ::testing::PrintToString(delegate->calls);
        auto processed = delegate->callsStartingWith("processing");
        EXPECT_FALSE(processed.empty());
        std::sort(processed.begin(), processed.end());
        EXPECT_EQ(std::adjacent_find(processed.begin(), processed.end()), processed.end()) << "a file written twice";
    }
    // Both materials of the name refer to the files of their own maps.
    const auto read = scn::SceneSource::read(folder_ / "scn" / "Chair.scn");
    for (const char* node : {"Chair", "Back"}) {
        SCOPED_TRACE(node);
        const auto stone = read->nodeWithName(node)->geometry()->material("Stone");
        ASSERT_TRUE(stone);
        for (const auto& [slot, map] : {std::pair{scn::Material::Slot::diffuse, "diffuse"},
                                        std::pair{scn::Material::Slot::roughness, "roughness"},
                                        std::pair{scn::Material::Slot::normal, "normal"}}) {
            const auto file = contentsFile(stone->property(slot)->contents(), folder_ / "scn");
            ASSERT_TRUE(file) << map;
            EXPECT_EQ(file->filename(), std::string("Stone_Back_") + map + ".png");
        }
    }
}

TEST_F(SceneFileExportTest, ARelativeDestinationIsTheWorkingFolders) {
    const fs::path before = fs::current_path();
    fs::create_directories(folder_ / "out");
    fs::current_path(folder_);
    std::vector<std::pair<std::string, bool>> exported;
    for (const char* extension : {"usdz", "usda", "usdc", "obj", "dae", "scn", "glb"}) {
        again();
        exported.emplace_back(extension, exportTo(fs::path("out") / (std::string("Chair.") + extension)));
        exported.back().second =
            exported.back().second &&
            delegate->calls.front() == "begin " + (folder_ / "out" / "Chair.").string() + extension;
    }
    fs::current_path(before);
    for (const auto& [extension, finished] : exported) {
        SCOPED_TRACE(extension);
        EXPECT_TRUE(finished);
        EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / ("Chair." + extension)));
    }
    EXPECT_FALSE(fs::exists(folder_ / "out" / "out"));
    const auto bytes = platform::foundation::readFileBytes(folder_ / "out" / "Chair.usda");
    const auto files = usd::textureFiles(usd::parseUSDA(std::string(bytes.begin(), bytes.end())).prims.at(0));
    ASSERT_FALSE(files.empty());
    for (const auto& file : files)
        EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / file)) << file;
}

TEST_F(SceneFileExportTest, TheSceneInEveryFormatForTheIndependentReaders) {
    // With LUMATEX_EXPORT_FIXTURES set, the files stay in that folder for the readers of scripts/test
    // (tests/readers/read-exports): the glTF validator, tinyusdz, Assimp, xmllint and a JSON reader.
    const char* fixtures = std::getenv("LUMATEX_EXPORT_FIXTURES");
    const fs::path base = fixtures ? fs::path(fixtures) : folder_;
    const struct {
        const char* folder;
        const char* file;
        std::optional<PBRDocumentFileType> type;
    } formats[] = {
        {"obj", "Chair.obj", std::nullopt},
        {"dae", "Chair.dae", std::nullopt},
        {"scn", "Chair.scn", std::nullopt},
        {"usda", "Chair.usda", std::nullopt},
        {"usdc", "Chair.usdc", std::nullopt},
        {"usdz", "Chair.usdz", std::nullopt},
        {"gltf-embedded", "Chair.gltf", PBRDocumentFileType::glTFEmbedded},
        {"gltf-separate", "Chair.gltf", PBRDocumentFileType::glTFPlusBin},
        {"glb", "Chair.glb", PBRDocumentFileType::glTFBinary},
        {"c3dmat", "Chair.c3dmat", std::nullopt},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.folder);
        again();
        const fs::path folder = base / format.folder;
        fs::remove_all(folder);
        fs::create_directories(folder);
        const auto userInfo = std::string(format.folder) == "c3dmat"
                                  ? std::optional<ExportUserInfo>(ExportUserInfo{{"material", scn::Value("Stone")}})
                                  : std::nullopt;
        EXPECT_TRUE(exportTo(folder / format.file, format.type, userInfo)) << ::testing::PrintToString(delegate->calls);
        EXPECT_TRUE(fs::exists(folder / format.file));
    }
}

TEST_F(SceneFileExportTest, AUSDZWhoseTextureCannotBeReadFailsWithAFileError) {
    // A map the export renders nothing for keeps the file the scene names, which is not there.
    const fs::path missing = folder_ / "gone.png";
    chair->geometry()->materials()[1]->emission()->setContents(scn::Value(missing.string()));
    const fs::path url = folder_ / "Chair.usdz";
    EXPECT_FALSE(exportTo(url));
    const auto failures = delegate->callsStartingWith("fail");
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(delegate->calls);
    EXPECT_EQ(failures[0], "fail " + url.string() + " ExporterError " +
                               std::to_string(static_cast<int>(ExporterError::Code::fileError)));
    EXPECT_NE(delegate->errors[0].localizedDescription.find("gone.png"), std::string::npos);
    EXPECT_FALSE(fs::exists(url));
}

// Everything below a folder: relative path to contents.
std::map<std::string, std::vector<std::uint8_t>> filesBelow(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = platform::foundation::readFileBytes(entry.path());
    return files;
}

TEST_F(SceneFileExportTest, AReExportThatFailsOnAFullDiskLeavesEveryEarlierFileAsItWas) {
    // The second export gives "Metal" maps of its own as well, so that each of its files differs from the first's.
    const fs::path url = folder_ / "Chair.obj";
    ASSERT_TRUE(exportTo(url)) << ::testing::PrintToString(delegate->calls);
    const auto earlier = filesBelow(folder_);
    std::size_t largest = 0;
    for (const auto& [name, bytes] : earlier)
        largest = std::max(largest, bytes.size());
    const auto metal = chair->geometry()->materials()[1];
    // A file size limit stands for a disk that fills while the export writes: from one where no texture fits to
    // one where all but the largest do.
    for (const std::size_t limit : {std::size_t(16), largest / 8, largest / 4, largest / 2, largest - 1}) {
        SCOPED_TRACE(limit);
        again();
        metal->normal()->setContents(scn::Value(testing::photo(16, 16, 3)));
        metal->roughness()->setContents(scn::Value(testing::photo(16, 16, 1)));
        {
            testing::FileSizeLimit full(limit);
            EXPECT_FALSE(exportTo(url));
        }
        EXPECT_EQ(delegate->callsStartingWith("fail").size(), 1u) << ::testing::PrintToString(delegate->calls);
        EXPECT_TRUE(delegate->callsStartingWith("finish").empty());
        const auto after = filesBelow(folder_);
        for (const auto& [name, bytes] : after)
            EXPECT_TRUE(earlier.count(name)) << name << " was added";
        for (const auto& [name, bytes] : earlier) {
            const auto found = after.find(name);
            ASSERT_NE(found, after.end()) << name;
            EXPECT_TRUE(found->second == bytes) << name << " changed";
        }
    }
}

} // namespace
} // namespace surfkit
