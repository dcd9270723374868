// The exporter family: the class each destination extension gets, texture paths per writer class, the scene
// preparation (materials, tessellators, scales, the large-scene rule), the scene-reference rewrite, the progress of
// the texture loop and the asset step, and what each writer class hands its scene writer.
#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

#include "Platform/Foundation/Logger.h"
#include "SurfkitCore/Export/GLTFExporter.h"
#include "SurfkitCore/Export/SCNExporter.h"
#include "SurfkitCore/Export/SCNExporterDelegate.h"
#include "SurfkitCore/Export/SceneDAEExporter.h"
#include "SurfkitCore/Export/SceneOBJExporter.h"
#include "SurfkitCore/Export/SceneSCNExporter.h"
#include "SurfkitCore/Export/SceneUSDCExporter.h"
#include "SurfkitCore/Export/SceneUSDZSceneExporter.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using platform::foundation::Error;
using platform::foundation::UserDefaults;
using testing::ExportTest;
using testing::mapItem;
using testing::RecordingAssetWriter;
using testing::RecordingSceneWriter;
using testing::Report;

// A segment from the origin along x: its bounding sphere has half the length as radius.
scn::GeometryPtr segment(float length, const scn::MaterialPtr& material) {
    // The element is made of triangles, so the index list repeats vertex 1: the triangle 0, 1, 1
    // has no area and reaches from 0 to length on x. A length of 10 thus gives a radius of 5.
    auto geometry = scn::Geometry::make(
        {scn::GeometrySource::fromFloats({0, 0, 0, length, 0, 0}, 3, scn::GeometrySourceSemantic::vertex)},
        {scn::GeometryElement::triangles({0, 1, 1})});
    geometry->setMaterials({material});
    return geometry;
}

// Each call makes a separate material, so two nodes built with the same name hold materials that
// compare equal by name and are still different objects. The preparation tests depend on this to
// tell which one was changed.
scn::MaterialPtr named(const std::string& name) {
    auto material = scn::Material::make();
    material->setName(name);
    return material;
}

// Texture writes as a test scripts them: each item written or not, in order; also a scene writer's image delegate.
class ScriptedTextureWriter : public scn::SceneExportDelegate, public SCNExporterDelegate {
public:
    // One entry for each expected write, in order. Writes past the end of the list succeed, so an
    // empty list means that no item fails.
    std::vector<bool> results;
    std::vector<std::string> written;

    bool write(const ExportItem& item, SCNExporter&) override {
        // Recorded before the result is chosen, so a failing item is listed too: the results true,
        // false leave a and b in this list.
        written.push_back(item.mapName);
        // The name is already in the list, so its size is the number of this write counted from
        // one. The second write reads results[1]; with no results, 1 > 0 gives true without an
        // access.
        return written.size() > results.size() || results[written.size() - 1];
    }
    // Answers a scene writer's image with no file.
    std::optional<fs::path> writeImage(const platform::imaging::BitmapPtr&, const scn::MaterialPropertyPtr&,
                                       const fs::path&) override {
        return std::nullopt;
    }
};

// Every report a handler receives, as "VALUE" or "VALUE CODE" for an exporter error.
struct Reports {
    std::vector<std::string> lines;
    // Touches the stop flag for reports that carry an error and for no others; a plain progress
    // report leaves the flag as the caller passed it.
    bool stopOnError = false;

    // The returned function holds a pointer to this object, so the Reports must stay alive and in
    // place until the write that uses it has returned.
    SCNExporter::ProgressHandler handler() {
        return [this](float progress, const Error* error, bool& stop) {
            std::ostringstream line;
            line << progress;
            // An error adds two parts after the value, its domain and its numeric code, which is
            // the form errorLine builds for comparison.
            if (error) line << " " << error->domain() << " " << error->code();
            lines.push_back(line.str());
            if (error && stopOnError) stop = true;
        };
    }
};

// Formats the value through a stream just as Reports does. A fraction such as 1/3 is then cut to
// the same digits on both sides, and the lines can be compared as text.
std::string errorLine(float progress, ExporterError::Code code) {
    std::ostringstream line;
    line << progress << " ExporterError " << static_cast<int>(code);
    return line.str();
}

// The counterpart of errorLine for a report without an error. Expected fractions must go through
// it, as a literal written by hand could differ in its digits.
std::string progressLine(float progress) {
    std::ostringstream line;
    line << progress;
    return line.str();
}

// Scene under test: Chair hangs below the root and Leg below Chair, each with its own material
// named Wood. The recorders stand in the writer registry, so a test can see which kind of writer
// an export reached.
class SCNExporterTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        scene = scn::Scene::make();
        exportNode = scn::Node::make(segment(1, named("Wood")), std::string("Chair"));
        leg = scn::Node::make(segment(1, named("Wood")), std::string("Leg"));
        exportNode->addChildNode(leg);
        scene->rootNode()->addChildNode(exportNode);
        writers = std::make_shared<scn::SceneWriters>();
        // One recorder serves these four extensions, so its write count does not say which was
        // used. The extensions are registered in lower case, and one such as xyz has no writer
        // here.
        for (const char* extension : {"scn", "dae", "obj", "usdz"})
            writers->setWriter(extension, sceneWriter);
        writers->setAssetWriter("usdc", assetWriter);
        writers->setAssetWriter("usda", assetWriter);
    }

    // Goes through the factory, so the destination's extension decides the class, and puts the
    // recorders in place before anything is written. It reads the scene and exportNode members at
    // the time of the call: a test that replaces the scene gets an exporter for the new one.
    std::shared_ptr<SCNExporter> exporterFor(const std::string& destination,
                                             std::optional<ExportUserInfo> userInfo = std::nullopt) {
        auto exporter = SCNExporter::exporterFor(scene, exportNode, info(folder_ / destination), std::move(userInfo));
        exporter->setSceneWriters(writers);
        return exporter;
    }

    scn::ScenePtr scene;
    scn::NodePtr exportNode;
    scn::NodePtr leg;
    // Google Test builds a new fixture for each test, so the recorders start without any record of
    // another test.
    std::shared_ptr<RecordingSceneWriter> sceneWriter = std::make_shared<RecordingSceneWriter>();
    std::shared_ptr<RecordingAssetWriter> assetWriter = std::make_shared<RecordingAssetWriter>();
    std::shared_ptr<scn::SceneWriters> writers;
};

// The factory compares extensions by exact letter case: usdz and glb get their own class, while
// USDZ, GLB, Obj and a name without an extension fall back to the plain SCNExporter.
TEST_F(SCNExporterTest, TheFactoryChoosesByTheExactExtension) {
    struct Case {
        const char* destination;
        // A reference, because type_info objects cannot be copied.
        const std::type_info& type;
    } cases[] = {
        {"Car.scn", typeid(SceneSCNExporter)},
        {"Car.dae", typeid(SceneDAEExporter)},
        {"Car.obj", typeid(SceneOBJExporter)},
        {"Car.usdc", typeid(SceneUSDCExporter)},
        {"Car.usda", typeid(SceneUSDCExporter)},
        {"Car.usdz", typeid(SceneUSDZSceneExporter)},
        {"Car.USDZ", typeid(SCNExporter)},
        {"Car.Obj", typeid(SCNExporter)},
        {"Car", typeid(SCNExporter)},
        {"Car.gltf", typeid(GLTFExporter)},
        {"Car.glb", typeid(GLTFExporter)},
        {"Car.GLB", typeid(SCNExporter)},
    };
    const ExportUserInfo options{{"nodeName", scn::Value("Chair")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        auto exporter = SCNExporter::exporterFor(scene, exportNode, info(folder_ / c.destination), options);
        // typeid applied to a reference to a polymorphic object gives its dynamic type. A subclass
        // therefore does not pass where the base is expected, which an ordinary cast would let
        // through.
        const SCNExporter& made = *exporter;
        EXPECT_EQ(typeid(made), c.type);
        EXPECT_EQ(exporter->scene(), scene);
        EXPECT_EQ(exporter->node(), exportNode);
        EXPECT_EQ(exporter->exportInfo().url, folder_ / c.destination);
        EXPECT_EQ(exporter->userInfo(), options);
        // The loop state exists just on classes derived from SceneImageExporter; for the others
        // the cast gives null and these checks are skipped.
        if (auto image = std::dynamic_pointer_cast<SceneImageExporter>(exporter)) {
            EXPECT_EQ(image->progressOffset(), 0);
            EXPECT_FALSE(image->stop());
            EXPECT_EQ(image->progress(), 0.0f);
        }
    }
}

// The size is kept as text in the user defaults and parsed: 512 is taken as a number, and a word
// gives 0. Each exporter here is made after the default is set.
TEST_F(SCNExporterTest, TheFilterSetRendersAtTheExportSize) {
    UserDefaults::standard().setString("ExportImageSize", "512");
    EXPECT_EQ(exporterFor("Car.dae")->filterSet()->maxImageSize(), 512);
    UserDefaults::standard().setString("ExportImageSize", "large");
    EXPECT_EQ(exporterFor("Car.dae")->filterSet()->maxImageSize(), 0);
}

// The format is matched by exact text. JPG in capitals, an unknown format and a value that is no
// string end up as png, as does an export without user info.
TEST_F(SCNExporterTest, TheExportImageTypeIsJpgOnlyWhenAskedForExactly) {
    EXPECT_EQ(exporterFor("Car.obj")->exportImageType(), "png");
    for (const auto& [format, type] : std::vector<std::pair<scn::Value, std::string>>{{scn::Value("jpg"), "jpg"},
                                                                                      {scn::Value("png"), "png"},
                                                                                      {scn::Value("JPG"), "png"},
                                                                                      {scn::Value("tiff"), "png"},
                                                                                      {scn::Value(1), "png"}})
        EXPECT_EQ(exporterFor("Car.obj", ExportUserInfo{{"imageFormat", format}})->exportImageType(), type);
}

// Runs the same few items through the writer classes. The destination My Car gives the folder
// My_Car_textures, and a file name joins the material name and the map name, with spaces turned
// into underscores.
TEST_F(SCNExporterTest, TexturePathsOfEachWriterClass) {
    const auto body = scn::Node::make(std::string("Body"));
    const ExportItem image = mapItem(body, "Red Paint", "albedo", "diffuse", scn::Value(testing::photo(2, 2)));
    // Contents that name a source file keep that file's extension, here tif, even when jpg is
    // asked for. A bitmap takes the export image type instead.
    const ExportItem source = mapItem(body, "Red Paint", "albedo", "diffuse", scn::Value("/src/wood.tif"));
    ExportItem unnamed = image;
    // With neither a material name nor a node, the word Material stands in for the name.
    unnamed.materialName.reset();
    unnamed.node = nullptr;
    const ExportItem colour = mapItem(body, "Red Paint", "albedo", "diffuse", scn::Value(scn::Color::white()));
    // The contents stay a colour, which by itself gets no path for obj. A path set beforehand is
    // returned unchanged all the same.
    ExportItem preset = colour;
    preset.path = "/preset/red.png";
    const std::string textures = (folder_ / "My_Car_textures").string();
    // The rows show how the classes differ: obj gives a path relative to its own file with a
    // leading space, usdc and usda put the node's name in front, and scn invents no path but
    // returns a source file or a preset one.
    struct Case {
        const char* destination;
        const ExportItem& item;
        const char* imageFormat; // none: unset
        std::optional<std::string> path;
    } cases[] = {
        {"My Car.dae", image, nullptr, textures + "/Red_Paint_albedo.png"},
        {"My Car.dae", source, nullptr, textures + "/Red_Paint_albedo.tif"},
        {"My Car.dae", image, "jpg", textures + "/Red_Paint_albedo.jpg"},
        {"My Car.obj", image, nullptr, " ./My_Car_textures/Red_Paint_albedo.png"},
        {"My Car.obj", source, "jpg", " ./My_Car_textures/Red_Paint_albedo.tif"},
        {"My Car.obj", unnamed, "jpg", " ./My_Car_textures/Material_albedo.jpg"},
        {"My Car.obj", colour, nullptr, std::nullopt},
        {"My Car.obj", preset, nullptr, "/preset/red.png"},
        {"My Car.usdc", image, nullptr, textures + "/Body_Red_Paint_albedo.png"},
        {"My Car.usda", unnamed, nullptr, textures + "/Material_albedo.png"},
        {"My Car.usdz", image, "jpg", textures + "/Red_Paint_albedo.jpg"},
        {"My Car.usdz", source, nullptr, textures + "/Red_Paint_albedo.tif"},
        {"My Car.scn", image, nullptr, std::nullopt},
        {"My Car.scn", source, nullptr, "/src/wood.tif"},
        {"My Car.scn", preset, nullptr, "/preset/red.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + " " + c.path.value_or("none"));
        std::optional<ExportUserInfo> options;
        // A row without a format passes no user info at all rather than an empty one, so the
        // default is tested with the option absent.
        if (c.imageFormat) options = ExportUserInfo{{"imageFormat", scn::Value(c.imageFormat)}};
        EXPECT_EQ(exporterFor(c.destination, options)->imagePath(c.item), c.path);
    }
}

// Chair and Leg both carry a material named Wood, so the material's name alone cannot settle which
// one is meant. The item's node has to take part in the search.
TEST_F(SCNExporterTest, MaterialPreparationFindsTheItemsMaterialBelowTheExportNode) {
    auto exporter = exporterFor("Car.obj");
    const auto legWood = leg->geometry()->material("Wood");
    const auto chairWood = exportNode->geometry()->material("Wood");
    const auto ghost = scn::Node::make(segment(1, named("Wood")), std::string("Ghost"));
    scn::GeometryTessellator own;
    // A value other than the 15 the preparation uses, so a tessellator that was replaced would
    // show.
    own.edgeTessellationFactor = 3;
    ghost->geometry()->setTessellator(own);
    const auto bitmap = testing::photo(2, 2);

    ExportItem onLeg = mapItem(leg, "Wood", "albedo", "diffuse", scn::Value(bitmap));
    onLeg.path = "/t/wood.png";
    // A node that is not below the export node: its material is looked for on the export node itself.
    ExportItem onGhost = mapItem(ghost, "Wood", "roughness", "roughness", scn::Value(bitmap));
    onGhost.path = "/t/rough.png";
    ExportItem colour = mapItem(leg, "Wood", "metal", "metalness", scn::Value(scn::Color::white()));
    colour.path = "/t/metal.png";
    ExportItem noPath = mapItem(leg, "Wood", "normal", "normal", scn::Value(bitmap));
    exporter->exportInfo().items = {onLeg, onGhost, colour, noPath};
    // Contents are read before the preparation, so that the two slots which must stay as they are
    // can be compared afterwards.
    const scn::Value legNormal = legWood->normal()->contents();
    const scn::Value legMetal = legWood->metalness()->contents();
    exporter->prepareExport();

    EXPECT_TRUE(legWood->isDoubleSided());
    EXPECT_EQ(legWood->diffuse()->contents(), scn::Value("/t/wood.png"));
    EXPECT_EQ(legWood->metalness()->contents(), legMetal); // a colour is no image
    EXPECT_EQ(legWood->normal()->contents(), legNormal);   // no path to point at
    EXPECT_TRUE(chairWood->isDoubleSided());
    // The search for Ghost fell back to Chair, so the path lands in Chair's Wood and not in the
    // one on Ghost's own geometry.
    EXPECT_EQ(chairWood->roughness()->contents(), scn::Value("/t/rough.png"));
    // The item's own node gets a tessellator with factors 15 when it has none, and keeps its own otherwise.
    ASSERT_TRUE(leg->geometry()->tessellator());
    EXPECT_EQ(leg->geometry()->tessellator()->edgeTessellationFactor, 15);
    EXPECT_EQ(leg->geometry()->tessellator()->insideTessellationFactor, 15);
    EXPECT_FALSE(leg->geometry()->tessellator()->isAdaptive);
    EXPECT_EQ(ghost->geometry()->tessellator(), own);
    // The tessellator follows the item's node and not the material that was found: the Ghost item
    // changed Chair's material, yet Chair's geometry still has none.
    EXPECT_FALSE(exportNode->geometry()->tessellator());
}

// Four items that each fail one lookup: a material Leg does not have, a slot that does not exist,
// a node without a name and an item without a material name.
TEST_F(SCNExporterTest, MaterialPreparationSkipsWhatItCannotFind) {
    auto exporter = exporterFor("Car.obj");
    const auto legWood = leg->geometry()->material("Wood");
    const auto bitmap = testing::photo(2, 2);
    ExportItem otherMaterial = mapItem(leg, "Oak", "albedo", "diffuse", scn::Value(bitmap));
    ExportItem noSlot = mapItem(leg, "Wood", "lighting", "lighting", scn::Value(bitmap));
    ExportItem unnamedNode = mapItem(scn::Node::make(), "Wood", "albedo", "diffuse", scn::Value(bitmap));
    ExportItem noMaterialName = mapItem(leg, std::nullopt, "albedo", "diffuse", scn::Value(bitmap));
    // With a path set on each item, a missing path cannot be the reason why nothing changes.
    for (auto* item : {&otherMaterial, &noSlot, &unnamedNode, &noMaterialName})
        item->path = "/t/x.png";
    exporter->exportInfo().items = {otherMaterial, noSlot, unnamedNode, noMaterialName};
    exporter->prepareExport();
    // The lighting item does name a material that Leg has, so this also shows that an unknown slot
    // leaves the material as it was.
    EXPECT_FALSE(legWood->isDoubleSided());
    EXPECT_FALSE(exportNode->geometry()->material("Wood")->isDoubleSided());
    EXPECT_FALSE(leg->geometry()->tessellator());

    exporter->setNode(nullptr); // the export node is gone: nothing is prepared
    exporter->exportInfo().items = {mapItem(leg, "Wood", "albedo", "diffuse", scn::Value(bitmap))};
    exporter->prepareExport();
    EXPECT_FALSE(legWood->isDoubleSided());
}

TEST_F(SCNExporterTest, EachWriterClassScalesItsExportNode) {
    struct Case {
        const char* destination;
        double scale;
    } cases[] = {{"Car.scn", 1}, {"Car.dae", 0.01}, {"Car.usdc", 0.01}, {"Car.obj", 2}, {"Car.usdz", 2}, {"Car.x", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        // Each preparation changes the shared node, so the start value is set again for each case.
        // It also tells setting from multiplying: 2 becomes 0.01 and not 0.02. Where 2 comes back,
        // the class left the scale alone.
        exportNode->setScale({2, 2, 2});
        exporterFor(c.destination)->prepareExport();
        EXPECT_NEAR(exportNode->scale().x, c.scale, 1e-12);
        EXPECT_NEAR(exportNode->scale().z, c.scale, 1e-12);
    }
}

// Lengths 10 and 10.02 give radii of 5 and about 5.01; the first is left alone and the second
// scaled.
TEST_F(SCNExporterTest, AUSDZSceneLargerThanTheLimitIsScaledDownAtTheRootsChildren) {
    // The export node's segment reaches to x = 1; a second child reaches the length given.
    for (const auto& [length, scaled] : std::vector<std::pair<float, bool>>{{10.0f, false}, {10.02f, true}}) {
        SCOPED_TRACE(length);
        // Each pass measures a new scene and starts from scales of 1, so neither the lamp nor the
        // scaling of an earlier pass enters the radius.
        scene = scn::Scene::make();
        exportNode->setScale({1, 1, 1});
        leg->setScale({1, 1, 1});
        auto lamp = scn::Node::make(segment(length, named("Brass")), std::string("Lamp"));
        scene->rootNode()->addChildNode(exportNode);
        scene->rootNode()->addChildNode(lamp);
        // Checks the premise, since the expectations below mean nothing with another radius. The
        // length is widened to double before it is halved, so the exact value of the float is
        // compared.
        ASSERT_EQ(scene->rootNode()->boundingSphere()->radius, length == 10.0f ? 5.0 : double(length) / 2);
        exporterFor("Big.usdz")->prepareExport();
        const double expected = scaled ? 0.01 : 1;
        EXPECT_NEAR(exportNode->scale().y, expected, 1e-12);
        EXPECT_NEAR(lamp->scale().y, expected, 1e-12);
        EXPECT_NEAR(leg->scale().y, 1, 1e-12); // below the root's children nothing changes
    }
}

// For obj the property gets a space, the texture folder and the file name; for usdz it gets a file
// URL of the full path. Other classes leave the contents, among them the base class that OBJ in
// capitals selects.
TEST_F(SCNExporterTest, ExportItemPointsOBJAndUSDZPropertiesAtTheirFiles) {
    const std::string file = (folder_ / "Car_textures" / "Wood_albedo.png").string();
    struct Case {
        const char* destination;
        scn::Value contents;
    } cases[] = {
        {"Car.obj", scn::Value(" Car_textures/Wood_albedo.png")},
        {"Car.usdz", scn::Value(scn::URL::fileURL(file))},
        {"Car.dae", scn::Value("original")},
        {"Car.OBJ", scn::Value("original")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        ExportItem item = mapItem(leg, "Wood", "albedo", "diffuse", scn::Value("original"));
        item.path = file;
        exporterFor(c.destination)->exportItem(item);
        EXPECT_EQ(item.property->contents(), c.contents);
    }
    ExportItem relative = mapItem(leg, "Wood", "albedo", "diffuse", scn::Value("original"));
    // The relative form that imagePath gives for obj must end in the same reference as the
    // absolute path above: the leading ./ is dropped and the space stays.
    relative.path = " ./Car_textures/Wood_albedo.png";
    exporterFor("Car.obj")->exportItem(relative);
    EXPECT_EQ(relative.property->contents(), scn::Value(" Car_textures/Wood_albedo.png"));
    ExportItem noPath = mapItem(leg, "Wood", "albedo", "diffuse", scn::Value("original"));
    exporterFor("Car.obj")->exportItem(noPath);
    EXPECT_EQ(noPath.property->contents(), scn::Value("original"));
}

// An item's value is its position divided by the number of items plus the offset. Three items with
// offset 2 give 0/5, 1/5 and 2/5, and the progress left at the end is 3/5 = 0.6.
TEST_F(SCNExporterTest, TheTextureLoopReportsBeforeEachItemAndStopsAtTheFirstFailure) {
    // Makes new items for each case. They need no contents, because the scripted writer decides
    // the result without looking at them.
    const auto three = [&] {
        return std::vector<ExportItem>{mapItem(leg, "Wood", "a", "diffuse", scn::Value()),
                                       mapItem(leg, "Wood", "b", "normal", scn::Value()),
                                       mapItem(leg, "Wood", "c", "roughness", scn::Value())};
    };
    struct Case {
        std::int64_t offset;
        std::vector<bool> results;
        std::vector<std::string> reports;
        std::vector<std::string> written;
        // In the failing row the second item makes a single line, the error at 1/3, and no plain
        // progress line besides it. The item still counts, so the progress ends at 2/3, and the
        // third is never tried.
        float progress;
        bool ends; // a failed item ends the export: the writers write no scene file after it
    } cases[] = {
        {0, {}, {progressLine(0), progressLine(1.0f / 3), progressLine(2.0f / 3)}, {"a", "b", "c"}, 1.0f, false},
        {2, {}, {progressLine(0), progressLine(0.2f), progressLine(0.4f)}, {"a", "b", "c"}, 0.6f, false},
        {0,
         {true, false},
         {progressLine(0), errorLine(1.0f / 3, ExporterError::Code::itemError)},
         {"a", "b"},
         2.0f / 3,
         true},
    };
    for (const auto& c : cases) {
        auto exporter = std::dynamic_pointer_cast<SceneImageExporter>(exporterFor("Car.dae"));
        exporter->setProgressOffset(c.offset);
        exporter->exportInfo().items = three();
        ScriptedTextureWriter textures;
        textures.results = c.results;
        Reports reports;
        EXPECT_EQ(exporter->writeImages(&textures, reports.handler()), c.ends);
        EXPECT_EQ(reports.lines, c.reports);
        EXPECT_EQ(textures.written, c.written);
        EXPECT_FLOAT_EQ(exporter->progress(), c.progress);
    }

    // A handler that stops the export ends the loop as well; the result is the stop flag.
    auto exporter = std::dynamic_pointer_cast<SceneImageExporter>(exporterFor("Car.dae"));
    exporter->exportInfo().items = three();
    ScriptedTextureWriter textures;
    textures.results = {false};
    Reports stopping;
    stopping.stopOnError = true;
    EXPECT_TRUE(exporter->writeImages(&textures, stopping.handler()));
    EXPECT_EQ(textures.written, std::vector<std::string>{"a"});

    // A delegate that writes no textures: nothing happens.
    struct OnlyImages : scn::SceneExportDelegate {
        // Derives from the scene writer's delegate alone, so it offers no way to write an export
        // item.
        std::optional<fs::path> writeImage(const platform::imaging::BitmapPtr&, const scn::MaterialPropertyPtr&,
                                           const fs::path&) override {
            return std::nullopt;
        }
    } onlyImages;
    Reports none;
    // The exporter still holds its three items, so the silence comes from the delegate. The result
    // is false although the call before this one ended with a stop.
    EXPECT_FALSE(exporter->writeImages(&onlyImages, none.handler()));
    EXPECT_TRUE(none.lines.empty());
}

// Two textures report 0/2 and 1/2, and the asset step then reports (2 + 1)/2 = 1.5.
TEST_F(SCNExporterTest, TheUSDLayerIsWrittenByTheAssetStep) {
    auto exporter = exporterFor("Car.usdc");
    exporter->exportInfo().items = {mapItem(leg, "Wood", "a", "diffuse", scn::Value()),
                                    mapItem(leg, "Wood", "b", "normal", scn::Value())};
    ScriptedTextureWriter textures;
    Reports reports;
    EXPECT_TRUE(exporter->write(&textures, reports.handler()));
    EXPECT_EQ(reports.lines, (std::vector<std::string>{progressLine(0), progressLine(0.5f), progressLine(1.5f)}));
    EXPECT_EQ(assetWriter->nodesWritten, std::vector<std::string>{"Chair"});
    EXPECT_EQ(sceneWriter->writes, 0);
    // The test never calls prepareExport, so the scale shows that write runs the preparation
    // itself.
    EXPECT_NEAR(exportNode->scale().x, 0.01, 1e-12);

    // No items and no offset: one report of 1.0, not 1 / 0.
    Reports empty;
    auto nothing = exporterFor("Car.usda");
    EXPECT_TRUE(nothing->write(&textures, empty.handler()));
    EXPECT_EQ(empty.lines, std::vector<std::string>{progressLine(1.0f)});
}

TEST_F(SCNExporterTest, ACreationFailureLogsItsFileAndTheWritersError) {
    // A USD layer whose asset writer fails, a glTF file whose numbers cannot be written.
    assetWriter->failure = Error("SceneFileError", 6, "The scene file could not be written.");
    struct Case {
        const char* destination;
        // Called right before the export of its own row, so the damage done for a later row cannot
        // affect an earlier one.
        std::function<void()> breakIt;
        std::string cause;
    } cases[] = {
        {"Car.usdc", [] {}, "The scene file could not be written."},
        {"Car.glb",
         [&] {
             // JSON has no form for a NaN, so a node at this position cannot be written into a
             // glTF file.
             exportNode->setPosition({std::nan(""), 0, 0});
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        c.breakIt();
        std::vector<std::string> logged;
        // The sink refers to the local list, so the previous one must be back before the list goes
        // out of scope at the end of this pass. Restoring it before the checks also keeps their
        // output out of the list.
        const auto previous =
            platform::foundation::Logger::setSink([&](platform::foundation::LogLevel, const std::string&,
                                                      const std::string& line) { logged.push_back(line); });
        Reports reports;
        const bool written = exporterFor(c.destination)->write(nullptr, reports.handler());
        platform::foundation::Logger::setSink(previous);
        EXPECT_FALSE(written);
        // Just the last report is compared; what an exporter reports on its way there is not the
        // subject here.
        EXPECT_EQ(reports.lines.back(), errorLine(1.0f, ExporterError::Code::creationFailure));
        const std::string file = (folder_ / c.destination).string();
        ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
        // rfind with position 0 looks at the start of the line and nowhere else, so this is a test
        // for a prefix.
        EXPECT_EQ(logged[0].rfind(file + " was not made: " + c.cause, 0), 0u) << logged[0];
        // Demands text after the prefix whatever the row's cause is, so a line that ends without a
        // reason fails.
        EXPECT_GT(logged[0].size(), (file + " was not made: ").size()) << "the cause is missing";
    }
}

TEST_F(SCNExporterTest, AFailedAssetStepIsACreationFailureAtCompletion) {
    assetWriter->failure = Error("SceneFileError", 6, "The scene file could not be written.");
    Reports reports;
    EXPECT_FALSE(exporterFor("Car.usdc")->write(nullptr, reports.handler()));
    EXPECT_EQ(reports.lines, std::vector<std::string>{errorLine(1.0f, ExporterError::Code::creationFailure)});

    // Unregisters the writer while its failure is still set. The comparison with the first
    // export's lines shows that both cases look the same to a handler.
    writers->setAssetWriter("usdc", nullptr); // no writer for the extension fails the same way
    Reports missing;
    EXPECT_FALSE(exporterFor("Car.usdc")->write(nullptr, missing.handler()));
    EXPECT_EQ(missing.lines, reports.lines);

    // Without the export node the step writes and reports nothing.
    assetWriter->failure.reset();
    // Failure and registration are both undone, so the missing node is the one thing that differs
    // from an export that works.
    writers->setAssetWriter("usdc", assetWriter);
    auto exporter = exporterFor("Car.usdc");
    exporter->setNode(nullptr);
    Reports gone;
    EXPECT_TRUE(exporter->write(nullptr, gone.handler()));
    EXPECT_TRUE(gone.lines.empty());
    // Holds for the whole test: the failing writer of the first export recorded no node either.
    EXPECT_TRUE(assetWriter->nodesWritten.empty());
}

TEST_F(SCNExporterTest, WhatEachWriterClassHandsItsSceneWriter) {
    ScriptedTextureWriter textures;
    struct Case {
        const char* destination;
        bool delegate;
        std::vector<std::string> reports;
    } cases[] = {
        {"Car.scn", true, {progressLine(1)}},
        {"Car.dae", false, {progressLine(1)}},
        {"Car.obj", true, {progressLine(1)}},
        {"Car.usdz", true, {progressLine(1), progressLine(1)}}, // one more 1.0 once the package is written
    };
    // The recorder is reset in place at the start of each pass. The registry shares this very
    // object, so replacing the pointer instead would leave the old recorder registered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        *sceneWriter = RecordingSceneWriter();
        Reports reports;
        EXPECT_TRUE(exporterFor(c.destination)->write(&textures, reports.handler()));
        EXPECT_EQ(sceneWriter->writes, 1);
        // Compares addresses: the scene writer gets the caller's own delegate, or null for dae,
        // which keeps the delegate from the writer.
        EXPECT_EQ(sceneWriter->delegateSeen, c.delegate ? &textures : nullptr);
        EXPECT_EQ(reports.lines, c.reports);
    }
    // The base exporter writes through the writer of the extension in any letter case, and without one writes
    // nothing.
    *sceneWriter = RecordingSceneWriter();
    Reports base;
    EXPECT_TRUE(exporterFor("Car.USDZ")->write(&textures, base.handler()));
    EXPECT_EQ(sceneWriter->writes, 1);
    // No writer is registered for xyz, so the result is false and the recorder's count stays at 1.
    EXPECT_FALSE(exporterFor("Car.xyz")->write(&textures, base.handler()));
    EXPECT_EQ(sceneWriter->writes, 1);
    // A package that was not written gets no extra report.
    sceneWriter->result = false;
    sceneWriter->reports.clear();
    Reports failed;
    // The usdz exporter passes the writer's false on, and its closing 1.0 depends on that result.
    EXPECT_FALSE(exporterFor("Car.usdz")->write(&textures, failed.handler()));
    EXPECT_TRUE(failed.lines.empty());
}

} // namespace
} // namespace surfkit
