// Keeping the live materials of the selected project scene in step with edited properties, configuring a scene's
// material tree again, and renaming user scenes with undo.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
namespace scn = platform::scene;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

const scn::Value untouched("untouched");

// The materials Stone (its roughness intensity stored as 0.25) and Brick, the user scenes car and boat, and a tree
// of two visible nodes with their own copies of Stone, a hidden one with a third copy, and one with Brick. The tree
// belongs to the selected project scene, the car; material sync is on.
struct SyncFixture {
    SyncFixture() {
        Configuration configuration;
        configuration.materials = {"Stone", "Brick"};
        configuration.materialConfig.clear();
        configuration.materialConfig.insert_or_assign("Stone", MaterialConfig("Stone", "0.25", "roughness.intensity"));
        configuration.materialConfig.insert_or_assign("Brick", MaterialConfig("Brick"));
        configuration.scenes = std::vector<SceneConfig>{SceneConfig("/m/car.obj"), SceneConfig("/m/boat.dae")};
        configuration.syncMaterials = true;
        document->setConfiguration(configuration);
        document->undoManager()->setGroupsByEvent(false);
        document->initializeProjectScenes(PBRScene::make(Mode::liveView));

        auto root = namedNode("root");
        for (const auto& [name, material] : std::vector<std::pair<std::string, scn::MaterialPtr>>{
                 {"a", stoneA}, {"b", stoneB}, {"hidden", stoneHidden}, {"c", brick}}) {
            auto node = scn::Node::make(triangle(std::nullopt), name);
            node->geometry()->setMaterials({material});
            node->setHidden(name == "hidden");
            root->addChildNode(node);
        }
        for (const auto& material : {stoneA, stoneB, stoneHidden})
            material->setName("Stone");
        brick->setName("Brick");
        for (const auto& material : all())
            material->roughness()->setContents(untouched);
        tree = std::make_shared<MaterialTree>(root);
        car()->setMaterialTree(tree);
        document->setSelectedProjectScene(car());
    }

    PBRProjectScenePtr car() const { return document->userScenes()[0]; }
    std::vector<scn::MaterialPtr> all() const { return {stoneA, stoneB, stoneHidden, brick}; }
    std::vector<scn::Value> roughness() const {
        std::vector<scn::Value> contents;
        for (const auto& material : all())
            contents.push_back(material->roughness()->contents());
        return contents;
    }
    void setSync(bool on) {
        document->modifyConfiguration([on](Configuration& configuration) { configuration.syncMaterials = on; });
    }

    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    scn::MaterialPtr stoneA = scn::Material::make(), stoneB = scn::Material::make(),
                     stoneHidden = scn::Material::make(), brick = scn::Material::make();
    std::shared_ptr<MaterialTree> tree;
};

} // namespace

TEST(PropertySync, AValueReachesTheLikeNamedMaterialsOnlyWithSync) {
    SyncFixture fixture;
    auto& document = *fixture.document;
    const Configuration stored = document.configuration();
    const std::vector<scn::Value> before = fixture.roughness();

    fixture.setSync(false);
    document.syncValue("0.5", "roughness.contents", fixture.stoneA);
    EXPECT_EQ(fixture.roughness(), before) << "no sync, though a scene is selected";

    fixture.setSync(true);
    fixture.car()->setMaterialTree(nullptr);
    document.syncValue("0.5", "roughness.contents", fixture.stoneA);
    EXPECT_EQ(fixture.roughness(), before) << "no tree";
    fixture.car()->setMaterialTree(fixture.tree);

    document.syncValue("0.5", "roughness.contents", fixture.stoneA);
    const scn::Value half(0.5);
    EXPECT_EQ(fixture.roughness(), (std::vector<scn::Value>{half, half, half, untouched}));
    EXPECT_EQ(document.configuration().encodedText(), stored.encodedText()) << "nothing is stored";

    document.setSelectedProjectScene(nullptr);
    document.syncValue("0.7", "roughness.contents", fixture.brick);
    EXPECT_EQ(fixture.brick->roughness()->contents(), untouched) << "no selected scene";
}

TEST(PropertySync, ContentsTextBecomesTheURLOfTheFileItStandsFor) {
    SyncFixture fixture;
    auto& document = *fixture.document;
    const scn::Value url(scn::URL::fileURL(document.imageURL("maps/rough.png")));
    document.syncContents(scn::Value("maps/rough.png"), "roughness.contents", fixture.stoneB);
    EXPECT_EQ(fixture.roughness(), (std::vector<scn::Value>{url, url, url, untouched}));

    document.syncContents(scn::Value(0.25), "roughness.contents", fixture.brick);
    EXPECT_EQ(fixture.brick->roughness()->contents(), scn::Value(0.25)) << "other contents pass as they are";
    document.syncContents(scn::Value(), "roughness.contents", fixture.stoneA);
    EXPECT_TRUE(fixture.stoneB->roughness()->contents().isNone()) << "none clears them";

    fixture.setSync(false);
    document.syncContents(scn::Value("other.png"), "roughness.contents", fixture.brick);
    EXPECT_EQ(fixture.brick->roughness()->contents(), scn::Value(0.25));
}

TEST(PropertySync, RemovingAPropertyPutsBackOnlyTheIntensityLive) {
    for (const bool sync : {true, false}) {
        SyncFixture fixture;
        auto& document = *fixture.document;
        document.modifyConfiguration([](Configuration& configuration) {
            MaterialConfig& stone = configuration.materialConfig.at("Stone");
            stone.setValue("0.4", "displacement.intensity");
            stone.setValue("rough.png", "roughness.contents");
        });
        for (const auto& material : {fixture.stoneA, fixture.stoneB})
            material->displacement()->setIntensity(0.4);
        fixture.setSync(sync);

        document.removeMaterialConfig("displacement.intensity", {fixture.stoneA});
        document.removeMaterialConfig("roughness.contents", {fixture.stoneA});
        const MaterialDictionary& stored = document.configuration().materialConfig.at("Stone").material;
        EXPECT_FALSE(stored.count("displacement.intensity")) << sync;
        EXPECT_FALSE(stored.count("roughness.contents")) << sync;
        EXPECT_TRUE(stored.count("roughness.intensity")) << sync;
        EXPECT_EQ(fixture.stoneA->displacement()->intensity(), sync ? 1.0 : 0.4);
        EXPECT_EQ(fixture.stoneB->displacement()->intensity(), 0.4) << "only the materials given";
        EXPECT_EQ(fixture.stoneA->roughness()->contents(), untouched) << "contents stay live";
    }
}

// --- Configuring the tree again --------------------------------------------------------------------------------------

TEST(TreeConfiguration, UpdatingAScenesMaterialsIsForcedOrFollowsTheFilterSet) {
    SyncFixture fixture;
    auto& document = *fixture.document;
    // A filter set without filters: it writes no maps, so only what the document asks of it shows.
    auto filterSet = std::make_shared<FilterSet>(fixture.document, fixture.document, nullptr);
    filterSet->setFilters(FilterSet::Filters{});
    document.setFilterSet(filterSet);
    filterSet->setCurrentMaterial("Brick", std::nullopt);
    ASSERT_FALSE(filterSet->needsReset());
    document.modifyConfiguration(
        [](Configuration& configuration) { configuration.selection = ConfigurationSelection(0, 1, std::nullopt); });
    const auto selected = document.configuration().selection;

    // Not forced and the filter set is up to date: nothing happens.
    document.updateFilter(fixture.car(), false);
    EXPECT_EQ(document.configuration().selection, selected);
    EXPECT_EQ(fixture.stoneA->roughness()->intensity(), 1.0);

    // Forced on a scene without tree: the filter set is reset all the same, nothing else happens.
    document.updateFilter(document.userScenes()[1], true);
    EXPECT_TRUE(filterSet->needsReset());
    EXPECT_EQ(document.configuration().selection, selected);

    // Not forced, the filter set needing a reset: the tree is configured. The document's materials serve (no scene
    // records), the stored values reach every visible copy, and the last material configured stays current.
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.selection = ConfigurationSelection(std::nullopt, std::nullopt, std::nullopt);
    });
    document.updateFilter(fixture.car(), false);
    EXPECT_EQ(fixture.stoneA->roughness()->intensity(), 0.25);
    EXPECT_EQ(fixture.stoneB->roughness()->intensity(), 0.25);
    EXPECT_EQ(fixture.stoneHidden->roughness()->intensity(), 1.0) << "a hidden node's own copy is left alone";
    const std::string last = fixture.tree->childNodes().rbegin()->first;
    EXPECT_EQ(document.configuration().currentMaterialName(), last);
    EXPECT_EQ(filterSet->currentMaterialName(), last);
    EXPECT_FALSE(filterSet->needsReset());
    EXPECT_EQ(document.filterSet(), filterSet);
}

TEST(TreeConfiguration, WithoutAFilterSetTheDocumentKeepsNone) {
    SyncFixture fixture;
    auto& document = *fixture.document;
    ASSERT_FALSE(document.filterSet());
    document.updateFilter(fixture.car(), false);
    EXPECT_EQ(fixture.stoneA->roughness()->intensity(), 1.0) << "not forced, no filter set: nothing";

    document.updateFilter(fixture.car(), true);
    EXPECT_FALSE(document.filterSet()) << "a filter set served each material and was dropped";
    EXPECT_EQ(fixture.stoneA->roughness()->intensity(), 0.25);
    EXPECT_EQ(document.configuration().currentMaterialName(), fixture.tree->childNodes().rbegin()->first);
}

// --- Renaming scenes -------------------------------------------------------------------------------------------------

namespace {

struct Rename {
    PBRProjectScenePtr scene;
    std::string newValue, oldValue;
};

struct RenameFixture : SyncFixture {
    RenameFixture() {
        token = NotificationCenter::defaultCenter().addObserver(
            PBRDocument::SceneChangedNotification, document.get(), [this](const Notification& notification) {
                posted.push_back({*notification.value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey),
                                  *notification.value<std::string>(PBRDocument::NewValueKey),
                                  *notification.value<std::string>(PBRDocument::OldValueKey)});
            });
    }
    std::optional<std::string> storedName(std::size_t index) const {
        return document->configuration().scenes->at(index).name;
    }

    std::vector<Rename> posted;
    platform::foundation::ObserverToken token;
};

} // namespace

TEST(SceneRenaming, AUserSceneWithUndoAndRedo) {
    RenameFixture fixture;
    auto& document = *fixture.document;
    auto* undo = document.undoManager();
    const auto car = fixture.car();
    EXPECT_TRUE(document.canRenameProjectScene(car, std::nullopt));

    document.renameProjectScene(car, "Red Car");
    EXPECT_EQ(car->label(), "Red Car");
    EXPECT_EQ(fixture.storedName(0), "Red Car");
    EXPECT_FALSE(fixture.storedName(1));
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(fixture.posted[0].scene, car);
    EXPECT_EQ(fixture.posted[0].newValue, "Red Car");
    EXPECT_EQ(fixture.posted[0].oldValue, "car");
    EXPECT_EQ(undo->undoActionName(), "Rename Scene");

    // Its own label again: nothing, not even an undo action.
    document.renameProjectScene(car, "Red Car");
    EXPECT_EQ(fixture.posted.size(), 1u);
    undo->undo();
    EXPECT_EQ(car->label(), "car");
    EXPECT_EQ(fixture.storedName(0), "car") << "undo stores the old label as a name";
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    EXPECT_EQ(car->label(), "Red Car");
    EXPECT_EQ(fixture.posted.size(), 3u);
}

TEST(SceneRenaming, NoNameLabelsTheSceneWithItsFile) {
    RenameFixture fixture;
    auto& document = *fixture.document;
    const auto car = fixture.car();
    document.renameProjectScene(car, "Red Car");
    fixture.posted.clear();

    document.renameProjectScene(car, std::nullopt);
    EXPECT_EQ(car->label(), "car");
    EXPECT_FALSE(fixture.storedName(0));
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(fixture.posted[0].newValue, "car");
    EXPECT_EQ(fixture.posted[0].oldValue, "Red Car");

    // No name always proceeds, even when the label is the file's name already.
    document.renameProjectScene(car, std::nullopt);
    EXPECT_EQ(fixture.posted.size(), 2u);

    // Its undo finds the label it would give in place and changes nothing, as there was no name before it either.
    document.undoManager()->undo();
    EXPECT_FALSE(fixture.storedName(0));
    document.undoManager()->undo();
    EXPECT_EQ(car->label(), "Red Car");
    EXPECT_EQ(fixture.storedName(0), "Red Car");
}

TEST(SceneRenaming, ABuiltInSceneOrOneWithoutRecordIsLeftAlone) {
    RenameFixture fixture;
    auto& document = *fixture.document;
    const auto stone = document.buildInScenes()[0];
    document.renameProjectScene(stone, "Granite");
    EXPECT_EQ(stone->label(), "Stone");

    const auto loose = std::make_shared<PBRProjectScene>(fs::path("/m/elsewhere.obj"), nullptr, "elsewhere", nullptr);
    document.renameProjectScene(loose, "Moved");
    EXPECT_EQ(loose->label(), "elsewhere");

    document.modifyConfiguration([](Configuration& configuration) { configuration.scenes.reset(); });
    document.renameProjectScene(fixture.car(), "Red Car");
    EXPECT_EQ(fixture.car()->label(), "car");
    EXPECT_TRUE(fixture.posted.empty());
    EXPECT_FALSE(document.undoManager()->canUndo());
}
