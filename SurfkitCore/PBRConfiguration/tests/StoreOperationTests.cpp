/*
 * Checks how a document stores and finds its materials, variants, scenes, filter recipes and view
 * settings. Most tests build a small configuration, set a selection, call a writer and read the
 * result from the stored records. The selection decides whether the document's own material store
 * or that of a scene is used, so readers and writers have to agree on it. Names and records are
 * kept separately, in a list and a dictionary, and many cases cover what happens when the two
 * differ. Stale indices are tried throughout, often with the encoded text compared before and
 * after.
 */
#include <gtest/gtest.h>

#include <utility>

#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"
#include "SurfkitCore/PBRConfiguration/tests/TestSupport.h"

using namespace surfkit;

namespace {
using Names = std::vector<std::string>;

// The names come back as a sorted set, so the comparisons do not depend on the dictionary's
// iteration order.
std::set<std::string> keys(const MaterialConfigDictionary& dictionary) {
    std::set<std::string> names;
    for (const auto& [name, record] : dictionary)
        names.insert(name);
    return names;
}

// List and dictionary agree at the start, so any difference after a call was made by that call.
MaterialStore storeAB() {
    MaterialStore store;
    store.materials = {"A", "B"};
    store.materialConfig = {{"A", MaterialConfig("A")}, {"B", MaterialConfig("B")}};
    return store;
}

// The variants are added in the order given, so a name's position in the argument is its variant
// index in the tests.
MaterialConfig withVariants(const std::string& name, const Names& variants) {
    MaterialConfig record(name);
    for (const auto& variant : variants)
        record.addVariant(MaterialVariant(variant));
    return record;
}

// A document with two materials and two scenes, each scene with its own materials.
Configuration twoScenes() {
    Configuration configuration = Configuration::withName("Doc");
    configuration.materialConfig = {{"A", withVariants("A", {"Red", "Blue"})}, {"B", MaterialConfig("B")}};
    configuration.materials = {"A", "B"};
    configuration.addScene("/scenes/Table.scn");
    configuration.addScene("/scenes/Chair.scn");
    // Both scenes get a material with the same name "S". A write that reaches the wrong scene
    // therefore cannot be hidden by a missing name.
    for (auto& scene : *configuration.scenes) {
        scene.materialConfig = {{"S", withVariants("S", {"One", "Two"})}};
        scene.materials = {"S"};
    }
    return configuration;
}

// Each call builds a new but equal recipe, so tests can compare a stored recipe with a fresh one
// by value.
FilterSetting usedRecipe() {
    return FilterSetting(true, false, 2, 0.5f, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}
} // namespace

// A record is stored under its name, and a null record removes that material. An old name that is
// listed gives its place to the new one: "A" becomes "C" at position 0, while the dictionary keeps
// the entry for "A". A name already listed is not added twice. The index is only a hint: index 1
// names "B", so removing "A" with it still removes "A", and index 9 is ignored.
TEST(MaterialStore, StoringWholeMaterials) {
    struct Case {
        const char* label;
        std::optional<MaterialConfig> record;
        std::string name;
        std::optional<std::string> oldName;
        std::optional<Index> materialIndex;
        Names materials;
        std::set<std::string> entries;
    };
    const Case cases[] = {
        {"remove at its index", std::nullopt, "B", std::nullopt, 1, {"A"}, {"A"}},
        {"rename in place keeps the old entry",
         MaterialConfig("C"),
         "C",
         std::string("A"),
         std::nullopt,
         {"C", "B"},
         {"A", "B", "C"}},
        {"append", MaterialConfig("C"), "C", std::nullopt, std::nullopt, {"A", "B", "C"}, {"A", "B", "C"}},
        {"unlisted old name, listed name",
         MaterialConfig("A"),
         "A",
         std::string("X"),
         std::nullopt,
         {"A", "B"},
         {"A", "B"}},
        {"index naming another material", std::nullopt, "A", std::nullopt, 1, {"B"}, {"B"}},
        {"index outside the list", MaterialConfig("C"), "C", std::nullopt, 9, {"A", "B", "C"}, {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialStore store = storeAB();
        // The last argument is the variant index; leaving it empty addresses the material itself.
        store.setMaterialConfig(c.record, c.name, c.oldName, c.materialIndex, std::nullopt);
        EXPECT_EQ(store.materials, c.materials);
        EXPECT_EQ(keys(store.materialConfig), c.entries);
    }
    MaterialStore twice = storeAB();
    // With "A" listed twice, removal takes the first listing and the record. The second listing
    // stays behind as a name without a record, which the last check below relies on.
    twice.materials = {"A", "B", "A"};
    twice.setMaterialConfig(std::nullopt, "A", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(twice.materials, (Names{"B", "A"}));
    twice.setMaterialConfig(MaterialConfig("Z"), "Z"); // the two-argument form leaves the list alone
    EXPECT_EQ(twice.materials, (Names{"B", "A"}));
    EXPECT_TRUE(twice.materialConfigAt(0));
    EXPECT_FALSE(twice.materialConfigAt(1)); // listed without a record
}

// With a variant index the record is stored as a variant of the material at the material index. An
// index inside the list replaces or removes that variant, one outside it appends, and without a
// valid material index nothing changes.
TEST(MaterialStore, StoringVariants) {
    auto make = [] {
        MaterialStore store;
        store.materials = {"M"};
        MaterialConfig record = withVariants("M", {"V1", "V2"});
        PBRConfigurationSetting setting;
        setting.setProperty(PBRProperty(true), PBRConfigurationSetting::SettingKey::lockForEditing);
        // The variant is copied out, changed and put back with replaceVariant. Changing the copy
        // alone would not alter the record.
        auto first = *record.variant(0);
        first.setting = setting;
        record.replaceVariant(0, first);
        store.materialConfig = {{"M", record}};
        return store;
    };
    // The stored variant takes its name from the argument, so "ignored" must not turn up in any
    // list of names below.
    MaterialConfig source("ignored", std::string("0.5"), MaterialKeys::roughness);
    auto names = [](const MaterialStore& store) {
        Names list;
        for (const auto& v : store.materialConfig.at("M").variants())
            list.push_back(v.name);
        return list;
    };
    MaterialStore appended = make();
    // The material has two variants, so index 5 lies outside and the new one is appended at
    // position 2.
    appended.setMaterialConfig(source, "V", std::nullopt, 0, 5);
    EXPECT_EQ(names(appended), (Names{"V1", "V2", "V"}));
    EXPECT_EQ(appended.materialConfig.at("M").variants()[2].material.at("roughness"), "0.5");

    MaterialStore replaced = make();
    replaced.setMaterialConfig(source, "V", std::nullopt, 0, 0);
    EXPECT_EQ(names(replaced), (Names{"V", "V2"}));
    EXPECT_FALSE(replaced.materialConfig.at("M").variants()[0].setting); // the view setting is not carried over

    MaterialStore removed = make();
    // A null record together with an index inside the list means removal.
    removed.setMaterialConfig(std::nullopt, "V1", std::nullopt, 0, 0);
    EXPECT_EQ(names(removed), (Names{"V2"}));

    MaterialStore absentRecord = make();
    // A null record with an index outside the list does not remove anything: it appends an empty
    // variant, here at position 2.
    absentRecord.setMaterialConfig(std::nullopt, "New", std::nullopt, 0, -1);
    EXPECT_TRUE(absentRecord.materialConfig.at("M").variants()[2].material.empty());

    MaterialStore untouched = make();
    untouched.setMaterialConfig(source, "V", std::nullopt, std::nullopt, 0); // no material index
    untouched.setMaterialConfig(source, "V", std::nullopt, 3, 0);            // names no material
    EXPECT_EQ(names(untouched), (Names{"V1", "V2"}));

    // Removing the only variant must also clear both variant indices in the record, or they would
    // point into an empty list.
    MaterialStore last;
    last.materials = {"M"};
    MaterialConfig single = withVariants("M", {"Only"});
    single.setVariantIndex(0);
    last.materialConfig = {{"M", single}};
    last.removeMaterialConfig("M", 0);
    EXPECT_TRUE(last.materialConfig.at("M").variants().empty());
    EXPECT_FALSE(last.materialConfig.at("M").variantIndex());
    EXPECT_FALSE(last.materialConfig.at("M").selectedVariantIndex);
    // Without a variant index the call drops the whole record from the dictionary.
    last.removeMaterialConfig("M", std::nullopt);
    EXPECT_EQ(last.material(0), "M"); // the list keeps the name
    EXPECT_FALSE(last.materialConfigAt(0));

    MaterialStore views = make();
    EXPECT_FALSE(views.materialConfigurationAt(0, 2)); // one past the last variant: not the material
    EXPECT_EQ(views.materialConfigurationAt(0, std::nullopt)->name, "M");
    // The result for a variant carries the variant's name, "V2", and not that of its material.
    EXPECT_EQ(views.materialConfigurationAt(0, 1)->name, "V2");
    EXPECT_FALSE(views.materialConfigurationAt(-1));
}

// Covers three lookups over a store: writing single values, finding the other users of an image
// file, and collecting the names in use.
TEST(MaterialStore, ValuesImageUsersAndNames) {
    SceneConfig scene("s");
    scene.materialConfig = {{"Listed", withVariants("Listed", {"V"})}, {"Unlisted", MaterialConfig("Unlisted")}};
    scene.materials = {"Listed"};
    scene.setValue(std::string("#FF0000"), "diffuse.contents", "Unlisted",
                   std::nullopt); // the scene's own: listed only
    EXPECT_TRUE(scene.materialConfig.at("Unlisted").material.empty());
    // The qualified call picks the inherited version that SceneConfig hides. It writes by
    // dictionary key and does not ask whether the name is listed.
    scene.MaterialStoring<SceneConfig>::setValue(std::string("#FF0000"), "diffuse.contents", "Unlisted", std::nullopt);
    EXPECT_EQ(scene.materialConfig.at("Unlisted").material.size(), 2u);
    scene.setValue(std::string("0.5"), "roughness", "Listed", 0);
    EXPECT_EQ(scene.materialConfig.at("Listed").variants()[0].material.at("roughness"), "0.5");
    scene.setValue(std::string("0.5"), "roughness", "Listed", 4); // no such variant
    // Index 7 names no material, so the value is dropped; the check below covers this and the
    // missing variant together.
    scene.setValueForMaterialIndex(std::string("1"), "metalness", 7, std::nullopt);
    EXPECT_TRUE(scene.materialConfig.at("Listed").material.empty());

    MaterialStore store;
    // Builds a record whose filter configuration refers to the given image, which is the only
    // thing the search below looks at.
    auto uses = [](const std::string& file) {
        MaterialConfig record("x");
        record.setImageFile(file);
        return record;
    };
    MaterialConfig a = uses("photo.jpg");
    a.name = "A";
    a.addVariant(MaterialVariant("V1", uses("photo.jpg").filterConfig));
    MaterialConfig b("B");
    b.addVariant(MaterialVariant("W", uses("photo.jpg").filterConfig));
    store.materialConfig = {{"A", a}, {"B", b}, {"C", uses("other.jpg")}, {"D", MaterialConfig("D")}};
    // The named user is left out of the answer. Asking for material "A" skips "A" entirely,
    // although its variant "V1" uses the photo too. "B" is found through its variant alone, since
    // its material has no filter configuration.
    EXPECT_EQ(keys(store.materialConfigUsing("photo.jpg", "A", std::nullopt)), (std::set<std::string>{"B"}));
    // With variant "V1" as the one asking, the material "A" itself counts as another user, because
    // it refers to the same photo.
    EXPECT_EQ(keys(store.materialConfigUsing("photo.jpg", "A", std::string("V1"))), (std::set<std::string>{"A", "B"}));
    // Without its own filter configuration "A" uses the photo only through "V1", which is the one
    // asking, so it drops out of the result.
    a.filterConfig.reset();
    store.materialConfig.at("A") = a;
    EXPECT_EQ(keys(store.materialConfigUsing("photo.jpg", "A", std::string("V1"))), (std::set<std::string>{"B"}));

    MaterialStore names;
    // One variant has the same name as its material, so the three names collapse to two.
    names.materialConfig = {{"A", withVariants("A", {"A", "X"})}};
    auto list = names.materialAndVariantNames();
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()), (std::set<std::string>{"A", "X"}));
    EXPECT_EQ(list.size(), 2u);
}

// Scenes are identified by their file path, and the selection holds an index into the list. The
// test follows that index while scenes are added, selected and removed.
TEST(SceneList, Operations) {
    Configuration configuration;
    // A new document has no scene list, and removing from it simply reports false.
    EXPECT_FALSE(configuration.removeScene("/a.scn"));
    EXPECT_TRUE(configuration.addScene("/a.scn"));
    EXPECT_FALSE(configuration.addScene("/a.scn"));
    EXPECT_TRUE(configuration.addScene("/b.scn"));
    ASSERT_EQ(configuration.scenes->size(), 2u);
    EXPECT_EQ(configuration.indexForPath("/b.scn"), 1);
    EXPECT_FALSE(configuration.sceneConfigAt(-1));
    EXPECT_FALSE(configuration.sceneConfigAt(2));

    SceneConfig other("/b.scn");
    other.name = "ignored";
    other.materials = {"X"};
    // The passed record only identifies the scene by its file. Its own name and materials are not
    // copied, so the stored scene becomes "Bench" and its materials stay empty.
    configuration.setName(std::string("Bench"), other);
    EXPECT_EQ((*configuration.scenes)[1].name, "Bench");
    EXPECT_TRUE((*configuration.scenes)[1].materials.empty());
    // An unknown file leaves the list as it is and adds no scene.
    configuration.setName(std::string("Nobody"), SceneConfig("/none.scn"));

    configuration.selection = ConfigurationSelection(std::nullopt, 3, 1);
    // Choosing a scene drops the material index, because 3 counted in another list. The variant
    // index stays.
    configuration.setCurrentScene(std::string("/b.scn"));
    EXPECT_EQ(configuration.selection, ConfigurationSelection(1, std::nullopt, 1));
    EXPECT_EQ(configuration.currentSceneURL(), std::filesystem::path("/b.scn"));
    configuration.selection.materialIndex = 2;
    // Going back to no scene keeps the material index, unlike the switch to a scene above.
    configuration.setCurrentScene(std::nullopt);
    EXPECT_EQ(configuration.selection, ConfigurationSelection(std::nullopt, 2, 1));
    EXPECT_TRUE(configuration.isDefaultScene());
    // An unknown path ends with no scene selected and also clears the material index, so it is not
    // the same as passing no path.
    configuration.setCurrentScene(std::string("/missing.scn"));
    EXPECT_EQ(configuration.selection, ConfigurationSelection(std::nullopt, std::nullopt, 1));

    configuration.setCurrentScene(std::string("/b.scn"));
    // "/b.scn" moves to position 0 while the selection still says 1. The index now points past the
    // end, so the current scene reads as absent, yet it is not the default scene either, since an
    // index is still set.
    EXPECT_TRUE(configuration.removeScene("/a.scn"));
    EXPECT_EQ(configuration.sceneIndex(), 1); // not renumbered
    EXPECT_FALSE(configuration.currentSceneConfig());
    EXPECT_FALSE(configuration.currentSceneURL());
    EXPECT_FALSE(configuration.isDefaultScene());
    EXPECT_TRUE(configuration.removeScene("/b.scn"));
    // Removing the last scene leaves an empty list, which is a different state from having no
    // list.
    ASSERT_TRUE(configuration.scenes);
    EXPECT_TRUE(configuration.scenes->empty());

    Configuration withMaterials = twoScenes();
    // The first argument is the scene index and the second the material index: without a scene the
    // document answers, and with scene 1 the scene's own "S" does.
    EXPECT_FALSE(withMaterials.materialConfigFor(std::nullopt, std::nullopt));
    EXPECT_EQ(withMaterials.materialConfigFor(std::nullopt, 0)->name, "A");
    EXPECT_EQ(withMaterials.materialConfigFor(1, 0)->name, "S");
    EXPECT_FALSE(withMaterials.materialConfigFor(5, 0));
}

TEST(SceneList, LookupByProjectSceneURLAndExportSettings) {
    Configuration configuration = twoScenes();
    EXPECT_FALSE(configuration.sceneConfigFor(std::nullopt)); // a built-in scene has no file
    EXPECT_EQ(configuration.sceneConfigFor(std::filesystem::path("/scenes/Chair.scn"))->sceneFile, "/scenes/Chair.scn");
    // Paths are compared with case, so "chair.scn" does not find "Chair.scn".
    EXPECT_FALSE(configuration.sceneConfigFor(std::filesystem::path("/scenes/chair.scn")));

    SceneExport target("chair.glb", 1024, std::string("Seat"));
    configuration.setExportConfig(target, "/scenes/Chair.scn");
    EXPECT_EQ((*configuration.scenes)[1].exportConfig, target);
    EXPECT_FALSE((*configuration.scenes)[0].exportConfig);
    // Comparing the encoded text before and after shows that nothing in the document's written
    // form changed, not only the field in question.
    auto before = configuration.encodedText();
    configuration.setExportConfig(target, "/scenes/Lamp.scn");
    EXPECT_EQ(configuration.encodedText(), before);
    configuration.setExportConfig(std::nullopt, "/scenes/Chair.scn");
    EXPECT_FALSE((*configuration.scenes)[1].exportConfig);

    Configuration none;
    // Export settings have nowhere to go without a scene, and storing them must not create a scene
    // list.
    none.setExportConfig(target, "/scenes/Chair.scn");
    EXPECT_FALSE(none.scenes);
    EXPECT_FALSE(none.sceneConfigFor(std::filesystem::path("/scenes/Chair.scn")));
    EXPECT_TRUE(none.addScene("/a.scn") && !none.addScene("/a.scn"));
    EXPECT_EQ(none.scenes->size(), 1u);
}

TEST(MaterialList, AddingAMaterialGoesToTheDocumentWhateverTheSelection) {
    Configuration configuration = twoScenes();
    configuration.selection = ConfigurationSelection(1, 0, std::nullopt);
    // The old "B" gets a value first, so the later check can tell a replaced record from one that
    // was merely kept.
    configuration.materialConfig.at("B").setValue(std::string("#FF0000"), "diffuse.contents");
    MaterialConfig added = configuration.addMaterial("B");
    EXPECT_EQ(added.name, "B");
    EXPECT_TRUE(added.material.empty() && !added.filterConfig && !added.setting && added.variants().empty());
    EXPECT_EQ(configuration.materials, (Names{"A", "B"}));              // listed once
    EXPECT_TRUE(configuration.materialConfig.at("B").material.empty()); // the old record is replaced
    configuration.addMaterial("C");
    EXPECT_EQ(configuration.materials, (Names{"A", "B", "C"}));
    // Scene 1 is selected throughout, yet its list stays as it was.
    EXPECT_EQ((*configuration.scenes)[1].materials, Names{"S"});

    EXPECT_EQ(configuration.material(2), "C");
    EXPECT_FALSE(configuration.material(-1));
    EXPECT_FALSE(configuration.material(3));
}

// The table does not exist until the first thumbnail is stored. A second file for "Wood" replaces
// the first one.
TEST(Thumbnails, SettingOneMakesTheTable) {
    Configuration configuration;
    EXPECT_FALSE(configuration.thumbnails);
    configuration.setThumbnail("Wood_thumbnail.png", "Wood");
    configuration.setThumbnail("Oak_thumbnail.png", "Oak");
    configuration.setThumbnail("Wood_2_thumbnail.png", "Wood");
    EXPECT_EQ(configuration.thumbnails,
              (std::map<std::string, std::string>{{"Oak", "Oak_thumbnail.png"}, {"Wood", "Wood_2_thumbnail.png"}}));
}

TEST(CurrentMaterial, NamesAndVariants) {
    // A new document already lists one material called "Material", so the current name has a value
    // before anything is set.
    Configuration fresh;
    EXPECT_EQ(fresh.currentMaterialName(), "Material");
    EXPECT_FALSE(fresh.currentVariantName());
    EXPECT_EQ(fresh.currentMaterials(), Names{"Material"});

    Configuration configuration = twoScenes();
    configuration.selection.materialIndex = 5;
    EXPECT_EQ(configuration.currentMaterialName(), "A"); // a stale index falls back to the first name
    configuration.materialConfig.at("A").setVariantIndex(1);
    configuration.selection.materialIndex = 0;
    EXPECT_FALSE(configuration.currentVariantName()); // no scene and no variant index selected

    // This writes the index into the material's record twice, as the variant in force and as the
    // selected one, so the record agrees with the selection.
    configuration.setVariantIndex(1);
    EXPECT_EQ(configuration.materialConfig.at("A").variantIndex(), 1);
    EXPECT_EQ(configuration.materialConfig.at("A").selectedVariantIndex, 1);
    // Only the selected variant moves to "Red" at position 0. The variant in force stays at 1, so
    // the names and the current configuration still say "Blue".
    configuration.setSelectedVariantIndex(0);
    EXPECT_EQ(configuration.selectedVariant()->name, "Red");
    EXPECT_EQ(configuration.currentVariantName(), "Blue");
    EXPECT_EQ(configuration.currentMaterialConfiguration()->name, "Blue");
    EXPECT_EQ(configuration.selectedConfigurationName(), "Blue");

    // The variant has no filter configuration of its own: the material's is in force.
    FilterConfig own;
    configuration.materialConfig.at("A").filterConfig = own;
    EXPECT_EQ(configuration.currentFilterConfig(), own);
    configuration.materialConfig.at("A").filterConfig.reset();
    configuration.selection.materialIndex = 1;
    // Material "B" has no filter configuration, so each read makes a default one with its own id.
    // Callers cannot rely on that id between reads.
    EXPECT_NE(configuration.currentFilterConfig().id, configuration.currentFilterConfig().id); // new each time
}

// Scene index 5 lies outside the two scenes. Readers must answer with nothing instead of falling
// back to the document, since an edit would otherwise land in materials that are not on screen.
TEST(CurrentMaterial, StaleSceneIndexSelectsNoMaterials) {
    Configuration configuration = twoScenes();
    configuration.selection = ConfigurationSelection(5, 0, 0);
    EXPECT_TRUE(configuration.currentMaterials().empty());
    EXPECT_TRUE(configuration.currentMaterialConfig().empty());
    EXPECT_FALSE(configuration.currentMaterialName());
    EXPECT_FALSE(configuration.selectedSceneConfig());
    EXPECT_FALSE(configuration.currentMaterialStore());
    EXPECT_FALSE(configuration.materialConfigurationFor(configuration.selection));
    EXPECT_FALSE(configuration.currentMaterialConfiguration());
    EXPECT_FALSE(configuration.selectedVariantIndex());

    // The snapshot covers the document and both scenes, so a writer that picks the wrong store is
    // noticed even if the selected one is unchanged.
    auto before = configuration.encodedText();
    configuration.setVariantIndex(1);
    configuration.setSelectedVariantIndex(1);
    configuration.setFilterConfig(FilterConfig());
    configuration.setFilterSetting(usedRecipe(), FilterName::normal, "S", std::nullopt);
    configuration.setFilterImageFile(std::string("/p.jpg"), "S", std::nullopt);
    configuration.setSetting(std::optional<PBRConfigurationSetting>(PBRConfigurationSetting()));
    configuration.setValue(std::string("1"), "metalness", "S");
    configuration.renameConfiguration("S", "T");
    EXPECT_EQ(configuration.encodedText(), before); // nothing changed anywhere
    EXPECT_FALSE(configuration.currentSetting());
    EXPECT_FALSE(configuration.hasFilterSetting("S"));

    // Storing a material record names the document as the fallback store.
    configuration.selection = ConfigurationSelection(5, std::nullopt, std::nullopt);
    configuration.setMaterialConfig(MaterialConfig("New"), "New");
    EXPECT_TRUE(configuration.materialConfig.contains("New"));
    // An index of 7, which matches no scene and no material here, must not lose the record either.
    configuration.setMaterialConfig(MaterialConfig("Seven"), "Seven", std::nullopt, 7, std::nullopt, std::nullopt);
    EXPECT_TRUE(configuration.materialConfig.contains("Seven"));
}

// A scene index in a document without a scene list reads the document's materials. Lookups that
// ask for the scene itself, or for its store, still find nothing, so the two kinds of lookup give
// different answers here.
TEST(CurrentMaterial, SceneIndexWithoutScenes) {
    Configuration configuration = twoScenes();
    configuration.scenes.reset();
    configuration.selection = ConfigurationSelection(0, 1, std::nullopt);
    EXPECT_EQ(configuration.currentMaterials(), (Names{"A", "B"}));
    EXPECT_EQ(configuration.currentMaterialName(), "B");
    EXPECT_FALSE(configuration.currentMaterialStore());
    EXPECT_FALSE(configuration.selectedSceneConfig());
    EXPECT_FALSE(configuration.materialConfigFor(configuration.selection));
    EXPECT_FALSE(configuration.materialIndexFor(std::string("A"), 0));
    EXPECT_EQ(configuration.materialConfigurationFor(configuration.selection)->name, "B");
    // "A" is found in the document's list, so the material index moves from 1 to 0.
    configuration.setCurrentMaterial(std::string("A"), std::nullopt);
    EXPECT_EQ(configuration.materialIndex(), 0);
    EXPECT_FALSE(configuration.variantIndex());
}

TEST(CurrentMaterial, OneRuleSaysWhichStoreTheSelectionReadsAndWrites) {
    struct Row {
        const char* name;
        std::optional<Index> sceneIndex;
        bool withScenes;
        int expected; // -1: none, 0: the document's own, 1 + i: scene i
    };
    const Row rows[] = {
        {"no scene index", std::nullopt, true, 0},
        {"a scene in the list", 1, true, 2},
        {"a scene index outside the list", 5, true, -1},
        {"a scene index without a scene list", 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Configuration configuration = twoScenes();
        if (!row.withScenes) configuration.scenes.reset();
        // The scene list has to be dropped before this point, because the expected address below
        // is taken from the configuration as it then stands.
        configuration.selection = ConfigurationSelection(row.sceneIndex, std::nullopt, std::nullopt);
        // Addresses are compared, not contents: both scenes hold equal materials, so only identity
        // shows which store was chosen. The value 2, for example, stands for the scene at index 1.
        const MaterialConfigDictionary* expected =
            row.expected < 0    ? nullptr
            : row.expected == 0 ? &configuration.materialConfig
                                : &(*configuration.scenes)[std::size_t(row.expected - 1)].materialConfig;
        // The const and the non-const version are both called, because readers and writers use
        // different overloads and must end up at the same dictionary.
        EXPECT_EQ(std::as_const(configuration).selectedStore(), expected);
        EXPECT_EQ(configuration.selectedStore(), expected);
    }
}

// An edit has to land where currentFilterConfig reads from, or the user would change one record
// and go on seeing another.
TEST(CurrentMaterial, FilterConfigWriterFollowsTheReader) {
    Configuration configuration = twoScenes();
    configuration.selection = ConfigurationSelection(1, 0, std::nullopt);
    FilterConfig edited("/scene-photo.jpg", {});
    configuration.setFilterConfig(edited);
    EXPECT_EQ((*configuration.scenes)[1].materialConfig.at("S").filterConfig, edited);
    EXPECT_FALSE(configuration.materialConfig.at("A").filterConfig); // the document's material is untouched
    EXPECT_EQ(configuration.currentFilterConfig(), edited);

    // A selected variant with its own filter configuration receives the edit, as the reader shows it.
    Configuration document = twoScenes();
    MaterialConfig& a = document.materialConfig.at("A");
    a.filterConfig = FilterConfig();
    // Variant 1 gets a filter configuration of its own, so that it and no longer the material is
    // the one in force.
    auto blue = *a.variant(1);
    blue.filterConfig = FilterConfig();
    a.replaceVariant(1, blue);
    document.selection.materialIndex = 0;
    document.setVariantIndex(1);
    FilterConfig variantEdit("/variant.jpg", {});
    document.setFilterConfig(variantEdit);
    EXPECT_EQ(document.currentFilterConfig(), variantEdit);
    EXPECT_EQ(document.materialConfig.at("A").variants()[1].filterConfig, variantEdit);

    // Nothing stored yet: the first listed name, or "Material" for an empty document.
    Configuration empty;
    // A new document starts with a listed material, so both collections are cleared to reach the
    // case where a name has to be made up.
    empty.materials.clear();
    empty.materialConfig.clear();
    empty.setFilterConfig(edited);
    EXPECT_EQ(empty.materials, Names{"Material"});
    // The writer creates the record as well as its list entry, so the edit can be read back by
    // name.
    EXPECT_EQ(empty.materialConfig.at("Material").filterConfig, edited);
}

TEST(CurrentMaterial, SelectingARecordMissingFromTheListKeepsIt) {
    // A document can hold a record whose name its list lacks; selecting it lists it again, recipes and all.
    for (bool inScene : {false, true}) {
        Configuration configuration = twoScenes();
        if (inScene) configuration.setCurrentScene(std::string("/scenes/Chair.scn"));
        auto& store = inScene ? (*configuration.scenes)[1].materialConfig : configuration.materialConfig;
        auto& list = inScene ? (*configuration.scenes)[1].materials : configuration.materials;
        // Only the dictionary gets the record; the list does not, which produces the mismatch this
        // test needs.
        store.insert_or_assign("Kept", withVariants("Kept", {"Gold"}));
        configuration.setCurrentMaterial(std::string("Kept"), std::nullopt);
        EXPECT_EQ(list.back(), "Kept") << inScene;
        // The variant "Gold" shows that the existing record was kept. Creating a new one for the
        // unlisted name would have lost it.
        ASSERT_EQ(store.at("Kept").variants().size(), 1u) << inScene;
        EXPECT_EQ(store.at("Kept").variants()[0].name, "Gold") << inScene;
    }
}

TEST(CurrentMaterial, SelectingByName) {
    Configuration configuration = twoScenes();
    // The selection starts with variant 1 of "A". Choosing an unknown material must create that
    // one and leave the variants of "A" alone.
    configuration.selection = ConfigurationSelection(std::nullopt, 0, 1);
    configuration.setCurrentMaterial(std::string("New"), std::nullopt);
    EXPECT_EQ(configuration.materials, (Names{"A", "B", "New"}));
    EXPECT_EQ(configuration.materialIndex(), 2);
    EXPECT_EQ(configuration.materialConfig.at("A").variants().size(), 2u); // the other material is untouched

    // Both names are turned into positions, and the variant index is also written into the record,
    // so it is found there later.
    configuration.setCurrentMaterial(std::string("A"), std::string("Blue"));
    EXPECT_EQ(configuration.selection, ConfigurationSelection(std::nullopt, 0, 1));
    EXPECT_EQ(configuration.materialConfig.at("A").variantIndex(), 1);
    EXPECT_EQ(configuration.materialConfig.at("A").selectedVariantIndex, 1);
    // Outside a scene, choosing a material without naming a variant clears the variant index, even
    // though the record of "A" still remembers 1.
    configuration.setCurrentMaterial(std::string("A"), std::nullopt);
    EXPECT_FALSE(configuration.variantIndex());

    // Inside a scene the same call picks up the variant remembered in the record, so "S" comes
    // back with variant 1.
    configuration.setCurrentScene(std::string("/scenes/Chair.scn"));
    (*configuration.scenes)[1].materialConfig.at("S").selectedVariantIndex = 1;
    configuration.setCurrentMaterial(std::string("S"), std::nullopt);
    EXPECT_EQ(configuration.variantIndex(), 1);
    // No name means no material, and the variant index goes with it, since it has no meaning
    // alone.
    configuration.setCurrentMaterial(std::nullopt, std::nullopt);
    EXPECT_FALSE(configuration.materialIndex());
    EXPECT_FALSE(configuration.variantIndex());

    EXPECT_EQ(configuration.sceneIndexFor(std::string("Table")), 0); // by the scene file's base name
    (*configuration.scenes)[1].name = "Table";
    (*configuration.scenes)[0].name = "Other";
    EXPECT_EQ(configuration.sceneIndexFor(std::string("Table")), 1); // a scene name wins
    EXPECT_EQ(configuration.selectionFor(std::nullopt, std::nullopt, std::nullopt), ConfigurationSelection());
    // The scene is resolved first, because the material name is looked up in that scene: "Table"
    // now names scene 1, "S" is its material 0 and "Two" that material's variant 1.
    EXPECT_EQ(configuration.selectionFor(std::string("Table"), std::string("S"), std::string("Two")),
              ConfigurationSelection(1, 0, 1));
    EXPECT_EQ(configuration.selectionFor(std::nullopt, std::string("A"), std::string("Blue")),
              ConfigurationSelection(std::nullopt, 0, 1));
}

// A new configuration takes over just the current material, filed under the new name. The file
// mapping is reduced to the files which that material uses.
TEST(CurrentMaterial, ConfigurationFromCurrentMaterial) {
    Configuration source = twoScenes();
    MaterialConfig& a = source.materialConfig.at("A");
    a.setValue(std::string("wood.png"), "diffuse.contents");
    a.filterConfig = FilterConfig("/a.jpg", {});
    // Only "wood.png" is used by "A", so its mapping is copied and the one for "other.png" is
    // dropped.
    source.fileMapping = std::vector<FileMapping>{FileMapping("wood.png", "W"), FileMapping("other.png", "O")};
    source.selection.materialIndex = 0;
    auto copy = Configuration::configurationNamed("Copy", source);
    EXPECT_EQ(copy.materials, Names{"Copy"});
    ASSERT_EQ(copy.materialConfig.size(), 1u);
    // The dictionary key is the new name, but the record keeps its old name "A" inside.
    EXPECT_EQ(copy.materialConfig.at("Copy").name, "A");
    ASSERT_EQ(copy.fileMapping->size(), 1u);
    EXPECT_EQ(copy.fileMapping->front().path, "wood.png");
    EXPECT_EQ(copy.currentFilterConfig(), source.currentFilterConfig());
    EXPECT_FALSE(copy.scenes);

    Configuration none = Configuration::withName("X");
    none.materials.clear();
    none.materialConfig.clear();
    auto made = Configuration::configurationNamed("N", none);
    EXPECT_EQ(made.materials, Names{"N"});
    // With no material to copy, the new one still gets a filter configuration.
    EXPECT_TRUE(made.materialConfig.at("N").filterConfig);
    // name, node rules, materials and the current filter configuration, in that order.
    const std::string text = source.description();
    const std::size_t name = text.find("name="), node = text.find(" node="), materials = text.find(", materialConfig="),
                      filter = text.find(" filterConfig=");
    EXPECT_EQ(name, 0u) << text;
    EXPECT_LT(name, node);
    EXPECT_LT(node, materials);
    EXPECT_LT(materials, filter);
    // A failed search gives the largest possible value, which would pass the order check above, so
    // presence needs a check of its own.
    EXPECT_NE(filter, std::string::npos) << text;
    EXPECT_NE(text.find("wood.png", materials), std::string::npos) << "the materials are shown";
    EXPECT_NE(text.find("/a.jpg", filter), std::string::npos) << "the current filter configuration is shown";
}

// Renaming has to change the list entry, the dictionary key and the name inside the record
// together, and it must carry the variants along.
TEST(ConfigurationStores, RenameAndRemove) {
    Configuration configuration = twoScenes();
    configuration.materials = {"X", "A"};
    configuration.materialConfig.emplace("X", MaterialConfig("X"));
    configuration.renameConfiguration("A", "B2");
    // The new name takes the old one's position. "A" is placed second here so that moving it to
    // the front would be noticed.
    EXPECT_EQ(configuration.materials, (Names{"X", "B2"}));
    EXPECT_FALSE(configuration.materialConfig.contains("A"));
    EXPECT_EQ(configuration.materialConfig.at("B2").name, "B2");
    EXPECT_EQ(configuration.materialConfig.at("B2").variants().size(), 2u);

    configuration.renameConfiguration("B2", "B2"); // the same name: nothing is lost
    EXPECT_TRUE(configuration.materialConfig.contains("B2"));
    // An unknown name changes nothing, and no entry "Y" appears.
    configuration.renameConfiguration("Missing", "Y");
    EXPECT_EQ(configuration.materials, (Names{"X", "B2"}));

    // With a variant selected the material itself is renamed and its variants stay.
    configuration.selection = ConfigurationSelection(std::nullopt, 1, 0);
    configuration.renameConfiguration("B2", "C");
    EXPECT_EQ(configuration.materials, (Names{"X", "C"}));
    EXPECT_EQ(configuration.materialConfig.at("C").variants().size(), 2u);

    // With scene 0 selected, the rename works in that scene's store. Scene 1 also has an "S",
    // which must keep its name.
    configuration.selection = ConfigurationSelection(0, 0, std::nullopt);
    configuration.renameConfiguration("S", "T");
    EXPECT_EQ((*configuration.scenes)[0].materials, Names{"T"});
    EXPECT_TRUE((*configuration.scenes)[0].materialConfig.contains("T"));
    EXPECT_TRUE((*configuration.scenes)[1].materialConfig.contains("S"));

    configuration.removeMaterialConfig("T");
    EXPECT_TRUE((*configuration.scenes)[0].materials.empty());
    // Without a scene the next removal works on the document again and leaves "C" at position 0.
    configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);
    configuration.removeMaterialConfig("X");
    EXPECT_EQ(configuration.materials, Names{"C"});

    configuration.selection = ConfigurationSelection(std::nullopt, 0, 1);
    // The selection points at variant 1 of "C", so a value set under the name "C" goes to that
    // variant and not to the material.
    configuration.setValue(std::string("0.5"), "roughness", "C");
    EXPECT_EQ(configuration.materialConfig.at("C").variants()[1].material.at("roughness"), "0.5");
    configuration.setValue(std::string("0.7"), "roughness", "Other"); // not the selected material
    EXPECT_EQ(configuration.materialConfig.at("C").variants()[1].material.at("roughness"), "0.5");
    configuration.selection.materialIndex.reset();
    // The variant index is still 1, but without a material index it belongs to no material, so the
    // variant keeps "0.5".
    configuration.setValue(std::string("0.9"), "roughness", "C");
    EXPECT_EQ(configuration.materialConfig.at("C").variants()[1].material.at("roughness"), "0.5");
}

// Tests where a record puts filter data when no variant, an unknown one or a stale index is given.
// Readers have to find the data in the same place.
TEST(FilterSettingsAccess, MaterialRecordTargets) {
    MaterialConfig record = withVariants("M", {"V1", "V2"});
    record.setVariantIndex(1);
    // No variant is named, so the variant in force, at index 1, receives the file and gets a
    // filter configuration for it.
    record.setFilterImageFile(std::string("/v.jpg"), std::nullopt);
    EXPECT_EQ(record.variants()[1].filterConfig->imageFile, "/v.jpg");
    record.setFilterImageCrop(std::vector<Vector2D>(4, Vector2D("0.0", "0.0")), std::nullopt);
    EXPECT_TRUE(record.filterConfig->crop); // the crop goes to the material, and creates its configuration
    record.setFilterSetting(usedRecipe(), FilterName::normal, std::string("Nobody"));
    EXPECT_TRUE(record.filterConfig->filterSetting.contains("Normal")); // an unknown variant: the material

    // A stale index: readers show the material itself, so the setters write there.
    record.setVariants({MaterialVariant("V1")});
    // Only one variant is left, so index 3 is stale.
    record.setVariantIndex(3);
    record.setFilterImageFile(std::string("/m.jpg"), std::nullopt);
    EXPECT_EQ(record.filterConfig->imageFile, "/m.jpg");
    EXPECT_EQ(record.filterImageFile(), "/m.jpg");

    MaterialConfig bare("B");
    // Clearing something that was never set must not create an empty filter configuration.
    bare.setFilterImageFile(std::nullopt, std::nullopt);
    EXPECT_FALSE(bare.filterConfig);
    bare.setFilterImageCrop(std::nullopt, std::nullopt);
    EXPECT_FALSE(bare.filterConfig);
    bare.setFilterSetting(usedRecipe(), FilterName::diffuse, std::nullopt);
    ASSERT_TRUE(bare.filterConfig);
    // Storing a recipe does create the configuration, and it holds that single recipe without any
    // defaults added.
    EXPECT_EQ(bare.filterConfig->filterSetting.size(), 1u);
}

TEST(FilterSettingsAccess, ConfigurationByMaterialName) {
    Configuration configuration = twoScenes();
    EXPECT_TRUE(configuration.hasFilterSetting("anything")); // no scene selected
    // An unknown variant gives nothing here, because material "A" has no filter configuration to
    // fall back to either.
    EXPECT_FALSE(configuration.filterConfigFor("A", std::string("Green")));
    // The unknown variant "Green" sends the recipe to the material, while an unknown material,
    // tried next, is not created.
    configuration.setFilterSetting(usedRecipe(), FilterName::normal, "A", std::string("Green"));
    EXPECT_EQ(configuration.materialConfig.at("A").filterConfig->filterSetting.at("Normal"), usedRecipe());
    configuration.setFilterSetting(usedRecipe(), FilterName::normal, "Missing", std::nullopt);
    EXPECT_FALSE(configuration.materialConfig.contains("Missing"));

    const auto& defaults = DefaultFilterSettings::shared();
    // Only "Normal" is stored. With the policy from the setter, a missing recipe is answered with
    // the shared default.
    EXPECT_EQ(configuration.filterSetting(FilterName::diffuse, "A", std::nullopt), defaults.at("Diffuse"));
    // With this policy a recipe that is not stored is reported as absent and no default steps in,
    // so the policy affects reading as well as writing.
    configuration.materialConfig.at("A").filterConfig->encodePolicy = FilterConfig::EncodePolicy::allSettings;
    EXPECT_FALSE(configuration.filterSetting(FilterName::diffuse, "A", std::nullopt));

    MaterialConfig& a = configuration.materialConfig.at("A");
    a.filterConfig->imageFile = "P";
    FilterSetting masked = usedRecipe();
    masked.filterValues.imageMask = FilterImageFile("M", true);
    masked.filterValues.imageSource = FilterImageFile("S", false);
    a.filterConfig->filterSetting["Diffuse"] = masked;
    FilterSetting sameMask = usedRecipe();
    sameMask.filterValues.imageMask = FilterImageFile("M", false);
    a.filterConfig->filterSetting["Roughness"] = sameMask;
    // The material's own image comes first, followed by the files of its recipes, mask before
    // source. "M" appears twice because duplicates are kept, and a file is listed whether its flag
    // is true or false.
    EXPECT_EQ(configuration.imageFiles("A", std::nullopt), (Names{"P", "M", "S", "M"}));
    EXPECT_TRUE(configuration.imageFiles("Missing", std::nullopt).empty());
    EXPECT_EQ(configuration.filterImageFile("A", std::nullopt), "P");
    EXPECT_FALSE(configuration.hasFilterImageCrop("A", std::nullopt));

    configuration.selection = ConfigurationSelection(0, std::nullopt, std::nullopt);
    EXPECT_FALSE(configuration.hasFilterSetting("S"));
    configuration.setFilterImageCrop(std::vector<Vector2D>(4, Vector2D("0.5", "0.5")), "S", std::nullopt);
    EXPECT_TRUE(configuration.hasFilterImageCrop("S", std::nullopt));
    // Setting the crop created a filter configuration for "S" in scene 0, so the answer changes
    // from false to true. Scene 1 must not see it.
    EXPECT_TRUE(configuration.hasFilterSetting("S"));
    EXPECT_FALSE((*configuration.scenes)[1].hasFilterImageCrop("S"));
    (*configuration.scenes)[0].setFilterSetting(usedRecipe(), FilterName::coat, "Nobody");
    EXPECT_FALSE((*configuration.scenes)[0].materialConfig.contains("Nobody"));

    configuration.scenes.reset(); // a scene index without scenes: readers use the document
    // With a scene index but no scene behind it hasFilterSetting answers false, whereas the image
    // file is still read from the document's material.
    EXPECT_FALSE(configuration.hasFilterSetting("A"));
    EXPECT_EQ(configuration.filterImageFile("A", std::nullopt), "P");
}

TEST(ViewSettingsOfConfiguration, LevelsAndStores) {
    using Key = PBRConfigurationSetting::SettingKey;
    Configuration configuration = twoScenes();
    // Without a listed material there is no current one, so the settings below belong to the
    // document itself.
    configuration.materials.clear();
    EXPECT_FALSE(configuration.currentSetting());
    EXPECT_FALSE(configuration.isLocked());
    // Storing one property creates the setting object, which then holds just that property.
    configuration.setSetting(PBRProperty(true), Key::lockForEditing);
    EXPECT_TRUE(configuration.isLocked());
    EXPECT_EQ(configuration.setting->settingDictionary.size(), 1u);

    configuration.materials = {"A", "B"};
    PBRConfigurationSetting materialSetting;
    materialSetting.setProperty(PBRProperty(30.0f), Key::fieldOfView);
    configuration.materialConfig.at("A").setting = materialSetting;
    // The selection and the record both name variant 1, so the write below goes to the variant.
    configuration.selection = ConfigurationSelection(std::nullopt, 0, 1);
    configuration.materialConfig.at("A").setVariantIndex(1);
    EXPECT_EQ(configuration.currentSetting(), materialSetting); // the variant has none of its own
    configuration.setSetting(PBRProperty(0.5f), Key::worldRotation);
    const auto& blue = configuration.materialConfig.at("A").variants()[1];
    ASSERT_TRUE(blue.setting);
    EXPECT_EQ(blue.setting->settingDictionary.size(), 2u); // a copy of the inherited setting plus the change
    // The material's own setting must not change when its variant gets the copy.
    EXPECT_EQ(configuration.materialConfig.at("A").setting, materialSetting);

    // Clearing the lock stores "false" instead of removing the entry. Otherwise an inherited lock
    // could show through again.
    configuration.setSetting(std::nullopt, Key::lockForEditing);
    EXPECT_EQ(configuration.property(Key::lockForEditing)->stringValue, "false");
    EXPECT_FALSE(configuration.isLocked());

    configuration.selection = ConfigurationSelection(0, std::nullopt, std::nullopt);
    EXPECT_FALSE(configuration.currentSetting()); // a scene never falls back to the material or the document
    configuration.setSetting(PBRProperty(true), Key::lockForEditing);
    // The scene starts with a new setting holding only the lock, and nothing is copied from the
    // material or the document.
    EXPECT_EQ((*configuration.scenes)[0].setting->settingDictionary.size(), 1u);
    EXPECT_TRUE(configuration.isLocked());

    configuration.selection = ConfigurationSelection();
    // The list now names a material that has no record.
    configuration.materials = {"Unstored"};
    auto before = configuration.encodedText();
    EXPECT_EQ(configuration.currentSetting(), configuration.setting);
    // Reading falls back to the document's setting, but writing does not: the current name has no
    // record to take the value, so it is dropped.
    configuration.setSetting(std::optional<PBRConfigurationSetting>(materialSetting));
    EXPECT_EQ(configuration.encodedText(), before);

    // Naming a material addresses it directly, whatever the selection says.
    configuration.setSetting(std::optional<PBRConfigurationSetting>(materialSetting), std::string("B"), std::nullopt);
    EXPECT_EQ(configuration.materialConfig.at("B").setting, materialSetting);
    // Without a name this form addresses the document itself, and a null setting removes it, even
    // though the list still names a material.
    configuration.setSetting(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(configuration.setting);
}
