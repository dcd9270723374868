// Selecting a node, material and variant: the selection a node stands for, and select's scenarios (an idle
// re-select, loading a user scene in the background, a failed load, switching material scenes, another material of
// the user scene on display, a scene whose tree is configured already).
#include <gtest/gtest.h>

#include <thread>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::MainQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::scene::MaterialPtr;
using platform::scene::NodePtr;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

// The configuration stores values as strings under this key, while roughnessOf reads the live
// material as a double. An expectation such as 0.25 against a stored "0.25" therefore covers the
// conversion as well.
constexpr const char* kRoughness = "roughness.contents";

// What a select call completed with, and on which thread.
struct Completion {
    // Stays false until the handler has run, which tells a completion still outstanding from one
    // that brought a null scene.
    bool called = false;
    bool onMain = false;
    PBRProjectScenePtr scene;
    std::exception_ptr error;
    // Empty in the failing selects, true when a scene was loaded or found reloaded, false in the
    // other selects checked here.
    std::optional<bool> flag;

    // The closure writes through this, so the Completion has to stay alive and in place until the
    // document has called back.
    PBRDocument::SelectCompletion handler() {
        return [this](PBRProjectScenePtr projectScene, std::exception_ptr failure, std::optional<bool> rebuilt) {
            // Checked before the flag is set, so a second call fails the test instead of silently
            // overwriting the first result.
            EXPECT_FALSE(called) << "completes exactly once";
            called = true;
            // Asked inside the callback, because the answer depends on the calling thread: the
            // test backend compares it with the thread that built the queue.
            onMain = MainQueue::isMain();
            scene = std::move(projectScene);
            error = std::move(failure);
            flag = rebuilt;
        };
    }
};

// Contents that are not a double give -1, a value no test stores, so an equality check fails
// cleanly instead of dereferencing null.
double roughnessOf(const MaterialPtr& material) {
    const auto* number = material->roughness()->contents().get<double>();
    return number ? *number : -1;
}

// A node named as given whose one material has the material's name.
NodePtr nodeWithMaterial(const std::string& name, const std::string& material) {
    const NodePtr node = meshNode(name);
    // meshNode calls its material "Material". The new name is what ties the live material to an
    // entry in the configuration's material lists.
    node->geometry()->firstMaterial()->setName(material);
    return node;
}

// A loaded scene of a "car" file: the nodes "Body" (material Paint) and "Window" (material Glass).
PBRScenePtr carScene() {
    // Each call builds new nodes and materials, so two loaded car scenes share no objects and a
    // test can tell the old Body from the new one.
    const PBRScenePtr scene = PBRScene::make(Mode::liveView);
    scene->nodeWithName("LumatexRoot")->addChildNode(nodeWithMaterial("Body", "Paint"));
    scene->nodeWithName("LumatexRoot")->addChildNode(nodeWithMaterial("Window", "Glass"));
    return scene;
}

// A document with the materials Wood and Tiles (Tiles with the variants Blue and Red) and the user scene "/m/car.obj"
// with the materials Paint (roughness 0.25 stored) and Glass (roughness 0.75); its project scenes are built on a
// default scene holding the node "Box".
struct SelectFixture {
    // The order matters: the configuration and the default scene are filled first, then
    // initializeProjectScenes derives the project scenes from them, and the loader and observers
    // come last, so setup leaves no entries in posted.
    SelectFixture() {
        document->modifyConfiguration([](Configuration& configuration) {
            // Needed by the tests that expect stored values to reappear in live materials; with
            // syncing off, resetting contents writes nothing.
            configuration.syncMaterials = true;
            configuration.materials = {"Wood", "Tiles"};
            configuration.materialConfig.clear();
            for (const auto& name : configuration.materials)
                configuration.materialConfig.insert_or_assign(name, MaterialConfig(name));
            // The order of adding gives the variant indices: Blue is 0 and Red is 1, so Tiles in
            // Red is the selection {{}, 1, 1}.
            configuration.materialConfig.at("Tiles").addVariant("Blue");
            configuration.materialConfig.at("Tiles").addVariant("Red");
            SceneConfig car("/m/car.obj");
            // Paint is material 0 and Glass material 1 of scene 0, the indices the expected
            // selections below use.
            car.materials = {"Paint", "Glass"};
            car.materialConfig.insert_or_assign("Paint", MaterialConfig("Paint", "0.25", kRoughness));
            car.materialConfig.insert_or_assign("Glass", MaterialConfig("Glass", "0.75", kRoughness));
            configuration.scenes = std::vector<SceneConfig>{car};
        });
        // Lets the preview scene consult this document's configuration.
        defaultScene->setDelegate(document);
        defaultScene->nodeWithName("LumatexRoot")->addChildNode(box);
        defaultScene->setSelectedNode(box);
        document->initializeProjectScenes(defaultScene);
        // Stands in for reading a file: it records the request and keeps the completion without
        // calling it, so the test decides when, on which thread and with what result the load
        // ends.
        document->setSceneLoader([this](const std::filesystem::path& url, std::shared_ptr<ConfigurationDocument>,
                                        std::optional<PBRScene::UserInfo> userInfo,
                                        PBRProjectScene::LoadCompletion completion) {
            // An empty list afterwards proves that a select got by without asking for a load.
            loads.push_back(url);
            loadUserInfo = userInfo;
            pending = std::move(completion);
        });
        // Bound to this document, and to these two names alone: an empty posted list says nothing
        // about other notifications.
        for (const char* name :
             {PBRDocument::MaterialSelectionWillChangeNotification, PBRDocument::ProjectSceneStartLoadingNotification})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, document.get(),
                [this](const Notification& notification) { posted.push_back(notification.name); }));
    }

    // Searches the current list, so after a load it returns the object that replaced the old one,
    // provided the label was carried over. An unknown label gives null.
    PBRProjectScenePtr scene(const std::string& label) const {
        for (const auto& candidate : document->projectScenes())
            if (candidate->label() == label) return candidate;
        return nullptr;
    }
    long count(const std::string& name) const { return std::count(posted.begin(), posted.end(), name); }

    // Selects, and for a user scene that loads, hands the loader's answer back at once on this thread.
    Completion select(const NodePtr& node, const PBRProjectScenePtr& projectScene,
                      std::optional<MaterialVariant> variant = std::nullopt) {
        Completion completion;
        // The handler points at the local completion. That works because the load is answered
        // below, before the function returns, and a completion handed over on the main thread runs
        // at once.
        document->select(node, variant, projectScene, std::nullopt, completion.handler());
        // Set only if this select asked the loader for a file; a scene already loaded, or one
        // without a file, skips the block.
        if (pending) {
            auto loaded = std::make_shared<PBRProjectScene>(*projectScene->url(), carScene(), "car", nullptr);
            loaded->setLoaded(true);
            // The member is emptied before the completion runs, so the next select cannot mistake
            // an answered load for a new one.
            std::exchange(pending, nullptr)(loaded, nullptr);
        }
        return completion;
    }

    // Declared first, so the queue is installed before the document and the scenes are made and
    // removed after they are destroyed. The thread that builds the fixture becomes the main
    // thread.
    ImmediateMainQueue mainQueue;
    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    PBRScenePtr defaultScene = PBRScene::make(Mode::liveView);
    NodePtr box = nodeWithMaterial("Box", "Wood");
    std::vector<std::filesystem::path> loads;
    std::optional<PBRScene::UserInfo> loadUserInfo;
    // Empty unless a load has been requested and not yet answered.
    PBRProjectScene::LoadCompletion pending;
    std::vector<std::string> posted;
    std::vector<platform::foundation::ObserverToken> tokens;
};

} // namespace

// Asks selection() through a const reference, so the mapping is tested without selecting anything.
TEST(Select, TheSelectionANodeAndVariantStandFor) {
    SelectFixture fixture;
    const auto& document = *fixture.document;
    const auto tiles = fixture.scene("Tiles");
    const auto car = fixture.scene("car");
    const NodePtr window = nodeWithMaterial("Window", "Glass");
    // The expected selection reads scene index, material index, variant index; an empty pair of
    // braces means no index.
    struct Case {
        NodePtr node;
        std::optional<MaterialVariant> variant;
        PBRProjectScenePtr in;
        ConfigurationSelection expected;
    };
    // This one and the next separate two reasons for an empty selection: here a preview scene
    // exists but "Clay" is not a configured material, there "Tiles" is configured but the preview
    // scene is null.
    const auto unlisted = std::make_shared<PBRProjectScene>(std::nullopt, fixture.defaultScene, "Clay", nullptr);
    const auto withoutScene = std::make_shared<PBRProjectScene>(std::nullopt, nullptr, "Tiles", nullptr);
    // Has a file, but one the configuration does not list, so even with a node holding Glass there
    // is no scene index to give.
    const auto otherFile =
        std::make_shared<PBRProjectScene>(std::filesystem::path("/m/boat.obj"), nullptr, "boat", nullptr);
    // In a material scene the label picks the material and the variant name the variant: Tiles
    // with Red gives 1 and 1, while the unknown Green keeps material 1 and drops the variant. In a
    // file's scene the node's material decides: Window holds Glass, the second entry, so the
    // result is {0, 1, {}}. A material the scene does not list, such as Chrome, or a node without
    // geometry leaves just scene 0.
    const std::vector<Case> cases{
        {nullptr, MaterialVariant("Red"), tiles, {{}, 1, 1}},
        {window, MaterialVariant("Red"), tiles, {{}, 1, 1}}, // the node does not count
        {nullptr, MaterialVariant("Green"), tiles, {{}, 1, {}}},
        {nullptr, std::nullopt, tiles, {{}, 1, {}}},
        {nullptr, std::nullopt, unlisted, {}},
        {nullptr, std::nullopt, withoutScene, {}},
        {nullptr, std::nullopt, car, {0, {}, {}}},
        {window, std::nullopt, car, {0, 1, {}}},
        {nodeWithMaterial("Door", "Chrome"), std::nullopt, car, {0, {}, {}}},
        {namedNode("Empty"), std::nullopt, car, {0, {}, {}}},
        {window, std::nullopt, otherFile, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(document.selection(c.node, c.variant, c.in), c.expected)
            << c.in->label() << " " << c.expected.description();
}

// The first select does real work by building the tree and setting the selected scene. The second
// one meets an unchanged target and must still complete, on the main thread and with the same
// scene.
TEST(Select, SelectingWhatIsShownAgainChangesNothing) {
    SelectFixture fixture;
    const auto wood = fixture.scene("Wood");
    const Completion first = fixture.select(fixture.box, wood);
    ASSERT_TRUE(first.called);
    EXPECT_EQ(first.scene, wood);
    EXPECT_EQ(first.flag, false) << "the tree was built, but the scene is the one on hand";
    ASSERT_TRUE(wood->materialTree());
    EXPECT_EQ(wood->materialTree()->state(), MaterialTree::TreeState::filtered);
    EXPECT_EQ(fixture.document->selectedProjectScene(), wood);

    // Drops what the first select posted, so that the list speaks for the repeated one alone.
    fixture.posted.clear();
    const Completion again = fixture.select(fixture.box, wood);
    EXPECT_TRUE(again.called);
    EXPECT_TRUE(again.onMain);
    EXPECT_EQ(again.scene, wood);
    EXPECT_FALSE(again.error);
    EXPECT_EQ(again.flag, false);
    EXPECT_TRUE(fixture.posted.empty()) << "no will-change notification";
    EXPECT_EQ(fixture.defaultScene->selectedNode(), fixture.box);

    // A variant without a name is no variant.
    const Completion unnamed = fixture.select(fixture.box, wood, MaterialVariant(""));
    EXPECT_EQ(unnamed.flag, false);
    EXPECT_TRUE(fixture.posted.empty());
}

// Follows one load in three stages: the request, the answer on another thread, and the takeover
// when the main queue is turned. The checks between them pin down that the document changes in the
// last stage.
TEST(Select, AnUnloadedUserSceneLoadsInTheBackgroundAndIsTakenOverOnTheMainQueue) {
    SelectFixture fixture;
    auto& document = *fixture.document;
    const auto old = fixture.scene("car");
    // Kept as an index, because the object at this place is about to be replaced and could not be
    // found by pointer afterwards.
    const auto position = std::find(document.projectScenes().begin(), document.projectScenes().end(), old) -
                          document.projectScenes().begin();

    Completion completion;
    const PBRScene::UserInfo userInfo{{"previewMode", Mode::export_}};
    // Called directly and not through the fixture's select, which would answer the load at once on
    // this thread.
    document.select(nullptr, std::nullopt, old, userInfo, completion.handler());
    // The full list is compared, so a will-change notification at this point would fail too: the
    // selection has not moved yet.
    EXPECT_EQ(fixture.posted, (std::vector<std::string>{PBRDocument::ProjectSceneStartLoadingNotification}));
    ASSERT_EQ(fixture.loads, (std::vector<std::filesystem::path>{"/m/car.obj"}));
    EXPECT_TRUE(fixture.loadUserInfo && fixture.loadUserInfo->count("previewMode"))
        << "the user info reaches the loader";
    EXPECT_FALSE(completion.called);

    // The loader answers on a thread of its own; nothing of the document changes there.
    std::thread loader([&] {
        // The label differs from "car" on purpose, so that the later check can tell a carried-over
        // label from the loader's own.
        auto loaded =
            std::make_shared<PBRProjectScene>(std::filesystem::path("/m/car.obj"), carScene(), "file name", nullptr);
        loaded->setLoaded(true);
        // Runs on the loader thread. The test thread does nothing but wait in join meanwhile, so
        // pending needs no lock.
        std::exchange(fixture.pending, nullptr)(loaded, nullptr);
    });
    // After the join the answer has been handed over, but the main queue has not been turned, so
    // the old object must still be in its place.
    loader.join();
    EXPECT_FALSE(completion.called);
    EXPECT_EQ(document.projectScenes()[static_cast<std::size_t>(position)], old);

    // Turns the queue on this thread until the completion has run. The ten seconds bound a failing
    // run; a passing one ends as soon as the completion comes.
    ASSERT_TRUE(MainQueue::runUntil([&] { return completion.called; }, std::chrono::seconds(10)));
    EXPECT_TRUE(completion.onMain);
    EXPECT_FALSE(completion.error);
    EXPECT_EQ(completion.flag, true);
    const auto loaded = completion.scene;
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded, old);
    EXPECT_EQ(loaded->label(), "car") << "the old label";
    // The new object takes the old one's index, so the order of the list is kept, and the
    // thumbnails entry for "car" now points to it too.
    EXPECT_EQ(document.projectScenes()[static_cast<std::size_t>(position)], loaded);
    EXPECT_EQ(document.selectedProjectScene(), loaded);
    EXPECT_EQ(document.thumbnails().at("car"), loaded);
    ASSERT_TRUE(loaded->materialTree());
    EXPECT_EQ(loaded->materialTree()->state(), MaterialTree::TreeState::filtered);
    EXPECT_EQ(document.configuration().selection.sceneIndex, 0);
}

// The state is copied before the select and compared afterwards, so a partial takeover would show
// in any of the three copies.
TEST(Select, AFailedLoadLeavesTheDocumentAsItWas) {
    SelectFixture fixture;
    auto& document = *fixture.document;
    const auto old = fixture.scene("car");
    const auto scenes = document.projectScenes();
    const auto selection = document.configuration().selection;
    const auto thumbnails = document.thumbnails();

    Completion completion;
    document.select(nullptr, std::nullopt, old, std::nullopt, completion.handler());
    // A failed load answers with a null scene and an error. It is handed over on the main thread,
    // so the completion has run when the call returns.
    std::exchange(fixture.pending, nullptr)(nullptr, std::make_exception_ptr(ExporterError::fileError("/m/car.obj")));
    ASSERT_TRUE(completion.called);
    // The caller gets the scene it asked for back, not null, along with the error and no flag.
    EXPECT_EQ(completion.scene, old);
    EXPECT_TRUE(completion.error);
    EXPECT_EQ(completion.flag, std::nullopt);
    EXPECT_EQ(document.projectScenes(), scenes);
    EXPECT_EQ(document.configuration().selection, selection);
    EXPECT_EQ(document.thumbnails(), thumbnails);
    // Nothing was on display before the select, and the failure must not put the requested scene
    // there.
    EXPECT_FALSE(document.selectedProjectScene());
}

TEST(Select, ASceneWithNeitherPreviewSceneNorTreeIsAnInternalError) {
    SelectFixture fixture;
    // "Wood" is a configured material, so the label is not what fails. Without a file there is
    // also nothing to load, which leaves nothing to build a tree from.
    const auto empty = std::make_shared<PBRProjectScene>(std::nullopt, nullptr, "Wood", nullptr);
    const Completion completion = fixture.select(nullptr, empty);
    ASSERT_TRUE(completion.called);
    // Unlike a failed load, which returns the old scene, this error comes with a null one.
    EXPECT_FALSE(completion.scene);
    EXPECT_EQ(completion.flag, std::nullopt);
    try {
        // An exception_ptr cannot be examined directly; rethrowing it gives access to the type,
        // the code and the text.
        std::rethrow_exception(completion.error);
    } catch (const ExporterError& error) {
        EXPECT_EQ(error.errorCode(), ExporterError::Code::internalError);
        EXPECT_EQ(error.text(), PBRDocument::CannotConfigProjectSceneMessage);
    } catch (...) {
        ADD_FAILURE() << "not the internal error";
    }
}

// Both material scenes are built on the one default scene, so showing Tiles renames the material
// on the box and going back has to undo that.
TEST(Select, SwitchingMaterialScenesRestoresThePreviousMaterialAndShowsTheDefaultNode) {
    SelectFixture fixture;
    auto& document = *fixture.document;
    const auto wood = fixture.scene("Wood");
    const auto tiles = fixture.scene("Tiles");
    fixture.select(fixture.box, wood);
    fixture.select(fixture.box, tiles);
    EXPECT_EQ(document.currentMaterial(), "Tiles");
    EXPECT_EQ(fixture.box->geometry()->firstMaterial()->name(), "Tiles") << "the default scene follows";

    // Only the way back is counted; the two selects above have posted their own notifications.
    fixture.posted.clear();
    const Completion back = fixture.select(fixture.box, wood);
    EXPECT_EQ(back.scene, wood);
    EXPECT_EQ(back.flag, false);
    EXPECT_EQ(fixture.count(PBRDocument::MaterialSelectionWillChangeNotification), 2)
        << "once for the restored material, once for the new one";
    EXPECT_EQ(document.currentMaterial(), "Wood");
    EXPECT_EQ(fixture.box->geometry()->firstMaterial()->name(), "Wood");
    EXPECT_EQ(fixture.defaultScene->selectedNode(), fixture.box);
    EXPECT_EQ(document.selectedProjectScene(), wood);

    // Another variant of the material on display goes the same way.
    fixture.select(fixture.box, tiles);
    // The scene stays the same here and only the variant changes, from none to Red, yet the
    // previous state is restored first and two notifications are posted as before.
    fixture.posted.clear();
    fixture.select(fixture.box, tiles, MaterialVariant("Red"));
    EXPECT_EQ(fixture.count(PBRDocument::MaterialSelectionWillChangeNotification), 2);
    EXPECT_EQ(document.configuration().currentVariantName(), "Red");
}

// Staying within one user scene needs no restored material, so a single will-change notification
// is expected here, against two when material scenes are switched.
TEST(Select, AnotherMaterialOfTheUserSceneOnDisplayBecomesCurrentWithItsStoredValues) {
    SelectFixture fixture;
    auto& document = *fixture.document;
    const Completion loaded = fixture.select(nullptr, fixture.scene("car"));
    ASSERT_TRUE(loaded.scene);
    const auto car = loaded.scene;
    // Looked up in the loaded scene, not the one first asked for, since the load replaced the
    // project scene object.
    const NodePtr body = car->scene()->nodeWithName("Body");
    const NodePtr window = car->scene()->nodeWithName("Window");
    // Makes Paint current, so that the step to Window changes the material index from 0 to 1
    // within the same scene.
    fixture.select(body, car);
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection(0, 0, {}));

    const MaterialPtr glass = window->geometry()->firstMaterial();
    // Moves the live value away from the stored 0.75; finding 0.75 again then proves that the
    // select wrote it.
    glass->roughness()->setContents(0.5);
    fixture.posted.clear();
    const Completion other = fixture.select(window, car);
    EXPECT_EQ(other.scene, car);
    EXPECT_EQ(other.flag, false);
    EXPECT_EQ(fixture.count(PBRDocument::MaterialSelectionWillChangeNotification), 1);
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection(0, 1, {}));
    EXPECT_EQ(document.currentMaterial(), "Glass");
    EXPECT_EQ(roughnessOf(glass), 0.75) << "the stored values synced back in";
    EXPECT_EQ(car->scene()->selectedNode(), window);
}

// Runs the same steps twice with a new fixture, differing only in the tree state set before the
// second display.
TEST(Select, ATreeIsConfiguredAgainOnlyWhenItIsNotFiltered) {
    for (const auto state : {MaterialTree::TreeState::filtered, MaterialTree::TreeState::dirty}) {
        SelectFixture fixture;
        const Completion loaded = fixture.select(nullptr, fixture.scene("car"));
        const auto car = loaded.scene;
        const NodePtr body = car->scene()->nodeWithName("Body");
        // Without another scene in between, selecting the car scene again would be the idle case
        // and would not reach the tree.
        fixture.select(fixture.box, fixture.scene("Wood")); // another scene on display
        const MaterialPtr paint = body->geometry()->firstMaterial();
        // A marker that differs from the stored 0.25: it survives if the tree is left alone and is
        // overwritten if the tree is configured again.
        paint->roughness()->setContents(0.5);
        car->materialTree()->setState(state);

        // No node: only the scene changes, so the tree is what is rebuilt.
        fixture.select(nullptr, car);
        EXPECT_EQ(fixture.document->selectedProjectScene(), car);
        // Configuring the tree writes the material's maps again.
        if (state == MaterialTree::TreeState::filtered)
            EXPECT_EQ(roughnessOf(paint), 0.5);
        else
            EXPECT_NE(roughnessOf(paint), 0.5);
    }
}

// The old scene's selected node belongs to an object no longer in the list, so the match has to be
// made by name in the new scene.
TEST(Select, AReloadedSceneShowsTheLikeNamedNodeWithItsConfiguredMaterial) {
    SelectFixture fixture;
    auto& document = *fixture.document;
    const auto before = fixture.select(nullptr, fixture.scene("car")).scene;
    // Leaves Body as the old scene's selected node and Paint as the current material, the state
    // the reloaded scene has to pick up.
    fixture.select(before->scene()->nodeWithName("Body"), before);

    // The file was read again: a new object with a tree of its own takes the old one's place in the list.
    auto reloaded = std::make_shared<PBRProjectScene>(std::filesystem::path("/m/car.obj"), carScene(), "car", nullptr);
    // Loaded, and with a filtered tree already in place, so the true flag expected below cannot
    // come from a load or from building the tree.
    reloaded->setLoaded(true);
    reloaded->setMaterialTree(std::make_shared<MaterialTree>(reloaded->scene()->nodeWithName("LumatexRoot")));
    reloaded->materialTree()->setState(MaterialTree::TreeState::filtered);
    // A copy of the list is changed and set as a whole, leaving the other entries and their order
    // alone.
    auto scenes = document.projectScenes();
    std::replace(scenes.begin(), scenes.end(), before, PBRProjectScenePtr(reloaded));
    document.setProjectScenes(scenes);

    // No node is passed, so the selected Body can only come from the scene that was replaced. Its
    // material starts without the stored 0.25, which the select has to write.
    const Completion completion = fixture.select(nullptr, reloaded);
    EXPECT_EQ(completion.scene, reloaded);
    EXPECT_EQ(completion.flag, true) << "found reloaded";
    const NodePtr body = reloaded->scene()->nodeWithName("Body");
    EXPECT_EQ(reloaded->scene()->selectedNode(), body) << "the node of the old one's name";
    EXPECT_EQ(document.selectedProjectScene(), reloaded);
    EXPECT_EQ(document.currentMaterial(), "Paint");
    EXPECT_EQ(roughnessOf(body->geometry()->firstMaterial()), 0.25) << "its contents reset to the stored values";
}

// A user scene read before (added with forced loading) gets its tree on its first display: the object stays, so the
// completion tells no new scene, and the node asked for is the one selected.
TEST(Select, TheFirstDisplayOfALoadedUserSceneKeepsTheNodeAndTellsNoNewScene) {
    SelectFixture fixture;
    auto& document = *fixture.document;
    auto car = std::make_shared<PBRProjectScene>(std::filesystem::path("/m/car.obj"), carScene(), "car", nullptr);
    // Marks the scene as read, so the select goes straight to displaying it; the empty loads list
    // below confirms it.
    car->setLoaded(true);
    auto scenes = document.projectScenes();
    std::replace(scenes.begin(), scenes.end(), fixture.scene("car"), PBRProjectScenePtr(car));
    document.setProjectScenes(scenes);
    // Puts another scene on display first, so that showing the car scene is a real change of
    // scene.
    fixture.select(fixture.box, fixture.scene("Wood"));

    const NodePtr window = car->scene()->nodeWithName("Window");
    const Completion completion = fixture.select(window, car);
    EXPECT_TRUE(fixture.loads.empty());
    EXPECT_EQ(completion.scene, car);
    EXPECT_EQ(completion.flag, false);
    // No tree was set on this object above, so the one found here was built by the select.
    ASSERT_TRUE(car->materialTree());
    EXPECT_EQ(car->scene()->selectedNode(), window);
    EXPECT_EQ(document.selectedProjectScene(), car);
    // Window holds Glass, the second material of scene 0. Building the tree must not have reset
    // the choice to the scene alone.
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection(0, 1, {}));
    EXPECT_EQ(document.currentMaterial(), "Glass") << "the node's material is the one edited";
    EXPECT_EQ(roughnessOf(window->geometry()->firstMaterial()), 0.75) << "with its stored values";
}

// Two cases that look alike but end differently: a node without material keeps Paint at {0, 0,
// {}}, while no node at all reduces the selection to {0, {}, {}}.
TEST(Select, ANodeWithoutMaterialLeavesTheMaterialSelectedAndNoNodeClearsIt) {
    SelectFixture fixture;
    auto& document = *fixture.document;
    const auto car = fixture.select(nullptr, fixture.scene("car")).scene;
    ASSERT_TRUE(car);
    fixture.select(car->scene()->nodeWithName("Body"), car);
    ASSERT_EQ(document.configuration().selection, ConfigurationSelection(0, 0, {}));

    const NodePtr empty = namedNode("Empty");
    // The node has to be part of the scene on display before it is selected.
    car->scene()->nodeWithName("LumatexRoot")->addChildNode(empty);
    const Completion withEmpty = fixture.select(empty, car);
    EXPECT_EQ(withEmpty.scene, car);
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection(0, 0, {}));
    EXPECT_EQ(document.currentMaterial(), "Paint");
    // The selected node moves although the material selection does not, so the two can disagree
    // from here on.
    EXPECT_EQ(car->scene()->selectedNode(), empty);

    const Completion withoutNode = fixture.select(nullptr, car);
    EXPECT_EQ(withoutNode.scene, car);
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection(0, {}, {}));
    EXPECT_EQ(car->scene()->selectedNode(), nullptr);
}

// With no selection currentMaterial falls back to the first entry, Wood. The select has to move
// the selection to Tiles before the default scene is configured, or the box would get Wood's
// values.
TEST(Select, AMaterialSceneShownFirstMakesItsOwnMaterialCurrent) {
    SelectFixture fixture;
    auto& document = *fixture.document;
    // 0.625 has an exact binary form, so the parsed string can be compared with EXPECT_EQ.
    document.modifyConfiguration(
        [](Configuration& c) { c.materialConfig.at("Tiles").setValue("0.625", "diffuse.intensity"); });
    ASSERT_EQ(document.currentMaterial(), "Wood") << "the first material, while nothing is selected";

    // Nothing is on display yet: Tiles, not the first material, configures the default scene.
    const auto tiles = fixture.scene("Tiles");
    const Completion completion = fixture.select(fixture.box, tiles);
    EXPECT_EQ(completion.scene, tiles);
    EXPECT_EQ(completion.flag, false);
    EXPECT_EQ(document.currentMaterial(), "Tiles");
    // Read after the select, so the checks apply to whatever material the box ends up with.
    const MaterialPtr material = fixture.box->geometry()->firstMaterial();
    EXPECT_EQ(material->name(), "Tiles");
    EXPECT_EQ(material->diffuse()->intensity(), 0.625) << "configured from the record of Tiles";
    EXPECT_EQ(document.selectedProjectScene(), tiles);
}
