// The document's default scene for each kind of preview, and its default node and material names following the
// current material.
#include <gtest/gtest.h>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::scene::NodePtr;
using platform::scene::URL;
using Mode = PBRSceneDefaults::PreviewMode;
using Tessellation = PBRScene::TessellationMode;

namespace {

// The names of the nodes directly below a node, unnamed ones left out.
std::vector<std::string> namedChildren(const NodePtr& node) {
    std::vector<std::string> names;
    for (const auto& child : node->childNodes())
        if (child->name()) names.push_back(*child->name());
    return names;
}

std::shared_ptr<PBRDocument> documentWithMaterials(const std::vector<std::string>& names) {
    auto document = std::make_shared<PBRDocument>();
    document->modifyConfiguration([&](Configuration& configuration) {
        configuration.materials = names;
        configuration.materialConfig.clear();
        for (const auto& name : names)
            configuration.materialConfig.insert_or_assign(name, MaterialConfig(name));
    });
    return document;
}

} // namespace

TEST(DefaultScene, EachModeGetsItsNodesCameraGridLightingAndTessellation) {
    GPUAnswer gpu(true);
    struct Case {
        Mode mode;
        std::optional<PBRScene::UserInfo> userInfo;
        std::vector<std::string> topLevel; // named nodes below the root node
        std::string rootName;              // "" for none
        bool camera, grid;
        std::string environment;
        Tessellation tessellation;
    };
    const PBRScene::UserInfo exportInfo{{"rootNode", std::string("Box")}, {"previewMode", Mode::export_}};
    const std::vector<Case> cases{
        {Mode::liveView,
         std::nullopt,
         {"LumatexRoot", "LumatexCameraNode"},
         "",
         true,
         true,
         "HDR_029_Sky_Cloudy_Ref.hdr",
         Tessellation::screen},
        {Mode::thumbnail,
         std::nullopt,
         {"Box", "LumatexCameraNode"},
         "",
         true,
         false,
         "HDR_029_Sky_Cloudy_Preview.hdr",
         Tessellation::edge},
        {Mode::preview,
         std::nullopt,
         {"Box", "LumatexCameraNode"},
         "",
         true,
         false,
         "HDR_029_Sky_Cloudy_Preview.hdr",
         Tessellation::screen},
        {Mode::export_, std::nullopt, {"Box"}, "", false, false, "HDR_029_Sky_Cloudy_Preview.hdr", Tessellation::edge},
        {Mode::export_,
         exportInfo,
         {"Box"},
         "root",
         false,
         false,
         "HDR_029_Sky_Cloudy_Preview.hdr",
         Tessellation::edge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + (c.userInfo ? " with rootNode" : ""));
        const auto document = documentWithMaterials({"Wood", "Stone"});
        const PBRScenePtr scene = document->defaultScene(c.mode, c.userInfo);
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->previewMode(), c.mode);
        EXPECT_EQ(scene->delegate(), document);
        EXPECT_EQ(namedChildren(scene->rootNode()), c.topLevel);
        EXPECT_EQ(scene->rootNode()->name().value_or(""), c.rootName);
        if (c.userInfo) {
            EXPECT_EQ(scene->rootNode()->childNodes().size(), 1u) << "only the copy of the node";
        }
        EXPECT_EQ(static_cast<bool>(defaultCameraNode(*scene)), c.camera);
        EXPECT_EQ(static_cast<bool>(scene->gridNode()), c.grid);
        if (c.grid) {
            EXPECT_TRUE(scene->gridNode()->isHidden());
            EXPECT_EQ(scene->gridNode()->parent(), scene->nodeWithName("LumatexRoot"));
        }
        EXPECT_EQ(scene->lightingEnvironment()->contents(),
                  platform::scene::Value(URL::fileURL(PackageResources::bundle().resourcePath() / c.environment)));
        EXPECT_EQ(*scene->background()->contents().color(), platform::foundation::Color::grey(0, 0));
        EXPECT_EQ(scene->tessellationMode(), c.tessellation);
        EXPECT_EQ(scene->tessellationFactor(), std::nullopt);

        // The Box is the default node: shown, selected, its material named after the current material; the
        // document's project scenes are built on the scene.
        const NodePtr box = scene->nodeWithName("Box");
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isHidden());
        EXPECT_EQ(scene->selectedNode(), box);
        EXPECT_EQ(box->geometry()->firstMaterial()->name(), "Wood");
        ASSERT_EQ(document->projectScenes().size(), 2u);
        EXPECT_EQ(document->projectScenes()[0]->scene(), scene);
    }
}

TEST(DefaultScene, WithoutAGPUTheFallbackSceneIsUnlit) {
    GPUAnswer gpu(false);
    const auto document = documentWithMaterials({"Wood"});
    const PBRScenePtr scene = document->defaultScene(Mode::preview, std::nullopt);
    EXPECT_TRUE(scene->lightingEnvironment()->contents().isNone());
    EXPECT_FALSE(defaultCameraNode(*scene)->camera()->wantsHDR);
    EXPECT_TRUE(scene->nodeWithName("Box"));
    EXPECT_EQ(document->projectScenes().size(), 1u);
}

TEST(DefaultScene, MaterialNamesFollowTheCurrentMaterialOnEveryGeometryNode) {
    const auto document = documentWithMaterials({"Wood", "Stone"});
    const PBRScenePtr scene = PBRScene::make(Mode::liveView);
    scene->setDelegate(document);
    const NodePtr box = meshNode(std::string("Box"));
    const NodePtr lamp = meshNode(std::string("Lamp"));
    scene->nodeWithName("LumatexRoot")->addChildNode(namedNode("Group", {lamp, box}));

    document->updateDefaultMaterialName(nullptr);
    document->configDefaultNode(nullptr);

    document->setCurrentMaterial("Stone", std::nullopt, scene);
    EXPECT_EQ(document->currentMaterial(), "Stone");
    EXPECT_EQ(box->geometry()->firstMaterial()->name(), "Stone");
    EXPECT_EQ(lamp->geometry()->firstMaterial()->name(), "Stone") << "not only the default node's";
    EXPECT_EQ(scene->selectedNode(), box);

    // A configuration without materials has no current material: names stay as they are.
    const auto empty = documentWithMaterials({});
    scene->setDelegate(empty);
    scene->setSelectedNode(nullptr);
    empty->updateDefaultMaterialName(scene);
    EXPECT_EQ(box->geometry()->firstMaterial()->name(), "Stone");
    EXPECT_EQ(scene->selectedNode(), nullptr);

    // Configuring the default node writes the stored values back into its material.
    document->modifyConfiguration([](Configuration& c) {
        c.syncMaterials = true;
        c.materialConfig.at("Stone").setValue("0.25", "roughness.contents");
    });
    scene->setDelegate(document);
    document->configDefaultNode(scene);
    EXPECT_EQ(*box->geometry()->firstMaterial()->roughness()->contents().get<double>(), 0.25);
}

// The resource folder is looked up once per process, so the scene with another first visible node is read in a
// process of its own. A like-named scene among the main program's resources is not asked for: the default scene is
// always the core's.
TEST(DefaultScene, TheCoresSceneIsUsedAndItsFirstVisibleNodeGivesWayToTheDefaultNode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto share =
                std::filesystem::temp_directory_path() / ("default-scene-" + platform::foundation::UUID().uuidString());
            std::filesystem::create_directories(share / "SurfkitCore");
            platform::scene::Scene resource;
            resource.rootNode()->addChildNode(meshNode(std::string("Sphere")));
            resource.rootNode()->addChildNode(meshNode(std::string("Box"), true));
            platform::scene::SceneArchive::write(resource, share / "SurfkitCore" / "Scene.scn");
            platform::foundation::Bundle::setShareFolder(share);
            platform::foundation::Bundle::setMainProgram("org.lumatex.Lumatex", "Lumatex");
            const auto mainResources = platform::foundation::Bundle::main().resourcePath();
            std::filesystem::create_directories(mainResources);
            platform::scene::Scene program;
            program.rootNode()->addChildNode(meshNode(std::string("Teapot")));
            platform::scene::SceneArchive::write(program, mainResources / "Scene.scn");
            GPUAnswer gpu(true);
            const auto document = documentWithMaterials({"Wood"});
            const PBRScenePtr scene = document->defaultScene(Mode::preview, std::nullopt);
            const NodePtr sphere = scene->nodeWithName("Sphere");
            const NodePtr box = scene->nodeWithName("Box");
            const bool ok = sphere && box && sphere->isHidden() && !box->isHidden() && scene->selectedNode() == box &&
                            !scene->nodeWithName("Teapot") && defaultCameraNode(*scene);
            std::filesystem::remove_all(share);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
