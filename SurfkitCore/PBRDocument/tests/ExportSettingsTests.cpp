// The export settings of a document's scenes: the file name proposed for a format, the stored destination with undo,
// and the node an export takes.
#include <gtest/gtest.h>

#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::scene::NodePtr;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

// A document with the material "Wood" (variant "Blue") shown as a built-in scene, and the user scene "car" of
// "/m/car.obj", loaded on a live-view scene of its own.
struct ExportFixture {
    ExportFixture() {
        document->modifyConfiguration([](Configuration& configuration) {
            configuration.materials = {"Wood"};
            configuration.materialConfig.clear();
            configuration.materialConfig.insert_or_assign("Wood", MaterialConfig("Wood"));
            configuration.materialConfig.at("Wood").addVariant("Blue");
            configuration.scenes.emplace();
            configuration.scenes->emplace_back("/m/car.obj");
        });
        document->undoManager()->setGroupsByEvent(false);
        builtIn->setLoaded(true);
        userScene->setLoaded(true);
        document->setProjectScenes({builtIn, userScene});
    }

    void selectUserScene() {
        document->setSelectedProjectScene(userScene);
        document->modifyConfiguration([](Configuration& configuration) {
            configuration.selection = ConfigurationSelection(0, std::nullopt, std::nullopt);
        });
    }
    std::optional<SceneExport> stored() const { return document->configuration().scenes->front().exportConfig; }
    void store(std::optional<SceneExport> settings) {
        document->modifyConfiguration(
            [&](Configuration& configuration) { configuration.scenes->front().exportConfig = std::move(settings); });
    }

    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    PBRScenePtr defaultScene = PBRScene::make(Mode::liveView);
    PBRProjectScenePtr builtIn = std::make_shared<PBRProjectScene>(std::nullopt, defaultScene, "Wood", nullptr);
    PBRScenePtr carScene = PBRScene::make(Mode::liveView);
    PBRProjectScenePtr userScene =
        std::make_shared<PBRProjectScene>(std::filesystem::path("/m/car.obj"), carScene, "car", nullptr);
};

} // namespace

TEST(ExportSettings, TheProposedFileName) {
    ExportFixture fixture;
    auto& document = *fixture.document;
    EXPECT_EQ(document.exportFileName("gltf"), "Export.gltf") << "no selected scene";

    document.setSelectedProjectScene(fixture.builtIn);
    EXPECT_EQ(document.exportFileName("usdz"), "Wood.usdz") << "a built-in scene without a variant";
    document.modifyConfiguration(
        [](Configuration& configuration) { configuration.setCurrentMaterial("Wood", std::string("Blue")); });
    EXPECT_EQ(document.exportFileName("usdz"), "Blue.usdz") << "its selected variant";
    const auto empty = std::make_shared<PBRProjectScene>(std::nullopt, nullptr, "Nothing", nullptr);
    document.setSelectedProjectScene(empty);
    EXPECT_EQ(document.exportFileName("gltf"), "Export.gltf") << "a scene without file or preview";

    fixture.selectUserScene();
    EXPECT_EQ(document.exportFileName("gltf"), "car.gltf") << "no stored destination";
    struct Case {
        const char* destination;
        const char* format;
        const char* expected;
    } cases[] = {
        {"/out/Truck.glb", "gltf", "Truck.glb"},  // glb is one of the glTF extensions
        {"/out/Truck.gltf", "glb", "Truck.gltf"}, // and the other way round
        {"/out/Truck.obj", "gltf", "Truck.gltf"}, // another format's file
        {"/out/Truck.usda", "usdz", "Truck.usda"}, {"/out/Truck.jpg", "png", "Truck.jpg"}, // maps are jpg or png
        {"/out/Truck.png", "jpg", "Truck.jpg"}, // not an export format: only itself
        {"/out/Truck.jpg", "jpg", "Truck.jpg"},    {"/out/Truck", "dae", "Truck.dae"},
        {"/out/Truck.GLB", "gltf", "Truck.gltf"}, // compared exactly
    };
    for (const auto& c : cases) {
        fixture.store(SceneExport(c.destination, 1024));
        EXPECT_EQ(document.exportFileName(c.format), c.expected) << c.destination << " as " << c.format;
    }

    // The destination is read from the selection's scene record.
    document.modifyConfiguration([](Configuration& configuration) { configuration.selection.sceneIndex.reset(); });
    EXPECT_EQ(document.exportFileName("gltf"), "car.gltf");
}

TEST(ExportSettings, RecordingTheDestinationWithUndo) {
    ExportFixture fixture;
    auto& document = *fixture.document;
    auto& undo = *document.undoManager();
    const std::filesystem::path truck("/out/Truck.glb");

    document.updateExportDestination(truck, 512, std::nullopt);
    EXPECT_FALSE(undo.canUndo()) << "no selected scene";
    document.setSelectedProjectScene(fixture.builtIn);
    document.updateExportDestination(truck, 512, std::nullopt);
    EXPECT_FALSE(undo.canUndo()) << "a built-in scene has no settings";

    fixture.selectUserScene();
    document.updateExportDestination(std::nullopt, 512, std::string("Body"));
    EXPECT_FALSE(fixture.stored());
    EXPECT_FALSE(undo.canUndo()) << "no URL changes nothing";

    document.updateExportDestination(truck, std::nullopt, std::nullopt);
    EXPECT_EQ(fixture.stored(), SceneExport("/out/Truck.glb", 0)) << "new settings default to size 0";
    document.updateExportDestination(truck, std::nullopt, std::nullopt);
    EXPECT_EQ(undo.undoActionName(), PBRDocument::SetExportDestinationActionName);
    undo.undo();
    EXPECT_FALSE(fixture.stored());
    EXPECT_FALSE(undo.canUndo()) << "the same values twice give one entry";
    undo.redo();
    EXPECT_EQ(fixture.stored(), SceneExport("/out/Truck.glb", 0));

    // Absent arguments keep what is stored; the undo manager is used while undo is suppressed too.
    document.setSupressUndo(true);
    document.updateExportDestination(truck, 2048, std::string("Body"));
    document.updateExportDestination(std::filesystem::path("/out/Van.usdz"), std::nullopt, std::nullopt);
    EXPECT_EQ(fixture.stored(), SceneExport("/out/Van.usdz", 2048, std::string("Body")));
    undo.undo();
    EXPECT_EQ(fixture.stored(), SceneExport("/out/Truck.glb", 2048, std::string("Body")));
    undo.undo();
    EXPECT_EQ(fixture.stored(), SceneExport("/out/Truck.glb", 0));

    // The settings go with the scene given, whatever is selected.
    document.setSelectedProjectScene(nullptr);
    document.updateExportConfig(std::nullopt, fixture.userScene);
    EXPECT_FALSE(fixture.stored());
    const auto unknown =
        std::make_shared<PBRProjectScene>(std::filesystem::path("/m/other.obj"), nullptr, "o", nullptr);
    document.updateExportConfig(SceneExport("/out/x.obj", 1), unknown);
    EXPECT_FALSE(fixture.stored()) << "a scene without record";
}

TEST(ExportSettings, TheNodeToExport) {
    ExportFixture fixture;
    auto& document = *fixture.document;
    EXPECT_FALSE(document.exportNode()) << "no selected scene";

    document.setSelectedProjectScene(fixture.builtIn);
    EXPECT_FALSE(document.exportNode());
    const NodePtr box = meshNode("Box");
    fixture.defaultScene->setSelectedNode(box);
    EXPECT_EQ(document.exportNode(), box) << "a built-in scene's selected node";

    document.setSelectedProjectScene(
        std::make_shared<PBRProjectScene>(std::filesystem::path("/m/van.obj"), nullptr, "van", nullptr));
    EXPECT_FALSE(document.exportNode()) << "a user scene that is not loaded";

    document.setSelectedProjectScene(fixture.userScene);
    const NodePtr root = currentRootNode(*fixture.carScene);
    ASSERT_EQ(root->name(), PBRScene::RootNodeName);
    const NodePtr grid = namedNode(PBRScene::GridNodeName);
    root->addChildNode(grid);
    auto exported = document.exportNode();
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->name(), "root");
    EXPECT_TRUE(exported->childNodes().empty()) << "the grid alone";

    const NodePtr body = meshNode("Body");
    root->addChildNode(body);
    EXPECT_EQ(document.exportNode(), body) << "one model node";

    const NodePtr wheel = meshNode("Wheel");
    const NodePtr unnamed = meshNode(std::nullopt);
    root->addChildNode(wheel);
    root->addChildNode(unnamed);
    exported = document.exportNode();
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->name(), "root");
    EXPECT_FALSE(exported->parent());
    EXPECT_EQ(childNames(exported), (std::vector<std::string>{"Body", "Wheel", "-"}));
    EXPECT_NE(exported->childNodes()[0], body);
    EXPECT_NE(exported->childNodes()[0]->geometry(), body->geometry()) << "deep copies";
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"LumatexGrid", "Body", "Wheel", "-"}));
    EXPECT_NE(document.exportNode(), exported) << "a new node on every read";

    const NodePtr given = namedNode("root");
    root->addChildNode(given);
    EXPECT_EQ(document.exportNode(), given) << "a direct child \"root\" wins";

    // A scene whose model lies directly below its root node exports that root.
    const PBRScenePtr plain = PBRScene::make(Mode::export_);
    plain->rootNode()->addChildNode(meshNode("Body"));
    plain->rootNode()->addChildNode(meshNode("Wheel"));
    fixture.userScene->setScene(plain);
    EXPECT_EQ(document.exportNode(), plain->rootNode());
}
