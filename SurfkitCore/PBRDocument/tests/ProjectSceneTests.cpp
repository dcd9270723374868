#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/tests/LogCapture.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Scene/Files/USD/USDZWriter.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"
#include "SurfkitCore/PBRLibrary/FolderMonitor.h"

using namespace surfkit;
using namespace surfkit::testing;
using namespace std::chrono_literals;
using platform::foundation::MainQueue;
using platform::scene::NodePtr;
using platform::scene::URL;
using platform::scene::Value;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

constexpr const char* kGLTF = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "Body", "children": [2]}, {"name": "Lamp"}, {"name": "Wheel"}]})";
constexpr const char* kGLTFWithoutScene = R"({"asset": {"version": "2.0"}, "nodes": [{"name": "Body"}]})";
constexpr const char* kOBJ = "mtllib crate.mtl\no Crate\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                             "usemtl Wood\nf 1/1 2/2 3/3\n";
constexpr const char* kMTL = "newmtl Wood\nKd 0.5 0.5 0.5\nmap_Kd wood.png\n";

// How many watch requests the folder monitor holds for the file.
int watchCount(const fs::path& file) {
    int count = 0;
    for (const MonitorStore& store : FolderMonitor::shared().store())
        for (const auto& entry : store.files)
            if (entry.path == file.string()) count += entry.counter;
    return count;
}

struct Loaded {
    PBRProjectScenePtr scene;
    std::exception_ptr error;
    bool onMain = false;
};

class ProjectSceneTest : public TemporaryFolderTest {
protected:
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((folder_ / name).parent_path());
        platform::foundation::writeFileAtomically(folder_ / name, text);
    }

    // Loads and waits for the completion, turning the main queue.
    Loaded load(const fs::path& url, std::optional<PBRScene::UserInfo> userInfo = std::nullopt) {
        // Shared with the completion, which may come after a test that gave up waiting.
        auto result = std::make_shared<std::optional<Loaded>>();
        PBRProjectScene::loadScene(url, document, std::move(userInfo),
                                   [result](PBRProjectScenePtr scene, std::exception_ptr error) {
                                       *result = Loaded{std::move(scene), error, MainQueue::isMain()};
                                   });
        EXPECT_FALSE(*result) << "the completion waits for the main queue";
        EXPECT_TRUE(MainQueue::runUntil([&] { return result->has_value(); }, 60s));
        return result->value_or(Loaded{});
    }

    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
};

std::string exporterErrorFile(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ExporterError& exporterError) {
        EXPECT_EQ(exporterError.errorCode(), ExporterError::Code::fileError);
        return exporterError.text().value_or("");
    } catch (...) {
    }
    return "not an exporter error";
}

std::string failureReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::foundation::Error& failure) {
        return failure.failureReason();
    } catch (...) {
    }
    return "not an error of ours";
}

} // namespace

TEST(PBRProjectScene, EqualityByFileElseBySceneAndLabel) {
    const PBRScenePtr shared = PBRScene::make(Mode::liveView);
    const PBRScenePtr other = PBRScene::make(Mode::liveView);
    auto scene = [](std::optional<fs::path> url, PBRScenePtr preview, std::string label) {
        return std::make_shared<PBRProjectScene>(std::move(url), std::move(preview), std::move(label), nullptr);
    };
    EXPECT_EQ(*scene(fs::path("/m/car.obj"), shared, "A"), *scene(fs::path("/m/./car.obj"), other, "B"));
    EXPECT_NE(*scene(fs::path("/m/car.obj"), shared, "A"), *scene(fs::path("/m/boat.obj"), shared, "A"));
    EXPECT_EQ(*scene(std::nullopt, shared, "Wood"), *scene(std::nullopt, shared, "Wood"));
    EXPECT_NE(*scene(std::nullopt, shared, "Wood"), *scene(std::nullopt, shared, "Stone"));
    EXPECT_NE(*scene(std::nullopt, shared, "Wood"), *scene(std::nullopt, other, "Wood"));
    // A user scene and a built-in one: only with no scene on either side, or the same one, and equal labels.
    EXPECT_EQ(*scene(fs::path("/m/car.obj"), nullptr, "Car"), *scene(std::nullopt, nullptr, "Car"));
    EXPECT_NE(*scene(fs::path("/m/car.obj"), nullptr, "Car"), *scene(std::nullopt, shared, "Car"));

    const auto builtIn = scene(std::nullopt, shared, "Wood");
    builtIn->setLoaded(true);
    EXPECT_TRUE(builtIn->isBuildInScene());
    EXPECT_FALSE(builtIn->isUserScene());
    EXPECT_EQ(builtIn->description(), "loaded build-in scene: Wood");
    const auto unloaded = scene(fs::path("/m/car.obj"), nullptr, "Car");
    EXPECT_TRUE(unloaded->isUserScene());
    EXPECT_FALSE(unloaded->isBuildInScene());
    EXPECT_FALSE(scene(std::nullopt, nullptr, "None")->isBuildInScene());
    EXPECT_EQ(unloaded->description(), "unloaded user scene: Car Optional(file:///m/car.obj)");
}

TEST_F(ProjectSceneTest, InfoAndSizeOfAFileAFolderAndNothing) {
    write("car.obj", std::string(12345, 'v'));
    write("empty.dae", "");
    fs::create_directories(folder_ / "Models.scnassets");
    auto info = [&](const std::string& name) { return PBRProjectScene(folder_ / name, nullptr, "x", nullptr).info(); };
    EXPECT_EQ(info("car.obj"), "12 KB (.obj)");
    EXPECT_EQ(sizeString(folder_ / "car.obj"), "12 KB");
    EXPECT_EQ(info("empty.dae"), "Zero KB (.dae)");
    EXPECT_EQ(info("Models.scnassets"), ".scnassets") << "a folder has no size";
    EXPECT_EQ(sizeString(folder_ / "Models.scnassets"), "");
    EXPECT_EQ(info("missing.obj"), std::nullopt);
    EXPECT_EQ(sizeString(folder_ / "missing.obj"), "");
    EXPECT_EQ(PBRProjectScene(std::nullopt, nullptr, "x", nullptr).info(), std::nullopt);

    write("big.glb", std::string(2'345'678, 'g'));
    EXPECT_EQ(sizeString(folder_ / "big.glb"), "2.3 MB");
    // Worked out once and kept, also when it was none; setting replaces it.
    PBRProjectScene scene(folder_ / "later.obj", nullptr, "x", nullptr);
    EXPECT_EQ(scene.info(), std::nullopt);
    write("later.obj", "v 0 0 0\n");
    EXPECT_EQ(scene.info(), std::nullopt);
    scene.setInfo(std::string("set"));
    EXPECT_EQ(scene.info(), "set");
}

TEST(PBRProjectScene, RenamingAMaterialFollowsItsBuiltInScene) {
    const NodePtr node = meshNode(std::string("Box"));
    const auto material = node->geometry()->firstMaterial();
    material->setName(std::string("Wood"));
    auto image = [] {
        return platform::imaging::Bitmap::make(1, 1, 1, platform::imaging::ComponentType::UInt8,
                                               platform::imaging::ColorModel::grey, {0});
    };
    const auto diffuse = image(), roughness = image(), normal = image(), unnamed = image(), separators = image();
    material->diffuse()->setContents(diffuse);
    material->roughness()->setContents(roughness);
    material->normal()->setContents(normal);
    material->metalness()->setContents(unnamed);
    material->displacement()->setContents(separators);
    material->diffuse()->setImageName(std::string("Wood@diffuse.contents"));
    material->roughness()->setImageName(std::string("scan"));
    material->normal()->setImageName(std::string("a@b@normal.contents"));
    material->displacement()->setImageName(std::string("@"));
    const auto imageName = [&](const platform::imaging::BitmapPtr& held) -> std::optional<std::string> {
        for (const auto slot : platform::scene::Material::allSlots())
            if (material->property(slot)->contents().bitmap() == held) return material->property(slot)->imageName();
        return std::string("not held");
    };
    const NodePtr root = namedNode("root", {node});

    // Another scene's label, or a material the tree does not file under the old name: nothing changes.
    PBRProjectScene other(std::nullopt, nullptr, "Stone", std::make_shared<MaterialTree>(root));
    other.renameMaterial(material, "Wood", "Oak");
    EXPECT_EQ(other.label(), "Stone");
    EXPECT_EQ(imageName(diffuse), "Wood@diffuse.contents");
    PBRProjectScene untreed(std::nullopt, nullptr, "Wood", nullptr);
    untreed.renameMaterial(material, "Wood", "Oak");
    EXPECT_EQ(untreed.label(), "Wood");
    PBRProjectScene stranger(std::nullopt, nullptr, "Wood", std::make_shared<MaterialTree>(root));
    stranger.renameMaterial(platform::scene::Material::make(), "Wood", "Oak");
    EXPECT_EQ(stranger.label(), "Wood");

    PBRProjectScene scene(std::nullopt, nullptr, "Wood", std::make_shared<MaterialTree>(root));
    scene.renameMaterial(material, "Wood", "Oak");
    EXPECT_EQ(scene.label(), "Oak");
    EXPECT_EQ(imageName(diffuse), "Oak@diffuse.contents");
    EXPECT_EQ(imageName(roughness), "Oak@scan") << "a name without @ is kept whole after the new name";
    EXPECT_EQ(imageName(normal), "Oak@normal.contents") << "only the part after the last @";
    EXPECT_EQ(imageName(unnamed), std::nullopt);
    EXPECT_EQ(imageName(separators), "@") << "nothing between the separators: left as it was";
    EXPECT_EQ(scene.materialTree()->materialNames(), std::vector<std::string>{"Oak"});
    EXPECT_EQ(scene.materialTree()->childFor(std::string("Oak"))->material(), material);
}

TEST_F(ProjectSceneTest, LoadingAGLTFFile) {
    write("car.gltf", kGLTF);
    const Loaded loaded = load(folder_ / "car.gltf");
    ASSERT_TRUE(loaded.scene);
    EXPECT_FALSE(loaded.error);
    EXPECT_TRUE(loaded.onMain);
    EXPECT_TRUE(loaded.scene->isLoaded());
    EXPECT_EQ(loaded.scene->url(), folder_ / "car.gltf");
    EXPECT_EQ(loaded.scene->label(), "car");
    EXPECT_FALSE(loaded.scene->materialTree());
    const PBRScenePtr& scene = loaded.scene->scene();
    EXPECT_EQ(scene->delegate(), document);
    EXPECT_EQ(scene->previewMode(), Mode::liveView);
    EXPECT_EQ(childNames(scene->nodeWithName("LumatexRoot")), (std::vector<std::string>{"Body", "Lamp"}));
    EXPECT_TRUE(scene->nodeWithName("Wheel"));

    // The preview mode and the node to copy come from the user info.
    const Loaded exported = load(folder_ / "car.gltf",
                                 PBRScene::UserInfo{{"previewMode", Mode::export_}, {"rootNode", std::string("Lamp")}});
    ASSERT_TRUE(exported.scene);
    EXPECT_EQ(exported.scene->scene()->previewMode(), Mode::export_);
    EXPECT_EQ(childNames(exported.scene->scene()->rootNode()), std::vector<std::string>{"Lamp"});
}

TEST_F(ProjectSceneTest, AGLTFFileThatGivesNoSceneIsAFileError) {
    write("noscene.gltf", kGLTFWithoutScene);
    write("broken.glb", "glTF but not really");
    write("broken.gltf", "{\"asset\": ");
    // The error and the log say why, in the reader's words.
    const std::pair<const char*, const char*> cases[] = {{"noscene.gltf", "file has no scene"},
                                                         {"broken.glb", "GLB container has version"},
                                                         {"broken.gltf", "JSON is not valid"},
                                                         {"missing.gltf", "No such file"}};
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        const platform::foundation::testing::LogCapture log;
        const Loaded loaded = load(folder_ / name);
        EXPECT_FALSE(loaded.scene);
        ASSERT_TRUE(loaded.error);
        EXPECT_EQ(exporterErrorFile(loaded.error), (folder_ / name).string());
        EXPECT_NE(failureReason(loaded.error).find(why), std::string::npos) << failureReason(loaded.error);
        EXPECT_TRUE(log.contains(platform::foundation::LogLevel::warning, why));
        EXPECT_TRUE(loaded.onMain);
    }
}

TEST_F(ProjectSceneTest, OtherFilesGoTheSceneFileWayAndAnUnreadableOneIsEmpty) {
    write("upper.GLB", kGLTF);
    write("broken.obj", "f 1 2 3 4 5\nthis is no obj\n");
    const std::pair<const char*, const char*> cases[] = {{"upper.GLB", "not scene files this program reads"},
                                                         {"broken.obj", "vertex index out of range"},
                                                         {"missing.dae", "No such file"},
                                                         {"model.usdz", "No such file"}};
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        const platform::foundation::testing::LogCapture log;
        const Loaded loaded = load(folder_ / name);
        // Nothing to show but the log, which says why.
        EXPECT_TRUE(log.contains(platform::foundation::LogLevel::warning, why));
        ASSERT_TRUE(loaded.scene);
        EXPECT_FALSE(loaded.error);
        EXPECT_TRUE(loaded.scene->isLoaded());
        EXPECT_EQ(childNames(loaded.scene->scene()->rootNode()), std::vector<std::string>{"LumatexRoot"});
        EXPECT_TRUE(loaded.scene->scene()->nodeWithName("LumatexRoot")->childNodes().empty());
    }
}

TEST_F(ProjectSceneTest, AnOBJFindsItsTexturesFolderButNotAFileOfThatName) {
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder);
        fs::remove_all(folder_ / "textures");
        write("crate.obj", kOBJ);
        write("crate.mtl", kMTL);
        if (folder)
            fs::create_directories(folder_ / "textures"), writeBytes(folder_ / "textures" / "wood.png", pngBytes(2));
        else
            write("textures", "a plain file");
        const Loaded loaded = load(folder_ / "crate.obj");
        ASSERT_TRUE(loaded.scene);
        const NodePtr crate = loaded.scene->scene()->nodeWithName("Crate");
        ASSERT_TRUE(crate);
        EXPECT_EQ(crate->geometry()->firstMaterial()->diffuse()->contents(),
                  Value(URL::fileURL(folder ? folder_ / "textures" / "wood.png" : folder_ / "wood.png")));
    }
}

TEST_F(ProjectSceneTest, ASceneFileComesInMetresWithYUp) {
    // A triangle 1 m along x and 2 m up the file's z axis, written in centimetres.
    write("sail.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="centimeter" meter="0.01"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries><geometry id="m"><mesh>
    <source id="p"><float_array id="pa" count="9">0 0 0 100 0 0 0 0 200</float_array>
      <technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>
        <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="n" name="Sail"><instance_geometry url="#m"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)");
    const Loaded loaded = load(folder_ / "sail.dae");
    ASSERT_TRUE(loaded.scene);
    const NodePtr root = loaded.scene->scene()->nodeWithName("LumatexRoot");
    ASSERT_TRUE(root->childNode("Sail"));
    const auto bounds = root->boundingBox();
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->max.x - bounds->min.x, 1, 1e-6);
    EXPECT_NEAR(bounds->max.y - bounds->min.y, 2, 1e-6) << "the file's up axis is y";
    EXPECT_NEAR(bounds->max.z - bounds->min.z, 0, 1e-6);
}

TEST_F(ProjectSceneTest, AUSDPackageLoadsIntoThePreviewScene) {
    // A crate 2 m wide in a package, as our own USDZ export writes it.
    auto geometry = platform::scene::Geometry::make(
        {platform::scene::GeometrySource::fromFloats({0, 0, 0, 2, 0, 0, 0, 1, 0}, 3,
                                                     platform::scene::GeometrySourceSemantic::vertex)},
        {platform::scene::GeometryElement::triangles({0, 1, 2})});
    auto wood = platform::scene::Material::make();
    wood->setName(std::string("Wood"));
    geometry->setMaterials({wood});
    auto file = platform::scene::Scene::make();
    file->rootNode()->addChildNode(platform::scene::Node::make(geometry, std::string("Crate")));
    platform::scene::USDZWriter writer;
    ASSERT_TRUE(
        writer.write(*file, folder_ / "crate.usdz", nullptr, [](float, const platform::foundation::Error*, bool&) {}));

    const Loaded loaded = load(folder_ / "crate.usdz");
    ASSERT_TRUE(loaded.scene);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.scene->label(), "crate");
    const NodePtr crate = loaded.scene->scene()->nodeWithName("Crate");
    ASSERT_TRUE(crate);
    NodePtr mesh;
    crate->enumerateHierarchy([&](const NodePtr& node) {
        if (node->geometry()) mesh = node;
        return !mesh;
    });
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->geometry()->firstMaterial()->name(), "Wood");
    const auto bounds = crate->boundingBox();
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->max.x - bounds->min.x, 2, 1e-6);
}

TEST_F(ProjectSceneTest, TheLabelIsTheNameUpToTheLastDot) {
    write("my.old.car.obj", kOBJ);
    const Loaded loaded = load(folder_ / "my.old.car.obj");
    ASSERT_TRUE(loaded.scene);
    EXPECT_EQ(loaded.scene->label(), "my.old.car");
}

TEST_F(ProjectSceneTest, AWatchIsRequestedOnceAndWithdrawnWithTheSceneOrTheDocument) {
    write("car.gltf", kGLTF);
    const fs::path url = folder_ / "car.gltf";
    // Another client watches the same file all along: its request must survive.
    FolderMonitor::shared().addMonitor(url);
    ASSERT_EQ(watchCount(url), 1);

    auto unloaded = std::make_shared<PBRProjectScene>(url, nullptr, "car", nullptr);
    unloaded->setInstallWatcher(true);
    EXPECT_EQ(watchCount(url), 1) << "an unloaded scene watches nothing";
    unloaded->setLoaded(true);
    EXPECT_EQ(watchCount(url), 1) << "not until it is asked again";
    unloaded.reset();
    EXPECT_EQ(watchCount(url), 1) << "and withdraws nothing";

    PBRProjectScenePtr scene = load(url).scene;
    ASSERT_TRUE(scene);
    scene->setInstallWatcher(true);
    scene->setInstallWatcher(true);
    scene->setInstallWatcher(false);
    scene->setInstallWatcher(true);
    EXPECT_EQ(watchCount(url), 2) << "one request however often it is asked";
    EXPECT_TRUE(scene->isWatching());
    scene.reset();
    EXPECT_EQ(watchCount(url), 1);

    // The document goes first: its scene's watch goes with it, and the scene withdraws nothing more later.
    scene = load(url).scene;
    scene->setInstallWatcher(true);
    EXPECT_EQ(watchCount(url), 2);
    document.reset();
    EXPECT_EQ(watchCount(url), 1);
    EXPECT_FALSE(scene->isWatching());
    scene.reset();
    EXPECT_EQ(watchCount(url), 1);

    FolderMonitor::shared().removeMonitor(url);
    EXPECT_EQ(watchCount(url), 0);
}

TEST_F(ProjectSceneTest, ConfiguringALoadedSceneFilesAndAppliesItsMaterials) {
    write("crate.obj", kOBJ);
    write("crate.mtl", "newmtl Wood\nKd 0.5 0.5 0.5\n");
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.syncMaterials = true;
        configuration.runAnimation = false;
        configuration.materials = {"Wood"};
        configuration.setMaterialConfig(MaterialConfig("Wood", "0.25", "transparency"), "Wood");
    });
    std::optional<PBRProjectScenePtr> result;
    auto completion = [&](PBRProjectScenePtr scene) { result = std::move(scene); };

    const auto unloaded = std::make_shared<PBRProjectScene>(folder_ / "crate.obj", nullptr, "crate", nullptr);
    document->configScene(unloaded, completion);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_FALSE(unloaded->materialTree());

    const PBRProjectScenePtr scene = load(folder_ / "crate.obj").scene;
    ASSERT_TRUE(scene);
    result.reset();
    document->configScene(scene, completion);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, scene);
    ASSERT_TRUE(scene->materialTree());
    EXPECT_EQ(scene->materialTree()->state(), MaterialTree::TreeState::filtered);
    EXPECT_EQ(scene->materialTree()->materialNames(), std::vector<std::string>{"Wood"});
    EXPECT_TRUE(document->configuration().runAnimation);
    const auto wood = scene->scene()->nodeWithName("Crate")->geometry()->firstMaterial();
    EXPECT_EQ(wood->transparency(), 0.25) << "the stored configuration reached the material";
    EXPECT_TRUE(wood->roughness()->contents().bitmap()) << "and the maps were written";
}
