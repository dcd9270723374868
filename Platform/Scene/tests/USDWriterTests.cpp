// The USD writers: the fixture scene as ".usda" text and as a ".usdc" crate, each read back as a plain layer through
// the scene readers' own parser and crate reader (no USD library is packaged for Debian 12): the layer's frame, the
// meshes and their subsets, the material network and its texture files; the crate reads as the same layer as the
// text. Also names and paths that would break a layer, and failures.
#include <gtest/gtest.h>

#include <set>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/SceneWriters.h"
#include "Platform/Scene/Files/USD/USDCrate.h"
#include "Platform/Scene/Files/USD/USDWriter.h"
#include "Platform/Scene/tests/SceneWriteFixture.h"
#include "Platform/Scene/tests/USDTestReader.h"

namespace platform::scene {
namespace {

namespace fs = std::filesystem;
namespace usd = fixtures::usd;
using fixtures::FileImageDelegate;
using fixtures::ReportLog;
using fixtures::TempFolder;
using fixtures::WriterScene;

usd::Layer readLayer(const fs::path& file) {
    const auto bytes = foundation::readFileBytes(file);
    if (file.extension() == ".usdc") return usd::decodeCrate(bytes);
    return usd::parseUSDA(std::string(bytes.begin(), bytes.end()));
}

// Every prim path of the layer, and every property path ("prim.property").
void collectPaths(const usd::Prim& prim, const std::string& path, std::set<std::string>& paths) {
    paths.insert(path);
    for (const auto& [name, property] : prim.properties)
        paths.insert(path + "." + name);
    for (const usd::Prim& child : prim.children)
        collectPaths(child, path + "/" + child.name, paths);
}

// What every USD reader relies on: the default prim exists; every connection and relationship names a property or
// prim of the layer; each mesh's counts, indices and subsets agree; each texture file exists, relative paths taken
// from the layer's folder.
void checkLayer(const usd::Layer& layer, const fs::path& folder) {
    ASSERT_EQ(layer.prims.size(), 1u);
    EXPECT_EQ(layer.prims[0].name, layer.defaultPrim);
    EXPECT_EQ(layer.upAxis, "Y");
    EXPECT_EQ(layer.metersPerUnit, 1.0);
    std::set<std::string> paths;
    collectPaths(layer.prims[0], "/" + layer.prims[0].name, paths);
    std::function<void(const usd::Prim&)> check = [&](const usd::Prim& prim) {
        for (const auto& [name, property] : prim.properties)
            if (property.connection) {
                EXPECT_TRUE(paths.count(*property.connection)) << *property.connection;
            }
        if (prim.typeName == "Mesh") {
            const auto& points = prim.properties.at("points").numbers;
            const auto& counts = prim.properties.at("faceVertexCounts").numbers;
            const auto& indices = prim.properties.at("faceVertexIndices").numbers;
            double total = 0;
            for (const double c : counts)
                total += c;
            EXPECT_EQ(total, double(indices.size()));
            for (const double i : indices)
                EXPECT_LT(i, double(points.size() / 3));
            EXPECT_EQ(prim.properties.at("normals").numbers.size(), points.size());
            EXPECT_EQ(prim.properties.at("primvars:st").numbers.size(), points.size() / 3 * 2);
            std::multiset<double> faces;
            for (const usd::Prim& subset : prim.children) {
                EXPECT_EQ(subset.typeName, "GeomSubset");
                for (const double f : subset.properties.at("indices").numbers)
                    faces.insert(f);
            }
            std::multiset<double> all;
            for (std::size_t f = 0; f < counts.size(); ++f)
                all.insert(double(f));
            EXPECT_EQ(faces, all) << "the subsets partition the faces";
        }
        if (prim.typeName == "Shader" && prim.properties.at("info:id").texts.at(0) == "UsdUVTexture") {
            EXPECT_TRUE(fs::exists(folder / prim.properties.at("inputs:file").texts.at(0)))
                << prim.properties.at("inputs:file").texts.at(0);
        }
        for (const usd::Prim& child : prim.children)
            check(child);
    };
    check(layer.prims[0]);
}

// The layer with every number rounded to single precision: the text gives the shortest decimal of each float,
// which reads back as a double nearer to the decimal than the float is.
void roundNumbers(std::vector<usd::Prim>& prims) {
    for (usd::Prim& prim : prims) {
        for (auto& [name, property] : prim.properties)
            for (double& v : property.numbers)
                v = double(float(v));
        roundNumbers(prim.children);
    }
}

class USDWriterTest : public ::testing::TestWithParam<const char*> {};

TEST_P(USDWriterTest, TheFixtureSceneReadsBack) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    FileImageDelegate delegate(folder.path / "textures");
    const fs::path url = folder.path / (std::string("Chair.") + GetParam());
    ASSERT_NO_FATAL_FAILURE(fixtures::writeFixture(fixture, url, url, delegate));

    const usd::Layer layer = readLayer(url);
    checkLayer(layer, folder.path);
    EXPECT_EQ(layer.defaultPrim, "Root");
    const usd::Prim* chair = layer.prim("/Root/Chair");
    ASSERT_TRUE(chair);
    EXPECT_EQ(chair->typeName, "Xform");
    EXPECT_EQ(chair->properties.at("xformOp:transform").numbers[12], 2.0);
    const usd::Prim* mesh = layer.prim("/Root/Chair/Chair");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->typeName, "Mesh");
    EXPECT_EQ(mesh->properties.at("points").numbers.size(), 24u);
    EXPECT_EQ(mesh->properties.at("extent").numbers, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    // v counts up in the file: the first corner (0, 0) of the scene's v-down coordinates is (0, 1).
    EXPECT_EQ(mesh->properties.at("primvars:st").numbers[1], 0.0);
    EXPECT_EQ(mesh->properties.at("primvars:st").interpolation, "vertex");
    ASSERT_EQ(mesh->children.size(), 2u);
    EXPECT_EQ(mesh->children[0].properties.at("material:binding").connection, "/Root/Materials/Wood");
    EXPECT_EQ(mesh->children[1].properties.at("material:binding").connection, "/Root/Materials/Metal");
    EXPECT_EQ(mesh->children[1].properties.at("indices").numbers, (std::vector<double>{2, 3}));
    EXPECT_TRUE(layer.prim("/Root/Chair/Seat/Seat"));
    EXPECT_TRUE(layer.prim("/Root/Front") && layer.prim("/Root/Top"));

    const usd::Prim* wood = layer.prim("/Root/Materials/Wood");
    ASSERT_TRUE(wood);
    EXPECT_EQ(wood->properties.at("outputs:surface").connection, "/Root/Materials/Wood/PreviewSurface.outputs:surface");
    const usd::Prim* surface = wood->child("PreviewSurface");
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->properties.at("inputs:diffuseColor").connection,
              "/Root/Materials/Wood/DiffuseTexture.outputs:rgb");
    EXPECT_EQ(surface->properties.at("inputs:normal").connection, "/Root/Materials/Wood/NormalTexture.outputs:rgb");
    EXPECT_EQ(surface->properties.at("inputs:roughness").numbers, std::vector<double>{0.25});
    // Files beside the layer are named relative to it.
    EXPECT_EQ(wood->child("DiffuseTexture")->properties.at("inputs:file").texts,
              std::vector<std::string>{"./" + std::string(WriterScene::woodFile)});
    EXPECT_EQ(wood->child("NormalTexture")->properties.at("inputs:file").texts,
              std::vector<std::string>{"./textures/image1.png"});
    EXPECT_EQ(wood->child("NormalTexture")->properties.at("inputs:sourceColorSpace").texts,
              std::vector<std::string>{"raw"});
    const usd::Prim* metal = layer.prim("/Root/Materials/Metal/PreviewSurface");
    ASSERT_TRUE(metal);
    EXPECT_EQ(metal->properties.at("inputs:metallic").numbers, std::vector<double>{1});
    // sRGB 0.5 is linear 0.214...
    EXPECT_NEAR(metal->properties.at("inputs:diffuseColor").numbers.at(0), 0.21404, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Formats, USDWriterTest, ::testing::Values("usda", "usdc"));

TEST(USDWriter, TheCrateHoldsTheSameLayerAsTheText) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    // The asset step of an export: the export node alone, with a path holding characters text must quote.
    fixture.wood->diffuse()->setContents(Value(std::string(" ./odd \"@@@\" @ name.png")));
    USDWriter writer;
    writer.write(*fixture.chair, folder.path / "Chair.usda");
    writer.write(*fixture.chair, folder.path / "Chair.USDC");
    const usd::Layer text = readLayer(folder.path / "Chair.usda");
    const usd::Layer crate = usd::decodeCrate(foundation::readFileBytes(folder.path / "Chair.USDC"));
    EXPECT_EQ(text.defaultPrim, "Chair");
    usd::Layer roundedText = text, roundedCrate = crate;
    roundNumbers(roundedText.prims);
    roundNumbers(roundedCrate.prims);
    EXPECT_TRUE(roundedText == roundedCrate);
    EXPECT_EQ(text.prim("/Chair/Materials/Wood/DiffuseTexture")->properties.at("inputs:file").texts,
              std::vector<std::string>{"./odd \"@@@\" @ name.png"});
}

TEST(USDWriter, OnlyFilesInTheLayersFolderAreNamedRelativeToIt) {
    TempFolder folder;
    WriterScene fixture(folder.path / "scene");
    const struct {
        fs::path file;
        std::string asset;
    } cases[] = {
        {folder.path / "scene" / "deeper" / "wood.png", "./deeper/wood.png"},
        {folder.path / "elsewhere" / "wood.png", (folder.path / "elsewhere" / "wood.png").string()},
        {folder.path / "scene-2" / "wood.png", (folder.path / "scene-2" / "wood.png").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fixture.wood->diffuse()->setContents(Value(URL::fileURL(c.file)));
        const fs::path url = folder.path / "scene" / "Chair.usda";
        USDWriter().write(*fixture.chair, url);
        EXPECT_EQ(readLayer(url).prim("/Chair/Materials/Wood/DiffuseTexture")->properties.at("inputs:file").texts,
                  std::vector<std::string>{c.asset});
    }
}

TEST(USDWriter, TheCrateCodesIntegersAsDifferencesFromTheirNeighbours) {
    // Differences 5, 1, 1, 293, 0: 1 is the common one; 5 and 0 take a byte, 293 two.
    EXPECT_EQ(detail::usd::encodeIntegers({5, 6, 7, 300, 300}),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 0x81, 0x01, 5, 0x25, 0x01, 0}));
    EXPECT_EQ(detail::usd::encodeIntegers({-1, 70000}),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x71, 0x11, 0x01, 0x00}));
}

TEST(USDWriter, TheCrateRefusesALayerItCannotWriteWithASceneFileError) {
    // A connection and a relationship to paths the layer does not hold.
    detail::usd::Layer connected;
    connected.defaultPrim = "Chair";
    detail::usd::Prim chair;
    chair.typeName = "Xform";
    chair.name = "Chair";
    detail::usd::Attribute input;
    input.name = "inputs:diffuseColor";
    input.typeName = "color3f";
    input.connection = "/Chair/Nowhere.outputs:rgb";
    chair.attributes.push_back(input);
    connected.prims.push_back(chair);
    detail::usd::Layer related = connected;
    related.prims[0].attributes.clear();
    related.prims[0].relationships.push_back({"material:binding", "/Chair/Nowhere"});
    for (const auto* layer : {&connected, &related}) {
        try {
            detail::usd::crateBytes(*layer, "/out/Chair.usdc");
            ADD_FAILURE() << "the crate was written";
        } catch (const SceneFileError& error) {
            EXPECT_EQ(error.codeValue(), SceneFileError::Code::unwritable);
            EXPECT_EQ(error.file(), fs::path("/out/Chair.usdc"));
        }
    }
}

TEST(USDWriter, NamesBecomeUniqueIdentifiers) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    fixture.chair->setName(std::string("1 Chair"));
    fixture.seat->setName(std::string("Chair/Seat \"x\""));
    fixture.metal->setName(std::string("Wood"));
    fixture.front->setName(std::string("Top"));
    const fs::path url = folder.path / "Chair.usda";
    ReportLog log;
    ASSERT_TRUE(USDWriter().write(*fixture.scene, url, nullptr, log.handler())) << log.errors();
    const usd::Layer layer = readLayer(url);
    checkLayer(layer, folder.path);
    EXPECT_TRUE(layer.prim("/Root/_1_Chair/Chair_Seat__x_"));
    EXPECT_TRUE(layer.prim("/Root/Top") && layer.prim("/Root/Top_2"));
    EXPECT_TRUE(layer.prim("/Root/Materials/Wood") && layer.prim("/Root/Materials/Wood_2"));
}

TEST(USDWriter, FailuresLeaveWhatWasThere) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    // The destination's place is taken by a folder that nothing can replace.
    const fs::path url = folder.path / "Chair.usdc";
    fixtures::writeText(url / "kept", "kept");
    ReportLog log;
    EXPECT_FALSE(USDWriter().write(*fixture.scene, url, nullptr, log.handler()));
    EXPECT_FALSE(log.errors().empty());
    EXPECT_THROW(USDWriter().write(*fixture.chair, folder.path / "Chair.usda" / "kept"), SceneFileError);
    EXPECT_EQ(foundation::readFileText(url / "kept"), "kept");
}

} // namespace
} // namespace platform::scene
