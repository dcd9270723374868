/*
 * Checks the scene part of a document: reading and writing its JSON, its node rules, and the
 * selection that points at a scene, material and variant. JSON text goes through fromJson into
 * typed objects, is changed or inspected there, and is compared again after toJson. Older or
 * inconsistent input has to be repaired on reading, while a missing or mistyped member has to
 * throw. The selection tests cover the text keys, the ordering and the grouping derived from the
 * three optional indices.
 */
#include <gtest/gtest.h>

#include "SurfkitCore/PBRConfiguration/ConfigurationSelection.h"
#include "SurfkitCore/PBRConfiguration/SceneConfig.h"
#include "SurfkitCore/PBRConfiguration/tests/TestSupport.h"

using namespace surfkit;
using surfkit::testing::json;
using surfkit::testing::plain;

// An empty scene still writes its node rules and both material collections, while the unset export
// settings leave no key behind.
TEST(SceneConfigJson, NewSceneAndMigrations) {
    SceneConfig scene("/scenes/a.scn");
    EXPECT_EQ(plain(scene.toJson()),
              json(R"({"sceneFile":"/scenes/a.scn","nodeConfig":{},"materialConfig":{},"materials":[]})"));

    // An older scene keeps the destination at the top level. Reading moves it into an export
    // configuration with texture size 0, and writing uses the new key alone, so the old one
    // disappears after one round trip.
    auto legacy =
        SceneConfig::fromJson(json(R"({"sceneFile":"s","nodeConfig":{},"destinationFileName":"/e.glb"})"), "s");
    ASSERT_TRUE(legacy.exportConfig);
    EXPECT_EQ(*legacy.exportConfig, SceneExport("/e.glb", 0));
    auto rewritten = plain(legacy.toJson());
    EXPECT_TRUE(rewritten.contains("exportConfig"));
    EXPECT_FALSE(rewritten.contains("destinationFileName"));
    // When both forms are present the export configuration wins, so the old destination must not
    // overwrite it.
    auto both = SceneConfig::fromJson(json(R"({"sceneFile":"s","nodeConfig":{},"destinationFileName":"/old",
                                               "exportConfig":{"destinationFileName":"/new","textureSize":512}})"),
                                      "s");
    EXPECT_EQ(both.exportConfig->destinationFileName, "/new");
}

// The list is checked against the material map by count, not by name. One name for two records, or
// three names for one record, is replaced by the map's names, whereas two names for two records
// stay even if "Z" has no record. An empty map leaves the list alone, and a null list is filled
// from the map.
TEST(SceneConfigJson, MaterialsListRepair) {
    struct Case {
        const char* materialConfig;
        const char* materials;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"({"A":{"name":"A"},"B":{"name":"B"}})", R"(["A"])", {"A", "B"}},
        {R"({"A":{"name":"A"},"B":{"name":"B"}})", R"(["A","Z"])", {"A", "Z"}}, // right count: kept as read
        {R"({"A":{"name":"A"}})", R"(["A","B","C"])", {"A"}},                   // longer than the map
        {R"({})", R"(["X","Y"])", {"X", "Y"}},
        {R"({"A":{"name":"A"}})", R"(null)", {"A"}},
    };
    for (const auto& c : cases) {
        auto scene = SceneConfig::fromJson(json(std::string(R"({"sceneFile":"s","nodeConfig":{},"materialConfig":)") +
                                                c.materialConfig + R"(,"materials":)" + c.materials + "}"),
                                           "s");
        EXPECT_EQ(scene.materials, c.expected) << c.materialConfig << c.materials;
    }
}

// Reading gives the material's filter configuration a policy that writes used recipes, while its
// variants get the one that writes changed recipes. The variant index 0 must also survive as a
// real index and not be taken for an absent one.
TEST(SceneConfigJson, SceneMaterialsWriteUsedRecipesAndKeepIndices) {
    auto scene = SceneConfig::fromJson(json(R"({"sceneFile":"s","nodeConfig":{},"materialConfig":{"A":{"name":"A",
        "variantIndex":0,"variants":[{"name":"V","filterConfig":{}}],
        "filterConfig":{"filterSetting":{"Roughness":{"useFilter":true},"Metallic":{}}}}}})"),
                                       "s");
    const MaterialConfig& material = scene.materialConfig.at("A");
    EXPECT_EQ(material.filterConfig->encodePolicy, FilterConfig::EncodePolicy::usedSetting);
    EXPECT_EQ(material.variants()[0].filterConfig->encodePolicy, FilterConfig::EncodePolicy::onlyChangedSetting);
    EXPECT_EQ(material.variantIndex(), 0);
    auto written = plain(scene.toJson())["materialConfig"]["A"]["filterConfig"]["filterSetting"];
    EXPECT_TRUE(written.contains("Roughness"));
    // "Metallic" has no useFilter flag set, so the material's policy drops it on writing.
    EXPECT_FALSE(written.contains("Metallic"));
}

// The scene file and node rules are required, and so is the destination inside export settings.
// Scale components must be strings with x, y and z all present, but the texture size must be a
// number. No value is converted from a neighbouring type.
TEST(SceneConfigJson, Failures) {
    const char* failing[] = {
        R"({"nodeConfig":{}})",
        R"({"sceneFile":"s"})",
        R"({"sceneFile":"s","nodeConfig":{"keepNodes":"a"}})",
        R"({"sceneFile":"s","nodeConfig":{"scaleNodes":{"n":{"x":1,"y":"1","z":"1"}}}})",
        R"({"sceneFile":"s","nodeConfig":{"scaleNodes":{"n":{"x":"1","y":"1"}}}})",
        R"({"sceneFile":"s","nodeConfig":{},"exportConfig":{"destinationFileName":"d","textureSize":"512"}})",
        R"({"sceneFile":"s","nodeConfig":{},"exportConfig":{"textureSize":512}})",
        R"({"sceneFile":"s","nodeConfig":{},"materials":[1]})",
        R"({"sceneFile":"s","nodeConfig":{},"fileMapping":{}})",
    };
    for (const char* input : failing)
        EXPECT_THROW(SceneConfig::fromJson(json(input), "s"), DecodingError) << input;
}

TEST(NodeConfig, OperationsAndJson) {
    NodeConfig nodes;
    nodes.addKeepNode("A");
    nodes.addKeepNode("A");
    EXPECT_EQ(nodes.keepNodes.size(), 1u);
    // Removing a name that was never added has no effect.
    nodes.removeKeepNode("B");
    nodes.addIgnoreNode("Camera");
    nodes.removeKeepNode("A");
    // The emptied keep list is left out of the JSON instead of being written as an empty array.
    EXPECT_EQ(plain(nodes.toJson()), json(R"({"ignoreNodes":["Camera"]})"));
    nodes.addScaleNode("N", ScaleVector("1.0", "2.0", "3.0"));
    // A second scale for the same node replaces the first, which is why x reads "4.0" after the
    // round trip.
    nodes.addScaleNode("N", ScaleVector("4.0", "2.0", "3.0"));
    nodes.addVariantNode("N", "Red");
    nodes.addHiddenNode("H");
    auto back = NodeConfig::fromJson(plain(nodes.toJson()), "n");
    EXPECT_TRUE(sameNodeConfig(back, nodes));
    EXPECT_EQ(back.scaleNodes.at("N").x, "4.0");
    nodes.removeScaleNode("N");
    nodes.removeVariantNode("N");
    nodes.removeHiddenNode("H");
    nodes.removeIgnoreNode("Camera");
    EXPECT_EQ(plain(nodes.toJson()), json("{}"));
}

TEST(SceneConfig, DiffuseContents) {
    SceneConfig scene("s");
    MaterialConfig image("Wood");
    image.setValue(std::string("wood.png"), "diffuse.contents");
    MaterialConfig colour("Paint");
    colour.setValue(std::string("#FF0000"), "diffuse.contents");
    // The variant's own "v.png" must not show up below: the lookup by material name reads the
    // material's record.
    colour.addVariant(MaterialVariant("V", std::nullopt, {{"diffuse.contents", "v.png"}}));
    scene.materialConfig = {{"Wood", image}, {"Paint", colour}};
    EXPECT_EQ(scene.diffuseContents("Wood"), "wood.png");
    EXPECT_EQ(scene.diffuseContents("Paint"), "#FF0000");
    EXPECT_FALSE(scene.diffuseContents("Missing"));
}

// Without a scene the key is the name, else the material index, else "-". With a scene, both
// indices follow the name after "@", so scene 1 without a material index turns "Brick" into
// "Brick@1@-". The variant index is not part of the key: variant 5 leaves no trace in "Wood@2@0".
TEST(ConfigurationSelection, MaterialKeys) {
    using S = ConfigurationSelection;
    const std::tuple<S, std::optional<std::string>, const char*> cases[] = {
        {S(), std::nullopt, "-"},
        {S(), std::string("Wood"), "Wood"},
        {S(std::nullopt, 4, std::nullopt), std::nullopt, "4"},
        {S(0, 3, std::nullopt), std::nullopt, "@0@3"},
        {S(1, std::nullopt, std::nullopt), std::string("Brick"), "Brick@1@-"},
        {S(2, 0, 5), std::string("Wood"), "Wood@2@0"},
    };
    for (const auto& [selection, name, key] : cases)
        EXPECT_EQ(selection.materialKey(name), key) << key;
    EXPECT_EQ(S(0, std::nullopt, 2).description(), "sceneIndex: 0 materialIndex: - variantIndex: 2");
}

TEST(ConfigurationSelection, OrderAndGroups) {
    using S = ConfigurationSelection;
    // An absent index sorts before a present one, and the material index is compared before the
    // variant index, so (0, 0, 1) precedes (0, 1, none).
    EXPECT_LT(S(), S(0, std::nullopt, std::nullopt));
    EXPECT_LT(S(0, 0, 1), S(0, 1, std::nullopt));
    EXPECT_FALSE(S(0, 1, 2) < S(0, 1, 2));
    EXPECT_NE(S(0, 1, 2), S(0, 1, std::nullopt));
    // Equal selections must hash alike, or lookups in a hash container would miss them.
    EXPECT_EQ(ConfigurationSelectionHash{}(S(0, 1, 2)), ConfigurationSelectionHash{}(S(0, 1, 2)));

    // Selections that differ only in their variant share a group. Variant indices keep the order
    // of the input, here 2 before 0, and a selection without a variant makes a group with an empty
    // list.
    auto groups = S::materialSelection({S(0, 1, 2), S(0, 1, 0), S(std::nullopt, 1, std::nullopt)});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at("@0@1").variantIndices, (std::vector<Index>{2, 0}));
    EXPECT_TRUE(groups.at("1").variantIndices.empty());
    EXPECT_EQ(groups.at("@0@1").description(), "0/1 -> [2, 0]\n");
}
