// The project scenes of a document: the list built from the configuration, adding scene files and built-in scenes
// with undo, removing them with what is stored for them, and the look-ups.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

// The names come back in list order, so a failed comparison shows both order and readable labels
// instead of pointer values.
std::vector<std::string> labels(const std::vector<PBRProjectScenePtr>& scenes) {
    std::vector<std::string> names;
    for (const auto& scene : scenes)
        names.push_back(scene->label());
    return names;
}

// The photo string may be the name of a package member, such as "shared.jpg", or an outside path,
// such as "/photos/tiles.jpg", which leads to a member only through a file mapping.
MaterialConfig withPhoto(const std::string& name, const std::string& photo) {
    MaterialConfig record(name);
    FilterConfig filter;
    filter.imageFile = photo;
    record.filterConfig = filter;
    return record;
}

// A package document with the materials Wood, Stone and Tiles (Tiles with the variants Blue and Red) and the user
// scenes of the given files, each stored with a thumbnail member; the project scenes are built on a shared scene.
struct ScenesFixture {
    // The order of the steps matters: the wrapper first, then the configuration, then the
    // thumbnails, and the scene list last. An empty string among the files makes a scene record
    // without a file.
    explicit ScenesFixture(const std::vector<std::string>& sceneFiles = {"/m/car.obj", "/m/boat.dae"}) {
        // An empty package has to be in place before storeThumbnail, which adds its members to the
        // document's wrapper.
        document->setDocWrapper(package({}));
        document->modifyConfiguration([&](Configuration& configuration) {
            configuration.materials = {"Wood", "Stone", "Tiles"};
            // Records the configuration already held would otherwise stay beside the three
            // materials set up here.
            configuration.materialConfig.clear();
            for (const auto& name : configuration.materials)
                configuration.materialConfig.insert_or_assign(name, MaterialConfig(name));
            configuration.materialConfig.at("Tiles").addVariant("Blue");
            configuration.materialConfig.at("Tiles").addVariant("Red");
            // The scene list is optional. Creating it here gives an empty list rather than none
            // when no files are passed, and the tests dereference it without asking.
            configuration.scenes.emplace();
            for (const auto& file : sceneFiles)
                configuration.scenes->emplace_back(file);
        });
        // Each picture is as wide as its key is long: 4 for Wood and Blue, 3 for car. The width
        // therefore tells whether a key got a picture and of what size. The car entry is stored
        // even if the fixture has no such scene.
        for (const std::string key : {"Wood", "Blue", "car"})
            storeThumbnail(key, static_cast<int>(key.size()));
        // The tests call undo right after an action, with no event loop running, so undo groups
        // must not depend on the end of an event.
        document->undoManager()->setGroupsByEvent(false);
        // Comes last because the list is built from the configuration as it stands now. Later
        // changes through modifyConfiguration do not rebuild it, which the removal tests rely on.
        document->initializeProjectScenes(defaultScene);
    }

    // A thumbnail consists of two parts that belong together: the PNG member in the package and
    // the configuration entry that leads from the key to that member. The key is a scene's label
    // or a variant's name.
    void storeThumbnail(const std::string& key, int width) {
        const std::string member = key + "_thumbnail.png";
        document->docWrapper()->addRegularFile(pngBytes(width), member);
        document->modifyConfiguration([&](Configuration& configuration) { configuration.setThumbnail(member, key); });
    }

    // Records only what this document posts from the moment of the call, so tests call it after
    // their setup and can then count from posted[0]. The handler holds the fixture's address, so
    // the fixture must stay where it is while observing.
    void observe(const char* name) {
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            name, document.get(), [this](const Notification& notification) { posted.push_back(notification); }));
    }

    // Built-in scenes share this one object, and the tests compare it by pointer. A scene made
    // with another PBRScene::make call counts as a different preview scene.
    PBRScenePtr defaultScene = PBRScene::make(Mode::liveView);
    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    std::vector<Notification> posted;
    // Declared last, so the tokens are destroyed before the recorded notifications and the
    // document.
    std::vector<platform::foundation::ObserverToken> tokens;
};

// Gives an empty list both when the notification carries no scenes value and when it carries an
// empty one, so this helper cannot tell the two apart.
std::vector<PBRProjectScenePtr> scenesOf(const Notification& notification) {
    const auto* scenes = notification.value<std::vector<PBRProjectScenePtr>>(PBRDocument::ProjectScenesKey);
    return scenes ? *scenes : std::vector<PBRProjectScenePtr>{};
}

} // namespace

TEST(DocumentProjectScenes, TheListHoldsBuiltInThenUserScenesWithTheirThumbnails) {
    // The empty file stands between the two real ones, so skipping its record must not end the
    // list or shift the order of the rest.
    ScenesFixture fixture({"/m/car.obj", "", "/m/boat.dae"});
    const auto& document = *fixture.document;
    EXPECT_EQ(labels(document.projectScenes()), (std::vector<std::string>{"Wood", "Stone", "Tiles", "car", "boat"}))
        << "a record without a scene file gives no scene";
    EXPECT_EQ(labels(document.buildInScenes()), (std::vector<std::string>{"Wood", "Stone", "Tiles"}));
    EXPECT_EQ(labels(document.userScenes()), (std::vector<std::string>{"car", "boat"}));
    for (const auto& scene : document.buildInScenes()) {
        EXPECT_EQ(scene->scene(), fixture.defaultScene);
        EXPECT_TRUE(scene->isLoaded());
    }
    // User scenes start as entries known only by their file: there is no preview scene behind them
    // until they are loaded.
    for (const auto& scene : document.userScenes()) {
        EXPECT_FALSE(scene->scene());
        EXPECT_FALSE(scene->isLoaded());
    }

    // Scenes under their labels, variants of the document's materials under their names.
    std::vector<std::string> keys;
    for (const auto& [key, entry] : document.thumbnails())
        keys.push_back(key);
    // Keys come in byte order, capitals before small letters, which puts boat and car after Wood.
    // The three materials, the two variants and the two user scenes make seven entries.
    EXPECT_EQ(keys, (std::vector<std::string>{"Blue", "Red", "Stone", "Tiles", "Wood", "boat", "car"}));
    // The map refers to the same object as the list, not to a copy, so a thumbnail set on one is
    // seen through the other.
    EXPECT_EQ(document.thumbnails().at("Wood"), document.projectScenes()[0]);
    ASSERT_TRUE(std::dynamic_pointer_cast<PBRMaterialVariant>(document.thumbnails().at("Blue")));
    // Returns 0 for an entry that has no picture. A key without an entry throws from at() instead,
    // so 0 proves that the entry exists.
    auto width = [&](const std::string& key) {
        const auto picture = document.thumbnails().at(key)->thumbnail();
        return picture ? picture->width() : 0;
    };
    EXPECT_EQ(width("Wood"), 4);
    EXPECT_EQ(width("Blue"), 4);
    EXPECT_EQ(width("car"), 3);
    EXPECT_EQ(width("Stone"), 0);
    EXPECT_EQ(width("Red"), 0);

    // A built-in scene has no file, and a null scene is accepted and gives the same empty answer.
    EXPECT_EQ(document.urlForScene(fixture.defaultScene), std::nullopt);
    EXPECT_EQ(document.urlForScene(nullptr), std::nullopt);
}

TEST(DocumentProjectScenes, ASelectionNamesItsSceneOrNone) {
    ScenesFixture fixture;
    const auto& document = *fixture.document;
    // With the default fixture the positions are Wood 0, Stone 1, Tiles 2, car 3 and boat 4. The
    // cases below refer to these.
    const auto& scenes = document.projectScenes();
    // A scene index takes precedence over a material index and counts user scenes only: scene 1
    // with material 0 gives position 3 + 1 = 4, boat. Scene 2 is out of range and gives none,
    // without falling back to material 0. Material 3 also gives none, although position 3 of the
    // whole list is car.
    struct Case {
        std::optional<Index> scene, material;
        PBRProjectScenePtr expected;
    } cases[] = {
        {std::nullopt, 0, scenes[0]},
        {std::nullopt, 2, scenes[2]},
        {std::nullopt, 3, nullptr},
        {std::nullopt, -1, nullptr},
        {std::nullopt, std::nullopt, nullptr},
        {0, std::nullopt, scenes[3]},
        {1, 0, scenes[4]},
        {2, 0, nullptr},
        {-1, 0, nullptr},
    };
    // In a failure message -9 marks an index that is not set, because -1 is itself one of the
    // tested values.
    for (const auto& c : cases)
        EXPECT_EQ(document.projectSceneFor(ConfigurationSelection(c.scene, c.material, std::nullopt)), c.expected)
            << c.scene.value_or(-9) << "/" << c.material.value_or(-9);

    // Here the list of scene records is missing altogether, not just too short, so even scene
    // index 0 must give none.
    fixture.document->modifyConfiguration([](Configuration& configuration) { configuration.scenes.reset(); });
    EXPECT_EQ(document.projectSceneFor(ConfigurationSelection(0, 0, std::nullopt)), nullptr);
}

TEST(DocumentProjectScenes, AddingSceneFilesWithUndoAndForcedLoads) {
    // The empty list is passed explicitly, since the default argument would bring in two user
    // scenes.
    ScenesFixture fixture(std::vector<std::string>{});
    auto& document = *fixture.document;
    fixture.observe(PBRDocument::AddedProjectScenesNotification);
    // The loader completes on the caller's demand: a.obj loads, b.obj fails.
    std::vector<std::pair<fs::path, PBRProjectScene::LoadCompletion>> loads;
    document.setSceneLoader([&](const fs::path& url, auto, auto, PBRProjectScene::LoadCompletion completion) {
        // Keeping the completions in request order lets the test finish them later by position: 0
        // is a.obj, 1 is b.obj.
        loads.emplace_back(url, std::move(completion));
    });

    // Adding nothing posts nothing, so observers are not woken for an empty change.
    document.addProjects(std::vector<fs::path>{}, false);
    EXPECT_TRUE(fixture.posted.empty());

    document.addProjects({fs::path("/m/a.obj"), fs::path("/m/b.obj")}, true);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(document.userScenes().size(), 0u) << "a forced load adds the scene once it is loaded";
    auto loaded = std::make_shared<PBRProjectScene>(fs::path("/m/a.obj"), PBRScene::make(Mode::liveView), "a", nullptr);
    loaded->setLoaded(true);
    // The second request is answered first, and with an error. This shows that the answers may
    // come in any order and that a failed file leaves neither a scene nor a record, while a.obj
    // still goes in.
    loads[1].second(nullptr, std::make_exception_ptr(ExporterError::fileError("/m/b.obj")));
    loads[0].second(loaded, nullptr);
    // The scene object handed to the completion is itself the one that enters the list.
    ASSERT_EQ(document.userScenes(), std::vector<PBRProjectScenePtr>{loaded});
    EXPECT_EQ(document.configuration().scenes->size(), 1u);
    EXPECT_EQ(document.configuration().scenes->at(0).sceneFile, "/m/a.obj");
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(scenesOf(fixture.posted[0]), std::vector<PBRProjectScenePtr>{loaded});

    // Without forced loading the scene goes in unloaded; undo takes it out again with its record.
    document.addProject(fs::path("/m/crate.obj"), false);
    const auto crate = document.userScenes().back();
    EXPECT_EQ(crate->label(), "crate");
    EXPECT_FALSE(crate->isLoaded());
    auto* undo = document.undoManager();
    // The action name is the plural one even when a single scene was added.
    EXPECT_EQ(undo->undoActionName(), "Add Project Scenes");
    // One undo takes back only the last addition: crate goes, while the scene a from the earlier
    // call stays.
    undo->undo();
    EXPECT_EQ(labels(document.userScenes()), std::vector<std::string>{"a"});
    EXPECT_EQ(document.configuration().scenes->size(), 1u);

    // A built-in scene for a material name that exists, on a preview scene of its own, changes no record but is
    // still added.
    const std::size_t materialCount = document.configuration().materials.size();
    // The preview scene of its own is what makes this a second Stone. The same label on the shared
    // scene would count as the scene already there.
    auto extra = std::make_shared<PBRProjectScene>(std::nullopt, PBRScene::make(Mode::liveView), "Stone", nullptr);
    document.addProject(extra, false);
    EXPECT_EQ(document.configuration().materials.size(), materialCount);
    // Three built-in scenes from the fixture and the extra one make four.
    EXPECT_EQ(document.buildInScenes().size(), 4u);
    // No material is called Slate yet, so this addition also appends the name to the
    // configuration's materials, unlike the one before.
    document.addProject(std::make_shared<PBRProjectScene>(std::nullopt, fixture.defaultScene, "Slate", nullptr), false);
    EXPECT_EQ(document.configuration().materials.back(), "Slate");

    // supressUndo registers nothing.
    undo->removeAllActions();
    document.setSupressUndo(true);
    document.addProject(fs::path("/m/quiet.obj"), false);
    EXPECT_FALSE(undo->canUndo());
}

TEST(DocumentProjectScenes, AddingASceneThatIsAProjectSceneAddsNoSecondOne) {
    // The user scene of a file that is one, and a built-in scene of a material on the shared preview scene.
    for (const bool builtIn : {false, true}) {
        ScenesFixture fixture({"/m/car.obj"});
        auto& document = *fixture.document;
        // Both notifications are watched, so that removing and adding the scene again would be
        // noticed as well as a plain second addition.
        fixture.observe(PBRDocument::AddedProjectScenesNotification);
        fixture.observe(PBRDocument::RemovedProjectScenesNotification);
        const auto scenesBefore = labels(document.projectScenes());
        // A copy, not a reference, so it keeps the state before the addition for the comparison at
        // the end.
        const Configuration stored = document.configuration();

        if (builtIn)
            document.addProject(std::make_shared<PBRProjectScene>(std::nullopt, fixture.defaultScene, "Stone", nullptr),
                                false);
        else
            document.addProject(fs::path("/m/car.obj"), false);
        EXPECT_EQ(labels(document.projectScenes()), scenesBefore) << builtIn;
        EXPECT_TRUE(fixture.posted.empty()) << builtIn;
        // Nothing to undo: the scene that was there before stays, with what is stored for it.
        EXPECT_FALSE(document.undoManager()->canUndo()) << builtIn;
        document.undoManager()->undo();
        EXPECT_EQ(labels(document.projectScenes()), scenesBefore) << builtIn;
        // Comparing the encoded text covers the whole configuration at once, including records
        // that the list of scenes does not show.
        EXPECT_EQ(document.configuration().encodedText(), stored.encodedText()) << builtIn;
    }
}

TEST(DocumentProjectScenes, UndoingABuiltInSceneOfAnExistingMaterialLeavesThatMaterialAlone) {
    // The same label on a preview scene of its own is a second scene of the material "Wood", not a new material.
    ScenesFixture fixture;
    auto& document = *fixture.document;
    // A copy of the list made before the addition. The later comparison is by pointer, so undo
    // must bring back the same objects in the same order.
    const auto scenesBefore = document.projectScenes();
    const Configuration stored = document.configuration();
    const auto added = std::make_shared<PBRProjectScene>(std::nullopt, PBRScene::make(Mode::liveView), "Wood", nullptr);
    document.addProject(added, false);
    ASSERT_EQ(document.projectScenes().size(), scenesBefore.size() + 1);
    // The new scene goes to the very end, after the user scenes, although it is a built-in one.
    EXPECT_EQ(document.projectScenes().back(), added);

    // Observing starts only after the addition, so the single notification counted below comes
    // from undo.
    fixture.observe(PBRDocument::RemovedProjectScenesNotification);
    ASSERT_TRUE(document.undoManager()->canUndo());
    document.undoManager()->undo();
    EXPECT_EQ(document.projectScenes(), scenesBefore);
    EXPECT_EQ(document.configuration().encodedText(), stored.encodedText());
    // The added scene has the same label, Wood, as the material whose thumbnail is stored. Undo
    // must not clear the stored data by label alone.
    EXPECT_TRUE(document.docWrapper()->fileWrapper("Wood_thumbnail.png"));
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(scenesOf(fixture.posted[0]), std::vector<PBRProjectScenePtr>{added});
}

TEST(DocumentProjectScenes, AUserSceneIsFoundByItsFileHoweverThePathIsSpelt) {
    ScenesFixture fixture;
    const auto car = fixture.document->projectSceneFor(fs::path("/m/car.obj"));
    ASSERT_TRUE(car);
    // None of these files exists, so the match has to come from the path itself: "." and "x/.."
    // drop out and leave /m/car.obj. A file with the same stem but another extension, such as
    // car.dae, is a different scene.
    EXPECT_EQ(fixture.document->projectSceneFor(fs::path("/m/./car.obj")), car);
    EXPECT_EQ(fixture.document->projectSceneFor(fs::path("/m/x/../car.obj")), car);
    EXPECT_FALSE(fixture.document->projectSceneFor(fs::path("/m/car.dae")));
}

TEST(DocumentProjectScenes, RemovingScenesProposesTheNextSelection) {
    // The proposed selection travels in the notification. Removing Tiles at material 2 proposes
    // material 1, removing Wood at 0 proposes none, and removing boat proposes scene 1, where bus
    // then stands. The configuration's own selection stays at material 0 while a user scene is
    // left; once none is left it takes the proposed value.
    struct Case {
        const char* what;
        std::vector<std::size_t> positions; // in projectScenes: Wood, Stone, Tiles, car, boat, bus
        std::vector<std::string> removed;
        ConfigurationSelection proposed;
        std::optional<ConfigurationSelection> stored; // the configuration's selection afterwards, when it changes
        // Only the last case overrides this, with 1, so that car is the one user scene.
        std::size_t userScenes = 3;
    } cases[] = {
        {"the first built-in scene", {0}, {"Wood"}, {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {"the third built-in scene", {2}, {"Tiles"}, {std::nullopt, 1, std::nullopt}, std::nullopt},
        {"one of three user scenes", {4}, {"boat"}, {1, std::nullopt, std::nullopt}, std::nullopt},
        {"every user scene",
         {3, 4, 5},
         {"car", "boat", "bus"},
         {0, std::nullopt, std::nullopt},
         ConfigurationSelection(0, std::nullopt, std::nullopt)},
        {"a built-in scene and the user scenes",
         {2, 3, 4, 5},
         {"Tiles", "car", "boat", "bus"},
         {0, 1, std::nullopt},
         ConfigurationSelection(0, 1, std::nullopt)},
        {"the only user scene",
         {3},
         {"car"},
         {std::nullopt, std::nullopt, std::nullopt},
         ConfigurationSelection(std::nullopt, std::nullopt, std::nullopt),
         1},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> files = {"/m/car.obj", "/m/boat.dae", "/m/bus.obj"};
        // Takes the first files of the list, so car stays at position 3 whatever the number of
        // user scenes.
        ScenesFixture fixture(std::vector<std::string>(files.begin(), files.begin() + c.userScenes));
        auto& document = *fixture.document;
        // A known starting selection, material 0, lets each case tell an untouched selection from
        // a changed one.
        document.modifyConfiguration([](Configuration& configuration) {
            configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);
        });
        fixture.observe(PBRDocument::RemovedProjectScenesNotification);
        std::vector<PBRProjectScenePtr> chosen;
        // All scenes are looked up before the removal, since positions shift once the first one is
        // gone.
        for (auto position : c.positions)
            chosen.push_back(document.projectScenes()[position]);

        document.removeProjects(chosen);
        ASSERT_EQ(fixture.posted.size(), 1u) << c.what;
        EXPECT_EQ(labels(scenesOf(fixture.posted[0])), c.removed) << c.what;
        // Points into the recorded notification and is null if it carries no selection, hence the
        // check before it is dereferenced.
        const auto* proposed = fixture.posted[0].value<ConfigurationSelection>(PBRDocument::SelectionKey);
        ASSERT_TRUE(proposed);
        EXPECT_EQ(*proposed, c.proposed) << c.what;
        EXPECT_EQ(document.configuration().selection,
                  c.stored.value_or(ConfigurationSelection(std::nullopt, 0, std::nullopt)))
            << c.what;
        for (const auto& scene : chosen)
            EXPECT_EQ(std::count(document.projectScenes().begin(), document.projectScenes().end(), scene), 0);
    }
}

TEST(DocumentProjectScenes, RemovingTakesTheStoredDataAlong) {
    ScenesFixture fixture;
    auto& document = *fixture.document;
    const auto wood = document.projectScenes()[0];
    const auto car = document.userScenes()[0];

    // One call removes a built-in and a user scene together. For each, the thumbnail entry in the
    // configuration, the entry in the document's map and the package member must all go, or a
    // leftover would refer to something that no longer exists.
    document.removeProjects(std::vector<PBRProjectScenePtr>{wood, car});
    const auto& configuration = document.configuration();
    EXPECT_EQ(configuration.materials, (std::vector<std::string>{"Stone", "Tiles"}));
    EXPECT_FALSE(findMaterial(configuration.materialConfig, "Wood"));
    EXPECT_EQ(configuration.scenes->size(), 1u);
    EXPECT_EQ(configuration.thumbnails->count("Wood") + configuration.thumbnails->count("car"), 0u);
    EXPECT_EQ(document.thumbnails().count("Wood") + document.thumbnails().count("car"), 0u);
    EXPECT_FALSE(document.docWrapper()->fileWrapper("Wood_thumbnail.png"));
    EXPECT_FALSE(document.docWrapper()->fileWrapper("car_thumbnail.png"));
    // Blue belongs to Tiles, which is not removed, so its thumbnail has to survive.
    EXPECT_TRUE(document.docWrapper()->fileWrapper("Blue_thumbnail.png"));

    // A user scene whose record is gone stays and is not announced.
    fixture.observe(PBRDocument::RemovedProjectScenesNotification);
    // Clearing the records does not touch the project list, so boat is still listed but has no
    // record to remove.
    document.modifyConfiguration([](Configuration& changed) { changed.scenes->clear(); });
    const auto boat = document.userScenes()[0];
    document.removeProject(boat);
    EXPECT_EQ(document.userScenes(), std::vector<PBRProjectScenePtr>{boat});
    // A notification is posted even though nothing was removed; its list of scenes is empty.
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_TRUE(scenesOf(fixture.posted[0]).empty());

    // By file: only user scenes of those files.
    document.modifyConfiguration([](Configuration& changed) { changed.addScene("/m/boat.dae"); });
    document.removeProjects(std::vector<fs::path>{"/m/boat.dae", "/m/none.obj"});
    EXPECT_TRUE(document.userScenes().empty());
}

TEST(DocumentProjectScenes, ASharedImageSurvivesAndAMappedOneGoesWithItsMapping) {
    ScenesFixture fixture;
    auto& document = *fixture.document;
    document.docWrapper()->addRegularFile(jpegBytes(4, 4), "shared.jpg");
    document.docWrapper()->addRegularFile(jpegBytes(4, 4), "ABC-1.jpg");
    // Wood and Stone name the same package member directly. Tiles names an outside path, and only
    // the mapping connects it with the member ABC-1.jpg.
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.setMaterialConfig(withPhoto("Wood", "shared.jpg"), "Wood");
        configuration.setMaterialConfig(withPhoto("Stone", "shared.jpg"), "Stone");
        configuration.setMaterialConfig(withPhoto("Tiles", "/photos/tiles.jpg"), "Tiles");
        configuration.addFileMapping("/photos/tiles.jpg", "ABC-1.jpg");
    });
    // Removes Wood and Tiles. Stone still needs shared.jpg, whereas nothing else uses the mapped
    // photo, so its member and its mapping go together.
    document.removeProjects(std::vector<PBRProjectScenePtr>{document.projectScenes()[0], document.projectScenes()[2]});
    EXPECT_TRUE(document.docWrapper()->fileWrapper("shared.jpg")) << "Stone still uses it";
    EXPECT_FALSE(document.docWrapper()->fileWrapper("ABC-1.jpg"));
    EXPECT_FALSE(document.configuration().fileMappingForPath("/photos/tiles.jpg"));
}

TEST(DocumentProjectScenes, AUserSceneLeavesALikeNamedMaterialOrVariantAlone) {
    // Wood is a material of the document, Blue a variant of its Tiles; both have a stored thumbnail.
    for (const std::string name : {"Wood", "Blue"}) {
        // A user scene's label is the stem of its file, so /m/Wood.obj is labelled Wood and shares
        // its thumbnail key with the material; /m/Blue.obj does the same with the variant.
        ScenesFixture fixture({"/m/" + name + ".obj"});
        auto& document = *fixture.document;
        document.docWrapper()->addRegularFile(jpegBytes(4, 4), "wood.jpg");
        document.modifyConfiguration([](Configuration& configuration) {
            configuration.setMaterialConfig(withPhoto("Wood", "wood.jpg"), "Wood");
        });

        document.removeProject(document.userScenes()[0]);
        EXPECT_TRUE(document.userScenes().empty()) << name;
        EXPECT_TRUE(document.docWrapper()->fileWrapper("wood.jpg")) << name << ": the material's photo stays";
        EXPECT_TRUE(document.docWrapper()->fileWrapper(name + "_thumbnail.png")) << name << ": and the thumbnail";
        // The configuration entry must stay along with the member, since either is useless without
        // the other.
        EXPECT_EQ(document.configuration().thumbnails->count(name), 1u) << name;
    }
}

TEST(DocumentProjectScenes, ABuiltInSceneIsRemovedFromTheDocumentsMaterialsWhateverSceneIsSelected) {
    ScenesFixture fixture({"/m/car.obj"});
    auto& document = *fixture.document;
    for (const std::string member : {"stone.jpg", "car-stone.jpg", "tiles.jpg"})
        document.docWrapper()->addRegularFile(jpegBytes(4, 4), member);
    // The selected scene has materials of the same names: Stone with a photo of its own, Tiles with the photo of the
    // document's Tiles.
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.materialConfig.insert_or_assign("Stone", withPhoto("Stone", "stone.jpg"));
        configuration.materialConfig.insert_or_assign("Tiles", withPhoto("Tiles", "tiles.jpg"));
        SceneConfig& car = configuration.scenes->at(0);
        car.materials = {"Stone", "Tiles"};
        car.materialConfig.insert_or_assign("Stone", withPhoto("Stone", "car-stone.jpg"));
        car.materialConfig.insert_or_assign("Tiles", withPhoto("Tiles", "tiles.jpg"));
        // Scene 0 is selected, so a removal that looked up materials through the selection would
        // reach car's Stone and Tiles instead of the document's.
        configuration.selection = ConfigurationSelection(0, 0, std::nullopt);
    });
    // Positions 1 and 2 are the document's Stone and Tiles, both of which have namesakes in the
    // selected scene.
    document.removeProjects(std::vector<PBRProjectScenePtr>{document.projectScenes()[1], document.projectScenes()[2]});
    const auto& configuration = document.configuration();
    EXPECT_EQ(configuration.materials, std::vector<std::string>{"Wood"});
    EXPECT_FALSE(findMaterial(configuration.materialConfig, "Stone"));
    EXPECT_FALSE(document.docWrapper()->fileWrapper("stone.jpg")) << "the document material's photo goes";
    EXPECT_EQ(configuration.scenes->at(0).materials, (std::vector<std::string>{"Stone", "Tiles"}))
        << "the scene keeps its own";
    EXPECT_TRUE(findMaterial(configuration.scenes->at(0).materialConfig, "Stone"));
    EXPECT_TRUE(document.docWrapper()->fileWrapper("car-stone.jpg")) << "and their photos";
    // The use of a photo has to be checked across the scenes' materials too: car's Tiles still
    // names tiles.jpg after the document's Tiles is gone.
    EXPECT_TRUE(document.docWrapper()->fileWrapper("tiles.jpg")) << "also one the document's Tiles used";
}
