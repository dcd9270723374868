/*
 * Exercises how a configuration connects its stored material records to live scene materials,
 * which it matches by name. The selection decides the scope: without a scene index, calls work on
 * the document's records, and with one they work on the records of that scene. The fixture files a
 * "Wood" in both places so that a change to the wrong one shows. The tests read stored values,
 * turn them into what is displayed, write and remove them, and rename materials; a last test goes
 * the other way and turns live contents into stored text.
 */
#include "SurfkitCore/PBRConfiguration/MaterialStoredValues.h"

#include <gtest/gtest.h>

#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/tests/MaterialBridgeTestSupport.h"

namespace surfkit {
namespace {

using platform::scene::Color;
using platform::scene::LightingModel;
using platform::scene::Material;
using platform::scene::MaterialPtr;
using platform::scene::Value;

// Passing nullopt makes a material without a name, which cannot be matched to any record.
MaterialPtr liveMaterialNamed(const std::optional<std::string>& name) {
    MaterialPtr material = Material::make();
    material->setName(name);
    return material;
}

// A synced document with "Wood" (stored roughness, diffuse path, a variant "Oak") and "Stone"; and a scene
// "/scenes/room/room.dae" holding its own "Wood".
class StoredValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        MaterialConfig wood("Wood");
        wood.setValue("0.5", "roughness.contents");
        wood.setValue("maps/wood.png", "diffuse.contents");
        wood.addVariant(MaterialVariant("Oak"));
        MaterialConfig stone("Stone");
        stone.setValue("maps/stone.png", "normal.contents");
        // Starts from an empty set of records so that Wood and Stone are the only ones; the image
        // list and the name checks depend on that.
        configuration.materialConfig.clear();
        // Wood comes first on purpose: defaultMaterialName falls back to the first name in this
        // list.
        configuration.materials = {"Wood", "Stone"};
        configuration.setMaterialConfig(wood, "Wood");
        configuration.setMaterialConfig(stone, "Stone");
        // Renaming is refused unless this is on, as RenameChecks and the unsynced copy further
        // down show.
        configuration.syncMaterials = true;

        SceneConfig scene("/scenes/room/room.dae");
        // The scene's Wood has no stored values, unlike the document's, so a value found in it can
        // only come from the test's own call.
        scene.materialConfig.insert_or_assign("Wood", MaterialConfig("Wood"));
        scene.materials = {"Wood"};
        configuration.scenes = std::vector<SceneConfig>{scene};
    }

    // Both helpers use at(), which throws on an absent name; a missing record therefore fails the
    // test instead of being created by the lookup.
    const MaterialConfig& document(const std::string& name) const { return configuration.materialConfig.at(name); }
    const MaterialConfig& inScene(const std::string& name) const {
        return configuration.scenes->at(0).materialConfig.at(name);
    }

    Configuration configuration;
    MaterialPtr wood = liveMaterialNamed("Wood");
    testing::ScriptedImageProvider provider;
};

TEST_F(StoredValuesTest, WhatIsStoredForAProperty) {
    EXPECT_EQ(configuration.materialConfigForKey("roughness.contents", wood), "0.5");
    // The stored entry is "roughness.contents" and the exact key is required, so "roughness" finds
    // nothing. hasMaterialConfig below is given the property and looks under ".contents" by
    // itself.
    EXPECT_FALSE(configuration.materialConfigForKey("roughness", wood)) << "no contents lookup";
    EXPECT_FALSE(configuration.materialConfigForKey("roughness.contents", liveMaterialNamed(std::nullopt)));

    EXPECT_TRUE(configuration.hasMaterialConfig(MaterialKeys::diffuse, wood));
    EXPECT_FALSE(configuration.hasMaterialConfig(MaterialKeys::normal, wood));
    configuration.materialConfig.at("Wood").setValue("0.3", "metalness");
    EXPECT_TRUE(configuration.hasMaterialConfig(MaterialKeys::metalness, wood)) << "the bare key counts here";
    configuration.materialConfig.at("Wood").setValue("#FFFFFF", "emission");
    EXPECT_FALSE(configuration.hasMaterialConfig(MaterialKeys::emission, wood)) << "but only for the two numbers";

    EXPECT_EQ(configuration.materialType(wood, "diffuse.contents"), MaterialPropertyType::image);
    EXPECT_EQ(configuration.materialType(wood, "emission.contents"), MaterialPropertyType::color)
        << "nothing stored: the live contents decide";
}

TEST_F(StoredValuesTest, TheValueToShow) {
    wood->setLightingModelName(LightingModel::physicallyBased);
    // Under physically based lighting the stored text is read as a float and widened to double, so
    // 0.5 arrives as a number. With Blinn the same entry stays the text "0.5".
    EXPECT_EQ(configuration.contents(MaterialKeys::roughness, wood, &provider), Value(static_cast<double>(0.5f)));
    wood->setLightingModelName(LightingModel::blinn);
    EXPECT_EQ(configuration.contents(MaterialKeys::roughness, wood, &provider), Value("0.5"));

    // With a provider the stored relative path is resolved to a full path in the provider's
    // folder; without one it is shown as stored. Colour text is turned into a colour even when a
    // provider is given.
    EXPECT_EQ(configuration.contents(MaterialKeys::diffuse, wood, &provider),
              Value((provider.folder / "maps/wood.png").string()));
    EXPECT_EQ(configuration.contents(MaterialKeys::diffuse, wood, nullptr), Value("maps/wood.png"));
    configuration.materialConfig.at("Wood").setValue("#102030", "diffuse.contents");
    EXPECT_EQ(configuration.contents(MaterialKeys::diffuse, wood, &provider), Value(Color::fromHex("102030")));

    // Nothing stored: the live contents, with a colour in a physically based metalness read as 0.
    const MaterialPtr stone = liveMaterialNamed("Stone");
    stone->setLightingModelName(LightingModel::physicallyBased);
    stone->metalness()->setContents(Color::grey(0.5));
    EXPECT_EQ(configuration.contents(MaterialKeys::metalness, stone, nullptr), Value(0.0));
    stone->ambientOcclusion()->setContents("ao.png");
    EXPECT_EQ(configuration.contents(MaterialKeys::occlusion, stone, nullptr), Value("ao.png"));
    stone->emission()->setContents(Value());
    EXPECT_EQ(configuration.contents(MaterialKeys::emission, stone, nullptr), Value(Color::black()))
        << "empty contents show the default";
    // Not every property has a default to show: reflective stays empty, while emission with empty
    // contents became black.
    EXPECT_TRUE(configuration.contents(MaterialKeys::reflective, stone, nullptr).isNone());
}

TEST_F(StoredValuesTest, NamesAndImagesOfTheScope) {
    EXPECT_EQ(configuration.defaultMaterialName(wood), "Wood");
    EXPECT_EQ(configuration.defaultMaterialName(liveMaterialNamed(std::nullopt)), "Wood");
    // A null material or one without a name is accepted and yields the first listed name. When the
    // list is empty too, the fixed name "Material" is the last resort.
    EXPECT_EQ(configuration.defaultMaterialName(nullptr), "Wood");
    Configuration empty;
    empty.materials.clear();
    empty.materialConfig.clear();
    EXPECT_EQ(empty.defaultMaterialName(nullptr), "Material");

    EXPECT_EQ(configuration.materialConfigImageFiles(), (std::vector<std::string>{"maps/stone.png", "maps/wood.png"}));
    // There is only one scene, so index 3 matches none. The answer is an empty list and not the
    // images of the document.
    configuration.selection.sceneIndex = 3;
    EXPECT_TRUE(configuration.materialConfigImageFiles().empty());
}

TEST_F(StoredValuesTest, AddingSettingAndRemovingValuesForSelectedMaterials) {
    const MaterialPtr brick = liveMaterialNamed("Brick");
    // Wood already has a record and gets its diffuse path replaced. Brick has none, so one is made
    // that holds just this value and its type marker.
    configuration.addMaterialConfig("#FF0000", "diffuse.contents", {wood, brick, liveMaterialNamed(std::nullopt)});
    EXPECT_EQ(document("Wood").material.at("diffuse.contents"), "#FF0000");
    EXPECT_EQ(document("Brick").material,
              (MaterialDictionary{{"diffuse.contents", "#FF0000"}, {"diffuse.contents.type", "stringValue"}}));

    // The property stands for the key "diffuse", and removal takes keys literally, so
    // "diffuse.contents" survives until it is named in full. A material without a record, such as
    // "Nobody", is passed over.
    configuration.removeMaterialConfig(MaterialKeys::diffuse, {brick});
    EXPECT_TRUE(document("Brick").material.contains("diffuse.contents")) << "the key names the bare entry only";
    configuration.removeMaterialConfig("diffuse.contents", {brick, liveMaterialNamed("Nobody")});
    EXPECT_FALSE(document("Brick").material.contains("diffuse.contents"));

    // In the selected scene: a new record there, an existing one changed there, the document left alone.
    configuration.selection.sceneIndex = 0;
    configuration.addMaterialConfig("0.25", "roughness", {wood, brick});
    EXPECT_EQ(inScene("Wood").material.at("roughness"), "0.25");
    EXPECT_EQ(inScene("Brick").material.at("roughness"), "0.25");
    EXPECT_FALSE(document("Wood").material.contains("roughness"));
    configuration.setValue(std::string("1"), "isDoubleSided", "Wood", configuration.selection);
    EXPECT_EQ(inScene("Wood").material.at("isDoubleSided"), "1");
    // The scope comes from the selection passed in, not from the configuration's own. The
    // configuration still has scene 0 selected, yet a default selection writes to the document's
    // Stone.
    configuration.setValue(std::string("1"), "isDoubleSided", "Stone", ConfigurationSelection());
    EXPECT_EQ(document("Stone").material.at("isDoubleSided"), "1");
}

TEST_F(StoredValuesTest, ASceneIndexOutsideTheListNeverReadsPastIt) {
    // One scene exists, so index 7 is past the end. Setting, removing, looking up and renaming
    // then do nothing, and do not fall back to the document.
    configuration.selection.sceneIndex = 7;
    const Configuration before = configuration;
    configuration.setValue(std::string("1"), "isDoubleSided", "Wood", configuration.selection);
    configuration.removeMaterialConfig("roughness.contents", {wood});
    EXPECT_EQ(configuration.scenes->at(0).materialConfig.size(), before.scenes->at(0).materialConfig.size());
    EXPECT_FALSE(configuration.canRename(wood, "Wood", "Elm"));
    configuration.setName("Elm", wood);
    EXPECT_EQ(wood->name(), "Wood");
    // The document's Wood does hold 0.5 for this key; finding nothing shows that a bad scene index
    // hides the document's records.
    EXPECT_FALSE(configuration.materialConfigForKey("roughness.contents", wood));
    // A new record goes to the document itself.
    configuration.addMaterialConfig("0.5", "roughness", {liveMaterialNamed("Brick")});
    EXPECT_TRUE(configuration.materialConfig.contains("Brick"));
}

TEST_F(StoredValuesTest, RenameChecks) {
    // Keeping the current name is allowed even though a record of that name exists; the check for
    // taken names must not count the material itself.
    EXPECT_TRUE(configuration.canRename(wood, "Wood", "Wood"));
    EXPECT_TRUE(configuration.canRename(wood, "Wood", "Elm"));
    EXPECT_FALSE(configuration.canRename(wood, "Wood", "Stone"));
    EXPECT_FALSE(configuration.canRename(wood, "Wood", "Oak")) << "variant names are taken too";
    // Names only have to be free within the selected scope. Stone is taken in the document but
    // free in the scene, so the answer changes with the selection.
    configuration.selection.sceneIndex = 0;
    EXPECT_TRUE(configuration.canRename(wood, "Wood", "Stone")) << "the scene has no Stone";
    configuration.syncMaterials = false;
    EXPECT_FALSE(configuration.canRename(wood, "Wood", "Elm"));
}

TEST_F(StoredValuesTest, RenamingTheMaterialMovesRecordAndThumbnail) {
    // Thumbnails are filed by material name, so the rename has to move the entry as well, or the
    // picture would be lost under the old key.
    configuration.thumbnails = std::map<std::string, std::string>{{"Wood", "wood.png"}};
    configuration.setName("Elm", wood);
    EXPECT_EQ(wood->name(), "Elm");
    EXPECT_TRUE(configuration.materialConfig.contains("Elm"));
    EXPECT_FALSE(configuration.materialConfig.contains("Wood"));
    EXPECT_EQ(configuration.thumbnails, (std::map<std::string, std::string>{{"Elm", "wood.png"}}));

    // The copy has its own records but shares the live material. With syncing off the rename
    // leaves that material's name at "Elm".
    Configuration unsynced = configuration;
    unsynced.syncMaterials = false;
    unsynced.setName("Ash", wood);
    EXPECT_EQ(wood->name(), "Elm");
}

TEST_F(StoredValuesTest, RenamingWithAVariantSelectedRenamesTheVariant) {
    configuration.setVariantIndex(0);
    ASSERT_EQ(configuration.currentVariantName(), "Oak");
    // Variants and materials share one thumbnail map. Renaming the variant may move only the "Oak"
    // entry; the one for Wood must stay.
    configuration.thumbnails = std::map<std::string, std::string>{{"Oak", "oak.png"}, {"Wood", "wood.png"}};
    configuration.setName("Beech", wood);
    EXPECT_EQ(wood->name(), "Wood");
    EXPECT_EQ(document("Wood").variants().at(0).name, "Beech");
    EXPECT_EQ(configuration.thumbnails,
              (std::map<std::string, std::string>{{"Beech", "oak.png"}, {"Wood", "wood.png"}}));
}

TEST_F(StoredValuesTest, RenamingInASceneChangesOnlyTheScenesRecord) {
    configuration.selection.sceneIndex = 0;
    // The live material keeps its name although syncing is on, and the record stays under the key
    // "Wood", so lookups by the material's name still reach it.
    configuration.setName("Elm", wood);
    EXPECT_EQ(wood->name(), "Wood");
    EXPECT_EQ(inScene("Wood").name, "Elm") << "still filed under the old name";
    EXPECT_TRUE(configuration.materialConfig.contains("Wood"));
}

TEST(FilterNameMaterialContents, StoredFormsOfTheLiveMaps) {
    const std::filesystem::path sceneURL = "/scenes/wood/scene.dae";
    // Puts the contents into a new material at the key path of the map and reads them back as a
    // pair of stored text and key. The key path is optional and is dereferenced unchecked, so only
    // maps that have one may be passed.
    const auto contentsOf = [&](FilterName map, const Value& contents) {
        Material material;
        const auto key = filterNames::materialKeyPath(map);
        material.setValue(contents, materialKeys::materialPropertyKey(*key));
        return filterNames::materialContents(map, &material, sceneURL);
    };
    using Pair = std::pair<std::string, std::string>;
    // Black in the metallic map is stored as the number 0.0, but another grey stays a colour: 0.2
    // of 255 is 51, hex 33, hence "#333333".
    EXPECT_EQ(contentsOf(FilterName::metallic, Color::black()), Pair("0.0", "metalness.contents"));
    EXPECT_EQ(contentsOf(FilterName::metallic, Color::grey(0.2)), Pair("#333333", "metalness.contents"));
    // A relative path is joined to the folder of the scene file, /scenes/wood, not to the file
    // itself. Absolute paths are left alone whether they lie in that folder or not.
    EXPECT_EQ(contentsOf(FilterName::diffuse, Value("maps/d.png")),
              Pair("/scenes/wood/maps/d.png", "diffuse.contents"));
    EXPECT_EQ(contentsOf(FilterName::diffuse, Value("/scenes/wood/d.png")),
              Pair("/scenes/wood/d.png", "diffuse.contents"));
    EXPECT_EQ(contentsOf(FilterName::diffuse, Value("/elsewhere/d.png")), Pair("/elsewhere/d.png", "diffuse.contents"))
        << "an absolute path outside the scene's folder stays as it is";
    // A file URL is stored as a plain path with its space intact, under the longer key
    // "ambientOcclusion.contents".
    EXPECT_EQ(contentsOf(FilterName::occlusion, Value(platform::scene::URL::fileURL("/maps/ao 1.png"))),
              Pair("/maps/ao 1.png", "ambientOcclusion.contents"));
    EXPECT_EQ(contentsOf(FilterName::roughness, Value(0.25)), Pair("0.25", "roughness.contents"));
    // Empty contents, an image held in memory and a null material have no stored form, so the
    // result is empty and callers must check it before use.
    EXPECT_FALSE(contentsOf(FilterName::normal, Value()));
    EXPECT_FALSE(contentsOf(FilterName::normal, Value(testing::onePixel(1))));
    EXPECT_FALSE(filterNames::materialContents(FilterName::diffuse, nullptr, sceneURL));

    // Every map but "default", in order; a fresh material has contents for all nine.
    Material fresh;
    // The overload without a map name collects the pairs of all maps in a fixed order. Diffuse is
    // first and metalness is at index 3, so a change to that order shows up here.
    const auto all = filterNames::materialContents(&fresh, sceneURL);
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all.front(), Pair("#FFFFFF", "diffuse.contents"));
    EXPECT_EQ(all.at(3), Pair("0.0", "metalness.contents"));
}

} // namespace
} // namespace surfkit
