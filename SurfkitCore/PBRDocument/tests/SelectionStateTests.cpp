// The document's selection state: classifying a target selection, storing one, the undoable selection of the
// outlines, clearing material and variant, and putting live materials back into their configured state.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::scene::Material;
using platform::scene::MaterialPtr;
using platform::scene::NodePtr;
using State = PBRDocument::SelectionState;

namespace {

// Names one map of a material in the stored records; the tests below use "metalness.contents" in
// the same way for another map.
constexpr const char* kRoughness = "roughness.contents";

// Returns -1 when the contents hold no double, so a cleared map shows up as a failed comparison
// and not as a null dereference.
double roughnessOf(const MaterialPtr& material) {
    const auto* number = material->roughness()->contents().get<double>();
    return number ? *number : -1;
}

// A document with the materials Wood and Tiles (Tiles with the variants Blue and Red) and the user scene "Car" with
// the materials Paint and Glass; Wood stores a roughness of 0.25. Its project scenes are built on a live-view scene.
struct SelectionFixture {
    // Whether materials are synced is not set here; tests that rely on stored values being written
    // switch it on themselves.
    SelectionFixture() {
        document->modifyConfiguration([](Configuration& configuration) {
            configuration.materials = {"Wood", "Tiles"};
            configuration.materialConfig.clear();
            configuration.materialConfig.insert_or_assign("Wood", MaterialConfig("Wood", "0.25", kRoughness));
            configuration.materialConfig.insert_or_assign("Tiles", MaterialConfig("Tiles"));
            configuration.materialConfig.at("Tiles").addVariant("Blue");
            configuration.materialConfig.at("Tiles").addVariant("Red");
            SceneConfig car("/m/car.obj");
            // Differs in case from the file name, so a test that expects "Car" knows the
            // configured name was used.
            car.name = "Car";
            car.materials = {"Paint", "Glass"};
            for (const auto& name : car.materials)
                car.materialConfig.insert_or_assign(name, MaterialConfig(name));
            configuration.scenes = std::vector<SceneConfig>{car};
        });
        // No event loop turns in these tests, so undo groups must not depend on the end of an
        // event.
        document->undoManager()->setGroupsByEvent(false);
        document->initializeProjectScenes(defaultScene);
        // Whole notifications are kept, not just names, because the tests read the selections,
        // node and project scene they carry.
        token = NotificationCenter::defaultCenter().addObserver(
            PBRDocument::MaterialVariantsChangedNotification, document.get(),
            [this](const Notification& notification) { posted.push_back(notification); });
    }

    // Writes the index triple straight into the configuration as a starting point, past the backup
    // check of setSelection and the undo registration of selectNode.
    void select(const ConfigurationSelection& selection) {
        document->modifyConfiguration([&](Configuration& configuration) { configuration.selection = selection; });
    }
    const ConfigurationSelection& selection() const { return document->configuration().selection; }

    PBRScenePtr defaultScene = PBRScene::make();
    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    std::vector<Notification> posted;
    platform::foundation::ObserverToken token;
};

} // namespace

// Scene, material and variant are compared in that order and the first difference decides,
// whatever the later indices say.
TEST(SelectionState, ATargetIsClassifiedByTheFirstIndexThatDiffers) {
    SelectionFixture fixture;
    struct Case {
        ConfigurationSelection current, target;
        State state;
    };
    // For example, from {{}, 0, {}} to {{}, 1, 1} both material and variant differ, and the
    // material wins. From {0, 0, {}} to {{}, 0, {}} the material index is equal, but it belongs to
    // another list, so the scene decides. Dropping the material altogether also counts as a change
    // of material.
    const std::vector<Case> cases{
        {{{}, 0, {}}, {{}, 0, {}}, State::idle},          {{{}, 0, {}}, {0, 0, {}}, State::toggleScene},
        {{0, 0, {}}, {{}, 0, {}}, State::toggleScene},    {{{}, 0, {}}, {{}, 1, {}}, State::toggleMaterial},
        {{{}, 0, {}}, {{}, 1, 1}, State::toggleMaterial}, {{{}, 0, {}}, {{}, {}, {}}, State::toggleMaterial},
        {{{}, 1, {}}, {{}, 1, 0}, State::toggleVariant},  {{{}, 1, 0}, {{}, 1, 1}, State::toggleVariant},
    };
    for (const Case& c : cases) {
        fixture.select(c.current);
        EXPECT_EQ(fixture.document->selectionState(c.target), c.state)
            << c.current.description() << " -> " << c.target.description();
    }
}

// The target, Tiles with Blue, exists in the configuration, so it is the lack of a usable backup
// that keeps the selection at Wood.
TEST(SelectionState, ASelectionWithoutALiveBackupIsIgnored) {
    SelectionFixture fixture;
    fixture.select({{}, 0, {}});
    fixture.document->setSelection(nullptr, {{}, 1, 0});
    EXPECT_EQ(fixture.selection(), ConfigurationSelection({}, 0, {}));

    // A backup whose material is gone counts as none.
    {
        // Local to this block, so the test holds no reference once it ends; what the cache still
        // has for it must not count as a live backup.
        auto gone = Material::make();
        gone->setName(std::string("Tiles"));
        MaterialCache::shared().configuration(gone, fixture.document->materialKey(std::nullopt), nullptr);
    }
    fixture.document->setSelection(nullptr, {{}, 1, 0});
    EXPECT_EQ(fixture.selection(), ConfigurationSelection({}, 0, {}));
}

// Two sources meet in one material: roughness 0.75 comes from the backup, since Tiles stores none,
// and metalness 0.5 from the record of the variant Red.
TEST(SelectionState, AnotherVariantMakesTheBackedUpMaterialCurrentAndResetsItsContents) {
    SelectionFixture fixture;
    auto& document = *fixture.document;
    document.modifyConfiguration([](Configuration& c) {
        c.syncMaterials = true;
        // A copy of Red, which is variant 1. It has to be put back with replaceVariant for the
        // change to reach the configuration.
        MaterialVariant red = c.materialConfig.at("Tiles").variants()[1];
        red.material.insert_or_assign("metalness.contents", "0.5");
        c.materialConfig.at("Tiles").replaceVariant(1, red);
    });
    // Set before the backup is made, because materialKey follows the selection in force.
    fixture.select({{}, 1, {}});
    const NodePtr node = meshNode("Box");
    const MaterialPtr tiles = node->geometry()->firstMaterial();
    tiles->setName(std::string("Tiles"));
    // Set before the call that makes the backup, so 0.75 is the value kept; the 0.5 written after
    // it is the edit that has to disappear.
    tiles->roughness()->setContents(0.75);
    MaterialCache::shared().configuration(tiles, document.materialKey(std::nullopt), &document);
    tiles->roughness()->setContents(0.5);

    document.setSelection(node, {{}, 1, 1});
    EXPECT_EQ(fixture.selection(), ConfigurationSelection({}, 1, 1));
    EXPECT_EQ(document.configuration().currentVariantName(), "Red");
    EXPECT_EQ(roughnessOf(tiles), 0.75) << "restored from its backup";
    EXPECT_EQ(*tiles->metalness()->contents().get<double>(), 0.5) << "the variant's stored value written back";
}

// Walks through one history: a repeated selection, a real one, its undo and redo, then a selection
// with undo suppressed and one that no scene shows.
TEST(SelectionState, SelectingANodeRegistersItsUndoAndAnnouncesBothSelections) {
    SelectionFixture fixture;
    auto& document = *fixture.document;
    auto* undo = document.undoManager();
    // Scene materials have backups of their own, under their scene and material index.
    fixture.select({0, 0, {}});
    // Holds the materials for the whole test. A backup whose material is gone counts as none, and
    // the selections below would then be ignored.
    std::vector<MaterialPtr> live;
    for (const std::string name : {"Paint", "Glass"}) {
        live.push_back(Material::make());
        live.back()->setName(name);
        // The selection moves along with each material, so Paint is backed up under index 0 and
        // Glass under index 1.
        fixture.select({0, static_cast<Index>(live.size() - 1), {}});
        MaterialCache::shared().configuration(live.back(), document.materialKey(std::nullopt), &document);
    }
    // Back to Paint, so that the first selectNode below repeats the current selection and must
    // leave neither an undo entry nor a notification.
    fixture.select({0, 0, {}});
    const NodePtr node = meshNode("Box");

    document.selectNode(node, {0, 0, {}});
    EXPECT_FALSE(undo->canUndo()) << "the current selection again";
    EXPECT_TRUE(fixture.posted.empty());

    document.selectNode(node, {0, 1, {}});
    EXPECT_EQ(fixture.selection(), ConfigurationSelection(0, 1, {}));
    EXPECT_EQ(document.currentMaterial(), "Glass");
    EXPECT_EQ(undo->undoActionName(), PBRDocument::SelectMaterialActionName);
    ASSERT_EQ(fixture.posted.size(), 1u);
    // A reference into posted, good until the next notification is appended; the checks after the
    // undo therefore index the vector again.
    const Notification& selected = fixture.posted[0];
    EXPECT_EQ(*selected.value<ConfigurationSelection>(PBRDocument::SelectionKey), ConfigurationSelection(0, 1, {}));
    EXPECT_EQ(*selected.value<ConfigurationSelection>(PBRDocument::OldSelectionKey), ConfigurationSelection(0, 0, {}));
    EXPECT_EQ(*selected.value<NodePtr>(PBRDocument::NodeKey), node);
    EXPECT_EQ(*selected.value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey), document.userScenes().front());

    // The undo goes through the same announcement as the selection, with the roles swapped: {0, 0,
    // {}} is now the new selection and {0, 1, {}} the old one.
    undo->undo();
    EXPECT_EQ(fixture.selection(), ConfigurationSelection(0, 0, {}));
    EXPECT_EQ(document.currentMaterial(), "Paint");
    ASSERT_EQ(fixture.posted.size(), 2u);
    EXPECT_EQ(*fixture.posted[1].value<ConfigurationSelection>(PBRDocument::SelectionKey),
              ConfigurationSelection(0, 0, {}));
    EXPECT_EQ(*fixture.posted[1].value<ConfigurationSelection>(PBRDocument::OldSelectionKey),
              ConfigurationSelection(0, 1, {}));
    undo->redo();
    EXPECT_EQ(fixture.selection(), ConfigurationSelection(0, 1, {}));

    // Without a node the key is left out; with undo suppressed nothing is registered.
    undo->removeAllActions();
    document.setSupressUndo(true);
    document.selectNode(nullptr, {0, 0, {}});
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(fixture.posted.back().userInfo.count(PBRDocument::NodeKey), 0u);

    // A selection no project scene shows posts nothing.
    const auto count = fixture.posted.size();
    // There is one user scene, so index 7 matches no project scene. Comparing with the count taken
    // just before keeps the earlier notifications out of it.
    document.selectNode(nullptr, {7, 0, {}});
    EXPECT_EQ(fixture.posted.size(), count);
}

// The scene index 0 has to survive: material and variant go, while the scene on display stays the
// one selected.
TEST(SelectionState, ResettingTheSelectionWithoutAFilterSetClearsMaterialAndVariantOnly) {
    SelectionFixture fixture;
    fixture.select({0, 1, 1});
    fixture.document->resetSelection();
    EXPECT_EQ(fixture.selection(), ConfigurationSelection(0, {}, {}));
}

// Covers both lookups with indices inside and outside their lists; an index that fits nothing
// gives an empty name or a null scene.
TEST(SelectionState, NamesAndProjectScenesOfASelection) {
    SelectionFixture fixture;
    auto& document = *fixture.document;
    const auto names = document.namesForSelection({{}, 1, 0});
    EXPECT_EQ(names.projectName, "Tiles") << "a material scene is named after its material";
    EXPECT_EQ(names.materialName, "Tiles");
    EXPECT_EQ(names.variantName, "Blue");
    // Tiles has two variants, so index 5 names none.
    EXPECT_EQ(document.namesForSelection({{}, 1, 5}).variantName, std::nullopt);
    EXPECT_EQ(document.namesForSelection({{}, 9, {}}).projectName, std::nullopt);
    // With a scene index the project is named after the scene, even when no material is selected.
    EXPECT_EQ(document.namesForSelection({0, {}, {}}).projectName, "Car");
    EXPECT_EQ(document.namesForSelection({{}, {}, {}}).projectName, std::nullopt);
    // A scene the list lacks names nothing, not the document's own material at that index.
    const auto lacking = document.namesForSelection({3, 1, 0});
    EXPECT_EQ(lacking.projectName, std::nullopt);
    EXPECT_EQ(lacking.materialName, std::nullopt);
    EXPECT_EQ(lacking.variantName, std::nullopt);

    EXPECT_EQ(document.projectSceneFor(std::nullopt, 1)->label(), "Tiles");
    // Given a scene index, the result is the user scene and not the material scene at index 0.
    EXPECT_EQ(document.projectSceneFor(0, 0), document.userScenes().front());
    EXPECT_FALSE(document.projectSceneFor(1, 0)) << "a scene index equal to the number of scenes";
    EXPECT_FALSE(document.projectSceneFor(-1, 0));
    // There are two materials, so 2 is the first index past the end.
    EXPECT_FALSE(document.projectSceneFor(std::nullopt, 2));
}

// --- Live materials back in their configured state ------------------------------------------------------------------

TEST(SelectionState, ResettingContentsResyncsTheTreeAndRestoresAMaterialOutsideIt) {
    SelectionFixture fixture;
    auto& document = *fixture.document;
    // Wood becomes the selected material, the one whose record holds the roughness 0.25 expected
    // below.
    document.modifyConfiguration([](Configuration& c) {
        c.syncMaterials = true;
        c.selection = ConfigurationSelection({}, 0, {});
    });
    const NodePtr box = meshNode("Box");
    box->geometry()->firstMaterial()->setName(std::string("Wood"));
    // The node joins the scene before the tree is made from its root, so that the tree can find it
    // when the contents are reset.
    fixture.defaultScene->rootNode()->addChildNode(box);
    const auto projectScene = document.buildInScenes().front();
    projectScene->setMaterialTree(std::make_shared<MaterialTree>(fixture.defaultScene->rootNode()));
    document.setSelectedProjectScene(projectScene);

    const MaterialPtr inTree = box->geometry()->firstMaterial();
    // Has the same name as the material in the tree but hangs on no node, so the tree cannot reach
    // it.
    auto outside = Material::make();
    outside->setName(std::string("Wood"));
    // One call has to handle both: the box's material through the tree, and the material passed in
    // by itself.
    document.resetContents(outside, box);
    EXPECT_EQ(roughnessOf(inTree), 0.25);
    EXPECT_EQ(roughnessOf(outside), 0.25);

    // A node the tree does not know: only the material.
    inTree->roughness()->setContents(0.5);
    // Both start from 0.5 again, so the next call shows which of them it touches.
    outside->roughness()->setContents(0.5);
    // A new node that was never added to the scene. The tree is skipped, which leaves the box's
    // material at 0.5, while the material passed in still returns to 0.25.
    document.resetContents(outside, meshNode("Other"));
    EXPECT_EQ(roughnessOf(inTree), 0.5);
    EXPECT_EQ(roughnessOf(outside), 0.25);

    // A selected scene that is not there has no stored values to write.
    document.modifyConfiguration([](Configuration& c) { c.selection = ConfigurationSelection(5, 0, {}); });
    outside->roughness()->setContents(0.5);
    // Called directly with a selection of scene 5 out of one. The document's own list has a record
    // for Wood, but it must not be used in place of the missing scene's.
    syncMaterialConfig(outside, &document, document.configuration());
    EXPECT_EQ(roughnessOf(outside), 0.5);
    // Restores a valid selection, so that in the next check the disabled syncing is the one reason
    // left for nothing to be written.
    document.modifyConfiguration([](Configuration& c) { c.selection = ConfigurationSelection({}, 0, {}); });

    // Without syncing nothing is written.
    document.modifyConfiguration([](Configuration& c) { c.syncMaterials = false; });
    outside->roughness()->setContents(0.5);
    document.resetContents(outside, box);
    EXPECT_EQ(roughnessOf(outside), 0.5);
}

// The material being reset is another one of the scene on display: the node's own materials are synced only, and
// the other one is put back from its backup and synced as well.
TEST(SelectionState, ResettingContentsForAnotherMaterialOfTheSceneOnDisplay) {
    // The material and the node passed to resetContents do not belong together here, which
    // separates what is done for the node from what is done for the material.
    SelectionFixture fixture;
    auto& document = *fixture.document;
    // Tiles gets a stored roughness of 0.75 next to Wood's 0.25, so each material shows whose
    // record it was synced from.
    document.modifyConfiguration([](Configuration& c) {
        c.syncMaterials = true;
        c.selection = ConfigurationSelection({}, 0, {});
        c.materialConfig.at("Tiles").setValue("0.75", kRoughness);
    });
    const NodePtr box = meshNode("Box");
    const NodePtr floor = meshNode("Floor");
    const MaterialPtr wood = box->geometry()->firstMaterial();
    const MaterialPtr tiles = floor->geometry()->firstMaterial();
    wood->setName(std::string("Wood"));
    tiles->setName(std::string("Tiles"));
    fixture.defaultScene->rootNode()->addChildNode(box);
    fixture.defaultScene->rootNode()->addChildNode(floor);
    const auto projectScene = document.buildInScenes().front();
    projectScene->setMaterialTree(std::make_shared<MaterialTree>(fixture.defaultScene->rootNode()));
    document.setSelectedProjectScene(projectScene);
    // Both were on display with a metalness of their own, which a filter that is switched off gives back.
    for (const MaterialPtr& material : {wood, tiles}) {
        // The backup keeps a metalness of 0.8 and the live value then drops to 0.2. Neither record
        // stores a metalness, so 0.8 can return only from the backup, and roughness tells about
        // syncing.
        material->metalness()->setContents(0.8);
        // Each material gets a key of its own, so neither backup can take the other's place.
        MaterialCache::shared().configuration(material, material->name().value_or("") + "-backup", nullptr);
        material->metalness()->setContents(0.2);
        material->roughness()->setContents(0.5);
    }
    const auto filterSet = std::make_shared<FilterSet>(fixture.document, fixture.document, wood);
    document.setFilterSet(filterSet);
    // Stores a default setting for every filter under both materials. The return of metalness to
    // 0.8 depends on such a setting counting as switched off.
    document.modifyConfiguration([&](Configuration& configuration) {
        for (const std::string name : {"Wood", "Tiles"})
            for (const auto& filter : *filterSet->filters())
                configuration.setFilterSetting(FilterSetting(), filter->identifier(), name, std::nullopt);
    });

    // For the box, Wood goes from 0.5 to 0.25 in roughness and keeps its metalness of 0.2. Tiles
    // is restored and then synced: metalness 0.2 becomes 0.8 and roughness 0.5 becomes 0.75.
    document.resetContents(tiles, box);
    EXPECT_EQ(roughnessOf(wood), 0.25) << "the node's material is synced";
    EXPECT_EQ(*wood->metalness()->contents().get<double>(), 0.2) << "and not put back";
    EXPECT_EQ(roughnessOf(tiles), 0.75) << "the other material is synced";
    EXPECT_EQ(*tiles->metalness()->contents().get<double>(), 0.8) << "after it was put back";
}

TEST(SelectionState, RestoringFilterContentsLeavesTheMapsOfFiltersInUse) {
    SelectionFixture fixture;
    auto& document = *fixture.document;
    fixture.select({{}, 0, {}});
    auto wood = Material::make();
    wood->setName(std::string("Wood"));
    // Backed up as 0.9 and 0.8, then overwritten with 0.1 and 0.2. Four different numbers show for
    // each map whether it was put back.
    wood->roughness()->setContents(0.9);
    wood->metalness()->setContents(0.8);
    MaterialCache::shared().configuration(wood, document.materialKey(std::nullopt), nullptr);
    wood->roughness()->setContents(0.1);
    wood->metalness()->setContents(0.2);

    FilterSet filterSet(fixture.document, fixture.document, wood);
    // The list can be missing and is dereferenced below, so the test has to stop here if it is.
    ASSERT_TRUE(filterSet.filters());
    document.modifyConfiguration([&](Configuration& configuration) {
        for (const auto& filter : *filterSet.filters()) {
            FilterSetting setting;
            // True for the roughness filter and false for the others, so roughness is the one map
            // the restore has to leave alone.
            setting.useFilter = filter->identifier() == FilterName::roughness;
            configuration.setFilterSetting(setting, filter->identifier(), "Wood", std::nullopt);
        }
    });
    // Roughness keeps its live 0.1 because its filter is in use, while metalness goes from 0.2
    // back to the backed-up 0.8.
    restoreFilterPropertyContents(*filterSet.filters(), filterSet, wood);
    EXPECT_EQ(roughnessOf(wood), 0.1) << "its filter is in use";
    EXPECT_EQ(*wood->metalness()->contents().get<double>(), 0.8);
}
