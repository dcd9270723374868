#include <gtest/gtest.h>

#include <chrono>
#include <numbers>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Scene.h"
#include "Platform/Scene/Transaction.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneDefaults.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using namespace std::chrono_literals;
using platform::foundation::MainQueue;
using platform::scene::Color;
using platform::scene::ImplicitAnimation;
using platform::scene::Node;
using platform::scene::NodePtr;
using platform::scene::Scene;
using platform::scene::ScenePtr;
using platform::scene::Transaction;
using platform::scene::URL;
using platform::scene::Value;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

constexpr Mode kModes[] = {Mode::liveView, Mode::thumbnail, Mode::preview, Mode::export_};

Value resourceImage(const std::string& name) {
    return URL::fileURL(PackageResources::bundle().resourcePath() / name);
}

// A loaded scene as the readers give it: two top-level nodes, "Model" holding "Box" and a hidden "Sphere".
ScenePtr loadedScene() {
    auto scene = Scene::make();
    scene->rootNode()->addChildNode(
        namedNode("Model", {meshNode(std::string("Box")), meshNode(std::string("Sphere"), true)}));
    scene->rootNode()->addChildNode(meshNode(std::string("Lamp")));
    return scene;
}

} // namespace

TEST(PBRSceneDefaults, EveryModeHasItsSkyAndTheSceneFollowsTheGPU) {
    const auto table = PBRSceneDefaults::sceneDefaults();
    ASSERT_EQ(table.size(), 4u);
    const PBRSceneDefaults::SceneFile scenes{{"Scene", "scn"}, {"FallbackScene", "scn"}};
    EXPECT_EQ(table.at(Mode::liveView), (PBRSceneDefaults{{"HDR_029_Sky_Cloudy_Ref", "hdr"}, scenes}));
    for (const Mode mode : {Mode::thumbnail, Mode::preview, Mode::export_})
        EXPECT_EQ(table.at(mode), (PBRSceneDefaults{{"HDR_029_Sky_Cloudy_Preview", "hdr"}, scenes}));
    for (const bool gpu : {true, false}) {
        GPUAnswer answer(gpu);
        for (const Mode mode : kModes) {
            EXPECT_EQ(PBRSceneDefaults::defaultResource(mode), gpu ? scenes.defaultScene : scenes.fallbackScene);
            EXPECT_EQ(PBRSceneDefaults::defaultScene(mode), gpu ? "Scene.scn" : "FallbackScene.scn");
        }
    }
}

TEST(PBRScene, OnlyTheLiveViewHasAnInternalRootAndAnimates) {
    for (const Mode mode : kModes) {
        Transaction::setAnimationDuration(0.5);
        const PBRScenePtr scene = PBRScene::make(mode);
        EXPECT_EQ(scene->previewMode(), mode);
        EXPECT_EQ(Transaction::animationDuration(), mode == Mode::liveView ? 0.25 : 0.0);
        if (mode == Mode::liveView) {
            EXPECT_EQ(childNames(scene->rootNode()), std::vector<std::string>{"LumatexRoot"});
            EXPECT_EQ(currentRootNode(*scene), scene->rootNode()->childNodes().front());
        } else {
            EXPECT_TRUE(scene->rootNode()->childNodes().empty());
            EXPECT_EQ(currentRootNode(*scene), scene->rootNode());
        }
    }
    Transaction::setAnimationDuration(0);
    const PBRScene empty;
    EXPECT_TRUE(empty.rootNode()->childNodes().empty()) << "a plain scene has no internal root";
    EXPECT_FALSE(empty.wantsHDRCamera);
    EXPECT_FALSE(empty.wantsHDRBackground);
    EXPECT_TRUE(empty.wantsHDRLighting);
    EXPECT_EQ(empty.tessellationMode(), PBRScene::TessellationMode::disabled);
}

TEST(PBRScene, CopyingOrMovingNodesByTheUserInfo) {
    struct Case {
        const char* what;
        std::optional<PBRScene::UserInfo> userInfo;
        bool copies;
        std::vector<std::string> below; // below the scene's root ("LumatexRoot" holds moved nodes in live view)
    };
    const std::vector<Case> cases = {
        {"no user info", std::nullopt, false, {"LumatexRoot"}},
        {"unrelated keys", PBRScene::UserInfo{{"previewMode", Mode::export_}}, false, {"LumatexRoot"}},
        {"a root name that is not text", PBRScene::UserInfo{{"rootNode", 42}}, false, {"LumatexRoot"}},
        {"node rules of the wrong type",
         PBRScene::UserInfo{{"nodeConfig", std::string("rules")}},
         false,
         {"LumatexRoot"}},
        {"a root name", PBRScene::UserInfo{{"rootNode", std::string("Model")}}, true, {"LumatexRoot", "Model"}},
        {"a root name no node has",
         PBRScene::UserInfo{{"rootNode", std::string("Nothing")}},
         true,
         {"LumatexRoot", "Model", "Lamp"}},
        {"node rules",
         PBRScene::UserInfo{{"nodeConfig", NodeConfig{{}, {"Lamp"}, {}, {}, {}}}},
         true,
         {"LumatexRoot", "Model"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScenePtr source = loadedScene();
        const PBRScenePtr scene = PBRScene::make(Mode::liveView);
        scene->copyNodes(*source, c.userInfo);
        EXPECT_EQ(childNames(scene->rootNode()), c.below);
        if (c.copies) {
            EXPECT_EQ(childNames(source->rootNode()), (std::vector<std::string>{"Model", "Lamp"})) << "source kept";
            EXPECT_EQ(scene->rootNode()->name(), "root");
            EXPECT_TRUE(scene->nodeWithName("LumatexRoot")->childNodes().empty());
        } else {
            EXPECT_TRUE(source->rootNode()->childNodes().empty()) << "the nodes moved";
            EXPECT_EQ(childNames(scene->nodeWithName("LumatexRoot")), (std::vector<std::string>{"Model", "Lamp"}));
            EXPECT_FALSE(scene->rootNode()->name());
        }
    }
    // Outside live view moved nodes go directly below the root.
    const ScenePtr source = loadedScene();
    const PBRScenePtr thumbnail = PBRScene::make(source, Mode::thumbnail, std::nullopt, {});
    EXPECT_EQ(childNames(thumbnail->rootNode()), (std::vector<std::string>{"Model", "Lamp"}));
    // Building from a scene empties what copying left in it.
    const ScenePtr copied = loadedScene();
    const PBRScenePtr exportScene =
        PBRScene::make(copied, Mode::export_, PBRScene::UserInfo{{"rootNode", std::string("Lamp")}}, {});
    EXPECT_EQ(childNames(exportScene->rootNode()), std::vector<std::string>{"Lamp"});
    EXPECT_TRUE(copied->rootNode()->childNodes().empty());
}

TEST(PBRScene, AFileThatCannotBeReadGivesAnEmptyScene) {
    const PBRScenePtr scene =
        PBRScene::make(std::filesystem::path("/nonexistent/scene.obj"), Mode::liveView, std::nullopt, {}, {});
    EXPECT_EQ(childNames(scene->rootNode()), std::vector<std::string>{"LumatexRoot"});
    EXPECT_TRUE(scene->nodeWithName("LumatexRoot")->childNodes().empty());
}

TEST(PBRScene, DefaultSetUpPerModeAndGPU) {
    for (const bool gpu : {true, false}) {
        GPUAnswer answer(gpu);
        for (const Mode mode : kModes) {
            SCOPED_TRACE(std::string(gpu ? "gpu " : "no gpu ") + std::to_string(int(mode)));
            const PBRScenePtr scene = PBRScene::make(loadedScene(), mode, std::nullopt, {});
            scene->wantsHDRCamera = true;
            scene->setupDefaultScene();
            const NodePtr cameraNode = defaultCameraNode(*scene);
            if (mode == Mode::export_) {
                EXPECT_FALSE(cameraNode) << "an export has no camera";
            } else {
                ASSERT_TRUE(cameraNode);
                EXPECT_EQ(cameraNode->parent(), scene->rootNode());
                EXPECT_EQ(cameraNode->camera()->wantsHDR, gpu) << "HDR only where a GPU renders";
            }
            EXPECT_EQ(static_cast<bool>(scene->gridNode()), mode == Mode::liveView);
            EXPECT_EQ(*scene->background()->contents().color(), Color::grey(0, 0));
            const Value environment = scene->lightingEnvironment()->contents();
            if (!gpu)
                EXPECT_TRUE(environment.isNone());
            else
                EXPECT_EQ(environment, resourceImage(mode == Mode::liveView ? "HDR_029_Sky_Cloudy_Ref.hdr"
                                                                            : "HDR_029_Sky_Cloudy_Preview.hdr"));
        }
    }
}

TEST(PBRScene, LightingByFlagsAndWhatTheSceneHasAlready) {
    const Value sky = resourceImage("HDR_029_Sky_Cloudy_Preview.hdr");
    const Value ownEnvironment = URL::fileURL("/scenes/studio.hdr");
    const Value ownBackground = Color::sRGB(0, 0, 1);
    struct Case {
        bool gpu, lighting, backgroundFlag, hasEnvironment, hasBackground;
        Value environment, background; // what the scene has afterwards
    };
    const Value clear = Color::grey(0, 0);
    const std::vector<Case> cases = {
        {true, true, false, false, false, sky, clear},
        {true, true, false, true, true, ownEnvironment, clear},
        {true, true, true, false, false, sky, sky},
        {true, true, true, true, false, ownEnvironment, ownEnvironment},
        {true, true, true, false, true, sky, ownBackground},
        {true, false, true, false, false, Value(), sky},
        {true, false, false, false, true, Value(), ownBackground}, // neither flag: nothing changes
        {false, true, true, false, true, Value(), clear},          // without a GPU only a clear background
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        GPUAnswer answer(c.gpu);
        const PBRScenePtr scene = PBRScene::make(Mode::preview);
        scene->wantsHDRLighting = c.lighting;
        scene->wantsHDRBackground = c.backgroundFlag;
        if (c.hasEnvironment) scene->lightingEnvironment()->setContents(ownEnvironment);
        if (c.hasBackground) scene->background()->setContents(ownBackground);
        scene->setupDefaultLighting();
        EXPECT_EQ(scene->lightingEnvironment()->contents(), c.environment);
        EXPECT_EQ(scene->background()->contents(), c.background);
    }
}

TEST(PBRScene, CameraRules) {
    GPUAnswer answer(true);
    const PBRScenePtr scene = PBRScene::make(Mode::thumbnail);
    const NodePtr camera = createDefaultCameraNode(*scene, false);
    EXPECT_EQ(camera->name(), "LumatexCameraNode");
    EXPECT_EQ(camera->position(), (platform::scene::Vector3{-2, 0.5, 0}));
    // Looking along +x: the camera's -z axis turned into the world.
    const auto& m = camera->transform();
    EXPECT_NEAR(-m.m31, 1, 1e-12);
    EXPECT_NEAR(-m.m33, 0, 1e-12);
    EXPECT_EQ(camera->camera()->zNear, 0.005);
    EXPECT_EQ(camera->camera()->zFar, 100);
    EXPECT_EQ(camera->camera()->focalLength, 28);
    EXPECT_NEAR(camera->camera()->fieldOfView, 46.397, 1e-3) << "28 mm over the 24 mm sensor";
    EXPECT_FALSE(camera->camera()->wantsHDR);
    EXPECT_EQ(createDefaultCameraNode(*scene, true), camera) << "never a second camera";
    EXPECT_EQ(defaultCamera(*scene), camera->camera());

    // A node of that name without a camera stands for the camera node: set-up adds no camera.
    const PBRScenePtr bare = PBRScene::make(Mode::preview);
    const NodePtr placeholder = namedNode("LumatexCameraNode");
    bare->rootNode()->addChildNode(placeholder);
    EXPECT_EQ(createDefaultCameraNode(*bare, true), placeholder);
    bare->setupDefaultScene();
    EXPECT_FALSE(defaultCamera(*bare));

    const auto made = PBRCamera(true);
    EXPECT_TRUE(made->automaticallyAdjustsZRange);
    EXPECT_TRUE(made->wantsHDR);
    EXPECT_EQ(made->zNear, 0.005);
    GPUProbe::install(nullptr);
    EXPECT_FALSE(PBRCamera(true)->wantsHDR);
}

TEST(PBRScene, AdjustingTheCameraToAModelsSize) {
    const PBRScenePtr scene = PBRScene::make(Mode::preview);
    adjustCamera(*scene, meshNode(std::string("x"))); // no camera: nothing
    const auto camera = createDefaultCameraNode(*scene, false)->camera();
    auto sized = [](double radius) {
        // A segment from -r to r along x: a box whose half diagonal is r.
        using namespace platform::scene;
        const float r = static_cast<float>(radius);
        return Node::make(
            Geometry::make({GeometrySource::fromFloats({-r, 0, 0, r, 0, 0}, 3, GeometrySourceSemantic::vertex)}, {}));
    };
    camera->zNear = 1;
    camera->zFar = 2;
    adjustCamera(*scene, sized(10));
    EXPECT_EQ(camera->zNear, 0.005) << "a radius of exactly 10 takes the default planes";
    EXPECT_EQ(camera->zFar, 100);
    EXPECT_FALSE(camera->automaticallyAdjustsZRange);
    camera->zNear = 1;
    adjustCamera(*scene, sized(10.5));
    EXPECT_TRUE(camera->automaticallyAdjustsZRange);
    EXPECT_EQ(camera->zNear, 1) << "a large model leaves the planes to the camera";
}

TEST(PBRScene, TheGridFloor) {
    const PBRScenePtr scene = PBRScene::make(Mode::liveView);
    EXPECT_FALSE(scene->gridIsVisible());
    scene->toggleGrid(false); // no grid: nothing
    scene->setWantsGrid(true);
    scene->createGridNode();
    const NodePtr grid = scene->gridNode();
    scene->createGridNode();
    EXPECT_EQ(scene->gridNode(), grid);
    EXPECT_EQ(grid->name(), "LumatexGrid");
    EXPECT_EQ(grid->parent(), scene->nodeWithName("LumatexRoot"));
    EXPECT_EQ(scene->nodeWithName("LumatexRoot")->childNodes().size(), 1u) << "one grid";
    EXPECT_TRUE(grid->isHidden());
    EXPECT_EQ(grid->position().y, -0.0001);
    const auto material = grid->geometry()->firstMaterial();
    EXPECT_EQ(material->diffuse()->contents(), resourceImage("Grid 1m.png"));
    EXPECT_EQ(material->transparency(), 0.66);
    EXPECT_EQ(material->diffuse()->wrapS(), platform::scene::WrapMode::repeat);
    EXPECT_EQ(material->diffuse()->wrapT(), platform::scene::WrapMode::repeat);
    EXPECT_EQ(material->diffuse()->contentsTransform(), platform::scene::Transform::scaling(100, 100, 100));
    const auto box = grid->boundingBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->max.x - box->min.x, 100);
    EXPECT_EQ(box->max.z - box->min.z, 100);

    scene->toggleGrid(false);
    EXPECT_TRUE(scene->gridIsVisible());
    EXPECT_TRUE(scene->wantsGrid());
    scene->toggleGrid(false);
    EXPECT_FALSE(scene->wantsGrid());
}

// Fading the grid out leaves it hidden at opacity 0; asking for it then must bring it back fully, and asking for it
// (or against it) during a fade must do what was asked.
class GridFadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImplicitAnimation::setClock([this] { return now; });
        scene->createGridNode();
        scene->setWantsGrid(true);
    }
    void TearDown() override {
        finishFades();
        ImplicitAnimation::setClock(nullptr);
        Transaction::setAnimationDuration(0);
    }
    void finishFades() {
        now += 1s;
        MainQueue::drain();
    }

    ImmediateMainQueue mainQueue;
    ImplicitAnimation::Clock::time_point now = ImplicitAnimation::Clock::now();
    PBRScenePtr scene = PBRScene::make(Mode::liveView);
};

TEST_F(GridFadeTest, AskingForTheGridAfterAFadeOutShowsItFully) {
    scene->toggleGrid(true);
    finishFades();
    ASSERT_TRUE(scene->gridNode()->isHidden());
    ASSERT_EQ(scene->gridNode()->opacity(), 0);
    scene->setWantsGrid(true);
    EXPECT_FALSE(scene->gridNode()->isHidden());
    EXPECT_EQ(scene->gridNode()->opacity(), 1);
    EXPECT_TRUE(scene->wantsGrid());
}

TEST_F(GridFadeTest, AskingDuringAFadeIsObeyed) {
    scene->toggleGrid(true); // fading out
    ASSERT_FALSE(scene->wantsGrid());
    scene->setWantsGrid(true);
    EXPECT_TRUE(scene->wantsGrid());
    finishFades();
    EXPECT_TRUE(scene->wantsGrid()) << "the end of the fade does not hide a grid asked for since";
    EXPECT_FALSE(scene->gridNode()->isHidden());

    scene->toggleGrid(true); // out again
    finishFades();
    scene->toggleGrid(true); // fading in
    scene->setWantsGrid(false);
    EXPECT_TRUE(scene->gridNode()->isHidden());
    finishFades();
    EXPECT_FALSE(scene->wantsGrid());
}

TEST(PBRScene, TheDefaultNode) {
    auto document = std::make_shared<PBRDocument>();
    auto build = [&](std::vector<NodePtr> nodes) {
        const PBRScenePtr scene = PBRScene::make(Mode::liveView);
        scene->setDelegate(document);
        for (auto& node : nodes)
            scene->nodeWithName("LumatexRoot")->addChildNode(node);
        return scene;
    };
    auto setGeometry = [&](const std::optional<std::string>& name) {
        document->modifyConfiguration([&](Configuration& configuration) {
            configuration.setting.reset();
            if (name)
                configuration.setSetting(PBRProperty::withString(*name),
                                         PBRConfigurationSetting::SettingKey::selectedGeometry);
        });
    };
    const PBRScenePtr scene =
        build({meshNode(std::string("Lamp")),
               namedNode("Group", {meshNode(std::string("Sphere"), true), meshNode(std::string("Box"))})});
    setGeometry(std::string("Sphere"));
    auto [node, name] = scene->defaultNode();
    EXPECT_EQ(node, scene->nodeWithName("Sphere")) << "the view setting names it, hidden or not";
    EXPECT_EQ(name, "Sphere");
    setGeometry(std::string("Torus"));
    std::tie(node, name) = scene->defaultNode();
    EXPECT_EQ(node, scene->nodeWithName("Box")) << "a name no node has falls back to the Box";
    EXPECT_EQ(name, "Box");
    setGeometry(std::nullopt);
    EXPECT_EQ(scene->defaultNode().first, scene->nodeWithName("Box"));

    // With a scene index neither the setting nor the Box counts: the first visible node does.
    setGeometry(std::string("Sphere"));
    document->modifyConfiguration([](Configuration& configuration) { configuration.selection.sceneIndex = 0; });
    std::tie(node, name) = scene->defaultNode();
    EXPECT_EQ(node, scene->nodeWithName("Lamp"));
    EXPECT_EQ(name, "Lamp");
    document->modifyConfiguration([](Configuration& configuration) { configuration.selection.sceneIndex.reset(); });

    // No delegate, no visible named node: the root's only child, with its own name (none here).
    const PBRScenePtr single = PBRScene::make(Mode::export_);
    single->rootNode()->addChildNode(meshNode(std::nullopt));
    std::tie(node, name) = single->defaultNode();
    EXPECT_EQ(node, single->rootNode()->childNodes().front());
    EXPECT_FALSE(name);
    single->rootNode()->addChildNode(meshNode(std::nullopt));
    EXPECT_FALSE(single->defaultNode().first) << "two unnamed children: nothing";
}

TEST(PBRScene, NodeSearchesSkipCamerasTheGridAndAsToldUnnamedOrHiddenNodes) {
    GPUAnswer answer(true);
    const PBRScenePtr scene = PBRScene::make(Mode::liveView);
    scene->setupDefaultScene(); // camera and grid
    const NodePtr root = scene->nodeWithName("LumatexRoot");
    const NodePtr unnamed = meshNode(std::nullopt);
    const NodePtr hidden = meshNode(std::string("Hidden"), true);
    const NodePtr bare = namedNode("Empty");
    const NodePtr lit = meshNode(std::string("Lit"));
    lit->geometry()->setMaterials({});
    const NodePtr shown = meshNode(std::string("Shown"));
    auto camera = meshNode(std::string("Cam"));
    camera->setCamera(PBRCamera(false));
    scene->gridNode()->setHidden(false);
    for (const auto& node : {camera, unnamed, hidden, lit, bare, shown})
        root->addChildNode(node);
    EXPECT_EQ(firstGeometryNode(*scene), unnamed);
    EXPECT_EQ(firstVisibleNode(*scene), lit) << "named and shown, geometry or not";
    EXPECT_EQ(firstMaterialNode(*scene), unnamed);
    unnamed->geometry()->setMaterials({});
    EXPECT_EQ(firstMaterialNode(*scene), shown);
    const PBRScenePtr empty = PBRScene::make(Mode::preview);
    EXPECT_FALSE(firstVisibleNode(*empty));
    EXPECT_FALSE(firstGeometryNode(*empty));
    EXPECT_FALSE(firstMaterialNode(*empty));
}

TEST(PBRScene, TessellationFollowsTheDisplacementContents) {
    const PBRScenePtr scene = PBRScene::make(Mode::liveView);
    const NodePtr node = meshNode(std::string("Box"));
    const auto displacement = node->geometry()->firstMaterial()->displacement();
    scene->configTesselation(true, namedNode("NoGeometry")); // nothing to do

    displacement->setContents(URL::fileURL("/maps/height.png"));
    EXPECT_TRUE(needTessellation(*node));
    scene->configTesselation(true, node);
    EXPECT_FALSE(node->geometry()->tessellator()) << "the disabled mode changes nothing";
    scene->setTessellationMode(PBRScene::TessellationMode::edge, 0.01);
    EXPECT_EQ(scene->tessellationFactor(), 0.01);
    scene->configTesselation(true, node);
    ASSERT_TRUE(node->geometry()->tessellator());
    EXPECT_TRUE(node->geometry()->tessellator()->isAdaptive) << "edge and screen tessellate alike";
    EXPECT_EQ(node->geometry()->tessellator()->maximumEdgeLength, 0.0025) << "the factor is not used";

    displacement->setContents(Color::grey(0.5));
    EXPECT_FALSE(needTessellation(*node));
    scene->configTesselation(true, node);
    EXPECT_FALSE(node->geometry()->tessellator()) << "a colour needs none";
    displacement->setContents(URL::fileURL("/maps/height.png"));
    scene->configTesselation(true, node);
    scene->configTesselation(false, node);
    EXPECT_FALSE(node->geometry()->tessellator());
    EXPECT_FALSE(needTessellation(*namedNode("NoGeometry")));
}

TEST(PBRScene, RawValuesAreExact) {
    for (const auto key :
         {PBRScene::UserInfoKey::rootNode, PBRScene::UserInfoKey::nodeConfig, PBRScene::UserInfoKey::previewMode})
        EXPECT_EQ(PBRScene::userInfoKeyFromRawValue(PBRScene::rawValue(key)), key);
    EXPECT_STREQ(PBRScene::rawValue(PBRScene::UserInfoKey::rootNode), "rootNode");
    EXPECT_FALSE(PBRScene::userInfoKeyFromRawValue("RootNode"));
    EXPECT_FALSE(PBRScene::userInfoKeyFromRawValue("rootnode"));
    EXPECT_FALSE(PBRScene::userInfoKeyFromRawValue(""));
    EXPECT_EQ(PBRScene::tessellationFactorFromRawValue(0.0025), PBRScene::TessellationFactor::high);
    EXPECT_EQ(PBRScene::tessellationFactorFromRawValue(0.005), PBRScene::TessellationFactor::normal);
    EXPECT_EQ(PBRScene::tessellationFactorFromRawValue(0.01), PBRScene::TessellationFactor::low);
    EXPECT_FALSE(PBRScene::tessellationFactorFromRawValue(0.004));
    EXPECT_FALSE(PBRScene::tessellationFactorFromRawValue(0.0025000001));
    EXPECT_EQ(PBRScene::rawValue(PBRScene::TessellationFactor::low), 0.01);
}

TEST(PBRScene, HighlightTurnsTheFirstMaterialRedThenBack) {
    ImmediateMainQueue mainQueue;
    ImplicitAnimation::Clock::time_point now = ImplicitAnimation::Clock::now();
    ImplicitAnimation::setClock([&] { return now; });
    const PBRScenePtr scene = PBRScene::make(Mode::liveView);
    const NodePtr node = meshNode(std::string("Box"));
    scene->nodeWithName("LumatexRoot")->addChildNode(node);
    const auto emission = node->geometry()->firstMaterial()->emission();
    const Value before = emission->contents();
    scene->highlightNode(node);
    EXPECT_EQ(emission->contents(), Value(Color::sRGB(1, 0, 0)));
    now += 300ms;
    MainQueue::drain();
    EXPECT_EQ(emission->contents(), before);
    now += 300ms;
    MainQueue::drain();
    scene->highlightNode(namedNode("NoGeometry"));
    ImplicitAnimation::setClock(nullptr);
    Transaction::setAnimationDuration(0);
}

TEST(PBRScene, GoingAwayEmptiesItsRoot) {
    const NodePtr kept = meshNode(std::string("Kept"));
    {
        const PBRScenePtr scene = PBRScene::make(Mode::preview);
        scene->rootNode()->addChildNode(kept);
        scene->setSelectedNode(kept);
    }
    EXPECT_FALSE(kept->parent());
}
