/*
 * Checks how a configuration document is created, read, written and read again. Fixture files and
 * inline JSON cover current documents, older layouts and broken input, and the results are
 * compared as values or as encoded text. The two ways of reading are held apart: one throws on bad
 * input, the other falls back to a new configuration. The last test builds configurations in
 * memory and checks that the maps in use are the same after saving and reopening.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <type_traits>

#include "SurfkitCore/PBRConfiguration/AngleConversions.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"
#include "SurfkitCore/PBRConfiguration/tests/TestSupport.h"

using namespace surfkit;
using surfkit::testing::fixtureText;
using surfkit::testing::json;
using surfkit::testing::plain;

namespace {
// Gathers the names into a set, so a comparison tests exactly which members are written but not
// their order.
std::set<std::string> keysOf(const Json& object) {
    std::set<std::string> keys;
    for (auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

// Recognises the fallback by its contents, since each new configuration gets a fresh identifier
// and cannot be compared as a whole. The size check comes before begin(), which must not be
// dereferenced on an empty map.
bool isNewConfiguration(const Configuration& configuration) {
    return configuration.materials == std::vector<std::string>{"Material"} &&
           configuration.materialConfig.size() == 1 && configuration.materialConfig.begin()->second.filterConfig &&
           !configuration.name && !configuration.scenes;
}
} // namespace

TEST(ConfigurationDocument, NewConfiguration) {
    Configuration first;
    Configuration second;
    EXPECT_EQ(first.materials, std::vector<std::string>{"Material"});
    ASSERT_TRUE(first.materialConfig.at("Material").filterConfig);
    EXPECT_TRUE(first.materialConfig.at("Material").material.empty());
    EXPECT_EQ(first.asset.version, "2.0");
    // The product name, a blank, a hyphen, a blank, and the host name of the product's web site.
    ASSERT_TRUE(first.asset.generator);
    EXPECT_TRUE(std::regex_match(*first.asset.generator, std::regex("Lumatex - [a-z0-9-]+(\\.[a-z0-9-]+)+")))
        << *first.asset.generator;
    EXPECT_EQ(first.identifier().size(), 36u);
    // Identifiers of the document and of its filter configuration are made per value; sharing one
    // would make two new documents look like the same one.
    EXPECT_NE(first.identifier(), second.identifier());
    EXPECT_NE(first.currentFilterConfig().id, second.currentFilterConfig().id);
    EXPECT_EQ(first.currentFilterConfig(), *first.materialConfig.at("Material").filterConfig);
    EXPECT_EQ(first.currentMaterialName(), "Material");
    // The exact set also shows what is left out: optional parts that are not set, such as name and
    // scenes, do not appear at all.
    EXPECT_EQ(keysOf(plain(first.toJson())),
              (std::set<std::string>{"asset", "nodeConfig", "materialConfig", "materials"}));

    // The name given goes to the document and also to its single material, replacing the default
    // "Material".
    auto named = Configuration::withName("Oak");
    EXPECT_EQ(named.name, "Oak");
    EXPECT_EQ(named.materials, std::vector<std::string>{"Oak"});
    ASSERT_EQ(named.materialConfig.size(), 1u);
    EXPECT_TRUE(named.materialConfig.at("Oak").filterConfig);
}

// Reading changes some stored values, so the first written text, not the fixture, is the
// reference. From there on, reading and writing must give the same text again, with either form of
// the encoder.
TEST(ConfigurationDocument, RichDocumentRoundTrip) {
    auto first = Configuration::read(fixtureText("Document.json"));
    std::string written = first.encodedText();
    auto second = Configuration::read(written);
    EXPECT_EQ(second.encodedText(), written);
    EXPECT_EQ(Configuration::read(second.encodedText(true)).encodedText(), written);

    EXPECT_EQ(second.identifier(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(second.materials, (std::vector<std::string>{"Wood", "Brick", "Listed Only"}));
    const MaterialConfig& wood = second.materialConfig.at("Wood");
    // The pair of accessor and stored index are both checked, so a leftover selection cannot hide
    // behind the accessor. The variants themselves must survive.
    EXPECT_FALSE(wood.variantIndex()); // document materials open with no variant selected
    EXPECT_FALSE(wood.selectedVariantIndex);
    EXPECT_EQ(wood.variants().size(), 2u);
    EXPECT_EQ(wood.material.at("lighting"), "Physically Based");
    EXPECT_EQ(wood.material.at("roughness.contents"), "0.7");
    EXPECT_EQ(wood.variants()[0].material.at("metalness.contents"), "0.2");
    EXPECT_EQ(wood.filterConfig->crop->size(), 4u);
    const FilterSetting& displacement = wood.filterConfig->filterSetting.at("Displacement");
    EXPECT_EQ(displacement.filterValues.contrastValue, "0.19999999"); // 5 x 0.04 in single precision
    EXPECT_EQ((*displacement.filterValues.controls)[0].value, "0.2"); // Height 4 x 0.05
    EXPECT_EQ(displacement.filterValues.controls->at(0).label, "Loft");
    EXPECT_EQ(second.materialConfig.at("Brick").material.at("metalness.contents"), "1.0");

    ASSERT_TRUE(second.scenes);
    ASSERT_EQ(second.scenes->size(), 2u);
    const SceneConfig& table = (*second.scenes)[0];
    EXPECT_EQ(table.exportConfig, SceneExport("/exports/table.glb", 2048, std::string("Top")));
    EXPECT_EQ(table.materialConfig.at("Top").variantIndex(), 0); // scene materials keep theirs
    EXPECT_EQ(table.nodeConfig.variantNodes.at("Top"), "Dark");
    // A mapping that is present but empty stays present; it must not turn into an absent one.
    ASSERT_TRUE(table.fileMapping);
    EXPECT_TRUE(table.fileMapping->empty());
    EXPECT_EQ(table.materialConfig.at("Top").filterConfig->filterSetting.size(), 1u); // only used recipes survive
    const SceneConfig& chair = (*second.scenes)[1];
    EXPECT_EQ(chair.exportConfig->destinationFileName, "/exports/chair.usdz");
    EXPECT_EQ(chair.materials, (std::vector<std::string>{"Leg", "Seat"}));
    EXPECT_EQ(second.thumbnails->at("Brick@0@0"), "thumb-brick.png");
    EXPECT_EQ(second.fileMappingIdentifier("photos/wood.jpg"), "B2");
    EXPECT_TRUE(second.setting->property(PBRConfigurationSetting::SettingKey::cameraTransform));
    // The node settings are compared between both reads as values, in addition to the equal texts
    // above.
    EXPECT_TRUE(sameNodeConfig(second.nodeConfig, first.nodeConfig));
}

// Sets the fields that belong to a running session, then looks for their names in the written
// JSON. Checking the names catches a field that is written but ignored on reading, which a round
// trip alone would miss.
TEST(ConfigurationDocument, RuntimeFieldsAreNeverWritten) {
    auto configuration = Configuration::read(fixtureText("Document.json"));
    configuration.syncMaterials = true;
    configuration.runAnimation = true;
    configuration.selection = ConfigurationSelection(0, 0, 0);
    (*configuration.scenes)[0].materialIndex = 0;
    auto written = plain(configuration.toJson());
    for (const char* key : {"filterConfig", "syncMaterials", "runAnimation", "selection", "comment"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_FALSE(written["scenes"][0].contains("materialIndex"));
    // With the fields absent from the text, reading must give their defaults, not the values set
    // above.
    auto back = Configuration::read(written.dump());
    EXPECT_FALSE(back.syncMaterials);
    EXPECT_FALSE(back.selection.sceneIndex);
}

// Older documents kept one filter configuration at the root, before materials had their own. These
// cases fix where it goes on reading and which parts are filled in when they are absent.
TEST(ConfigurationDocument, LegacyForms) {
    auto brick = Configuration::read(fixtureText("LegacyRootFilterConfig.json"));
    EXPECT_EQ(brick.materials, std::vector<std::string>{"Brick"});
    const auto& moved = brick.materialConfig.at("Brick").filterConfig;
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->imageFile, "/photos/brick.jpg");
    EXPECT_EQ(moved->filterSetting.at("Displacement").filterValues.contrastValue, "0.08");

    // There is no material to take the root filter configuration, so one named "Material" is made
    // for it, along with an asset and a fresh identifier.
    auto onlyRoot = Configuration::read(R"({"nodeConfig":{},"filterConfig":{"imageFile":"/p.jpg"}})");
    EXPECT_EQ(onlyRoot.materials, std::vector<std::string>{"Material"});
    EXPECT_EQ(onlyRoot.materialConfig.at("Material").filterConfig->imageFile, "/p.jpg");
    EXPECT_EQ(onlyRoot.asset.version, "2.0");
    EXPECT_EQ(onlyRoot.identifier().size(), 36u);

    // An empty node configuration is the least a document needs; the rest gets the values of a new
    // document.
    auto bare = Configuration::read(R"({"nodeConfig":{}})");
    EXPECT_EQ(bare.materials, std::vector<std::string>{"Material"});
    EXPECT_TRUE(bare.materialConfig.at("Material").filterConfig);

    // The material's own filter configuration is its data: the legacy step keeps it, unless the document has a
    // root one, which moves into the material in its place.
    auto own = Configuration::read(
        R"({"nodeConfig":{},"materialConfig":{"B":{"name":"B","filterConfig":{"imageFile":"/own.jpg"}}}})");
    EXPECT_EQ(own.materialConfig.at("B").filterConfig->imageFile, "/own.jpg");
    auto replaced = Configuration::read(R"({"nodeConfig":{},"filterConfig":{"imageFile":"/root.jpg"},
        "materialConfig":{"B":{"name":"B","filterConfig":{"imageFile":"/own.jpg"}}}})");
    EXPECT_EQ(replaced.materialConfig.at("B").filterConfig->imageFile, "/root.jpg");

    // With "materials" present the root filter configuration is not read, even when malformed.
    auto ignored = Configuration::read(R"({"nodeConfig":{},"materials":[],"filterConfig":7})");
    // An empty list that is present is kept empty: the default material is added only when the
    // list is absent.
    EXPECT_TRUE(ignored.materials.empty());

    // A null name reads as no name and is then left out on writing, not written back as null.
    auto nullName = Configuration::read(R"({"nodeConfig":{},"name":null,"materials":[]})");
    EXPECT_FALSE(nullName.name);
    EXPECT_FALSE(plain(nullName.toJson()).contains("name"));

    // Index 1 is valid here, as there are two variants. It is cleared all the same, because
    // materials of the document open without a selection.
    auto indices = Configuration::read(R"({"nodeConfig":{},"materials":["M"],"materialConfig":{"M":{"name":"M",
        "variantIndex":1,"variants":[{"name":"a"},{"name":"b"}]}}})");
    EXPECT_FALSE(indices.materialConfig.at("M").variantIndex());
    EXPECT_FALSE(indices.materialConfig.at("M").selectedVariantIndex);
}

// Each input goes through both ways of reading. The forgiving one must give a new configuration,
// the strict one a DecodingError with a reason; a crash or another exception type fails the test.
TEST(ConfigurationDocument, MalformedDocuments) {
    // Both nested inputs are far deeper than a real document, to show that depth ends in an error
    // and does not exhaust the call stack.
    std::string nested(100000, '[');
    std::string nestedObjects;
    for (int i = 0; i < 20000; ++i)
        nestedObjects += R"({"a":)";
    // The long string is valid in itself; it is the number given for "materials" that makes the
    // document fail, after 50 MB have been taken in.
    std::string huge = R"({"nodeConfig":{},"name":")" + std::string(50 * 1024 * 1024, 'x') + R"(","materials":5})";
    std::string valid = fixtureText("Document.json");
    const std::pair<const char*, std::string> cases[] = {
        {"empty object", "{}"},
        {"empty input", ""},
        {"not JSON", "Lumatex document"},
        {"top-level array", "[]"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"nodeConfig null", R"({"nodeConfig":null})"},
        {"nodeConfig wrong type", R"({"nodeConfig":[]})"},
        {"asset without identifier", R"({"nodeConfig":{},"asset":{"version":"2.0"}})"},
        {"materials of numbers", R"({"nodeConfig":{},"materials":[1]})"},
        {"thumbnails as a list", R"({"nodeConfig":{},"thumbnails":["a"]})"},
        {"material without name", R"({"nodeConfig":{},"materialConfig":{"A":{}}})"},
        {"scene without nodeConfig", R"({"nodeConfig":{},"scenes":[{"sceneFile":"s"}]})"},
        {"contrast as a number", R"({"nodeConfig":{},"materialConfig":{"A":{"name":"A","filterConfig":
             {"filterSetting":{"Normal":{"filterValues":{"contrastValue":1}}}}}}})"},
        {"deeply nested arrays", nested},
        {"deeply nested objects", R"({"nodeConfig":{},"x":)" + nestedObjects},
        {"a 50 MB string and a wrong type", huge},
        {"invalid UTF-8", "{\"nodeConfig\":{},\"name\":\"\xff\xfe\"}"},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(isNewConfiguration(Configuration::fromData(bytes)));
        try {
            // Reaching the line after this call means the input was accepted, which is reported by
            // hand because the test expects a throw.
            Configuration::read(bytes);
            ADD_FAILURE() << "read without error";
        } catch (const DecodingError& error) {
            EXPECT_FALSE(error.failureReason().empty());
        }
    }
    try {
        Configuration::read(R"({"nodeConfig":{},"scenes":[{"sceneFile":"s","nodeConfig":{"keepNodes":[3]}}]})");
        FAIL();
    } catch (const DecodingError& error) {
        // The path names each level down to the faulty element, with list positions counted from
        // 0, so a user can find it in a large document.
        EXPECT_EQ(error.codingPath(), "scenes[0].nodeConfig.keepNodes[0]");
    }
}

TEST(ConfigurationDocument, FilesThatCannotBeRead) {
    auto missing = std::filesystem::temp_directory_path() / "lumatex-no-such-document.json";
    EXPECT_TRUE(isNewConfiguration(Configuration::fromURL(missing)));
    // A file that cannot be opened gives the platform's error, not a decoding error, so callers
    // can tell an absent document from a damaged one.
    EXPECT_THROW(Configuration::readFile(missing), platform::foundation::Error);

    auto file = std::filesystem::temp_directory_path() / ("lumatex-doc-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file) << fixtureText("Document.json");
    // The name proves that the file was really read, because the fallback configuration has none.
    EXPECT_EQ(Configuration::fromURL(file).name, "Workshop");
    std::filesystem::remove(file);
}

// The static assertions need conversions that work at compile time and give exact results. The
// type checks guard against a float or long double passing through double: the first would change
// the result type, the second would lose digits.
TEST(AngleConversions, InTheValuesOwnType) {
    static_assert(degreesToRadians(180.0) == std::numbers::pi);
    static_assert(radiansToDegrees(std::numbers::pi) == 180.0);
    static_assert(degreesToRadians(180.0f) == std::numbers::pi_v<float>);
    static_assert(radiansToDegrees(std::numbers::pi_v<float>) == 180.0f);
    static_assert(std::is_same_v<decltype(degreesToRadians(1.0f)), float>);
    static_assert(std::is_same_v<decltype(radiansToDegrees(1.0L)), long double>);
    EXPECT_EQ(degreesToRadians(90.0L), std::numbers::pi_v<long double> / 2);
    // Two rounded steps may miss the starting value by the last digits, so this comparison allows
    // a small tolerance where the others are exact.
    EXPECT_DOUBLE_EQ(radiansToDegrees(degreesToRadians(-33.5)), -33.5);
    EXPECT_FLOAT_EQ(degreesToRadians(45.0f), 0.78539819f);
}

namespace {
// Which maps a material's recipes turn on, as every reader of the configuration sees them.
std::map<std::string, bool> mapsInUse(const Configuration& configuration, const std::string& material,
                                      const std::optional<std::string>& variant) {
    std::map<std::string, bool> inUse;
    // Each map gets an entry, even one without a recipe, so comparing two results also reveals a
    // map that was turned on or off by accident.
    for (FilterName map : filterNames::allCases()) {
        const auto recipe = configuration.filterSetting(map, material, variant);
        // A missing recipe counts as off. The lookup goes through the configuration and so depends
        // on its current selection.
        inUse[rawValue(map)] = recipe && recipe->isActive();
    }
    return inUse;
}
} // namespace

// The writer may leave out recipes, following the encode policy, and the reader must make up for
// it. The test compares which maps are in use before saving and after reopening, for materials and
// variants in the document and in scenes.
TEST(ConfigurationDocument, MapsInUseReadBackInUseForDocumentAndSceneMaterials) {
    using Policy = FilterConfig::EncodePolicy;
    const FilterSettingDictionary& factory = DefaultFilterSettings::shared();
    // Roughness is on by default, so switching it off is a real change. If that change were lost,
    // the map would come back on and the comparison would fail.
    ASSERT_TRUE(factory.at(rawValue(FilterName::roughness)).useFilter) << "the cases need a map on by default";
    FilterSetting roughnessOff = factory.at(rawValue(FilterName::roughness));
    roughnessOff.useFilter = false;
    FilterSetting metallicOn = factory.at(rawValue(FilterName::metallic));
    metallicOn.useFilter = true;

    // Every map with a recipe of its own, the roughness map switched off.
    FilterSettingDictionary everyMap = factory;
    // The dictionary already holds this key, and insert_or_assign replaces its recipe where a
    // plain insert would keep the old one.
    everyMap.insert_or_assign("Roughness", roughnessOff);

    // One situation: where the recipes sit, under which policy they are written, and which recipes
    // they are. The text names the case when a check fails.
    struct Case {
        const char* what;
        bool inScene;
        bool inVariant;
        Policy policy; // a scene material made while the program runs keeps the policy of a new value
        FilterSettingDictionary recipes;
    };
    // Recipes equal to the defaults are there because a writer that keeps only changes can drop
    // them, and they must still read back as on. The last two cases are the reverse: with
    // Roughness off under usedSetting, filling its place from the defaults would turn it on again.
    const Case cases[] = {
        {"document material, recipes equal to the defaults",
         false,
         false,
         Policy::onlyChangedSetting,
         {{"Roughness", factory.at("Roughness")}, {"Diffuse", factory.at("Diffuse")}}},
        {"document material without recipes", false, false, Policy::onlyChangedSetting, {}},
        {"document material, changed recipes",
         false,
         false,
         Policy::onlyChangedSetting,
         {{"Roughness", roughnessOff}, {"Metallic", metallicOn}}},
        {"scene material made at run time, recipes equal to the defaults",
         true,
         false,
         Policy::onlyChangedSetting,
         {{"Roughness", factory.at("Roughness")}, {"Diffuse", factory.at("Diffuse")}}},
        {"scene material made at run time without recipes", true, false, Policy::onlyChangedSetting, {}},
        {"scene material made at run time, changed recipes",
         true,
         false,
         Policy::onlyChangedSetting,
         {{"Roughness", roughnessOff}, {"Metallic", metallicOn}}},
        {"scene material as read",
         true,
         false,
         Policy::usedSetting,
         {{"Roughness", factory.at("Roughness")}, {"Metallic", metallicOn}, {"Normal", factory.at("Normal")}}},
        {"variant of a scene material",
         true,
         true,
         Policy::onlyChangedSetting,
         {{"Roughness", factory.at("Roughness")}, {"Metallic", metallicOn}}},
        // Copies of a scene material as read keep its policy: a map it switched off stays off.
        {"document material copied from a scene", false, false, Policy::usedSetting, everyMap},
        {"variant copied from a scene material", true, true, Policy::usedSetting, everyMap},
    };
    for (const Case& c : cases) {
        FilterConfig filters;
        filters.encodePolicy = c.policy;
        filters.filterSetting = c.recipes;
        MaterialConfig wood("Wood");
        // In a variant case the material itself gets plain filters and the variant the ones under
        // test, so a lookup that wrongly stopped at the material would be noticed.
        wood.filterConfig = c.inVariant ? FilterConfig() : filters;
        if (c.inVariant) wood.addVariant(MaterialVariant("Oak", filters));

        Configuration configuration;
        ConfigurationSelection selection;
        // The selection tells the lookup where to search: with a scene index it uses that scene's
        // materials, without one those of the document.
        if (c.inScene) {
            SceneConfig scene("/scenes/room.obj");
            scene.materialConfig.insert_or_assign("Wood", wood);
            scene.materials = {"Wood"};
            configuration.scenes = std::vector<SceneConfig>{scene};
            selection.sceneIndex = 0;
        } else {
            // Replaces the default material of a new configuration, so "Wood" is the only one and
            // material index 0 points to it.
            configuration.materialConfig = {{"Wood", wood}};
            configuration.materials = {"Wood"};
        }
        selection.materialIndex = 0;
        configuration.selection = selection;
        const std::optional<std::string> variant = c.inVariant ? std::optional<std::string>("Oak") : std::nullopt;
        // Taken from the configuration in memory before it is written, this is what the reopened
        // one is measured against.
        const auto before = mapsInUse(configuration, "Wood", variant);

        Configuration reopened = Configuration::read(configuration.encodedText());
        // The selection is not part of the written text, so it has to be set again; otherwise a
        // scene material would be looked up in the document.
        reopened.selection = selection;
        EXPECT_EQ(mapsInUse(reopened, "Wood", variant), before) << c.what;
        // Only a recipe that was in use must come back in full. One that was switched off may have
        // been left out of the text, and for it the comparison of maps in use is enough.
        if (c.recipes.contains("Roughness") && c.recipes.at("Roughness").useFilter) {
            EXPECT_EQ(reopened.filterSetting(FilterName::roughness, "Wood", variant), c.recipes.at("Roughness"))
                << c.what << ": the recipe itself comes back";
        }
    }
}
