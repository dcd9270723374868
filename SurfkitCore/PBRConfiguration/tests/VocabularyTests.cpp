/*
 * Pins the texts and tables of the material vocabulary: keys, property types and fields, lighting
 * modes, transparency modes, filter names and the inspector's rows. The first tests check that
 * values and texts convert both ways, then compare the texts, in order, with literals written
 * here. The later ones follow a key outwards, to its scene-graph name, its contents path, its
 * material slot and its filter name. The last group checks which rows each lighting model offers
 * and how a row's key becomes a property path. Several checks index by position, so the order of a
 * list matters as much as its content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRConfiguration/MaterialProperty.h"

using namespace surfkit;

namespace {
// The ASSERT leaves only this helper, not the calling test, so a list of the wrong length skips
// its own loop while the remaining lists are still checked. The set drops duplicates: if two of 35
// keys shared a text it would hold 34 entries and the last check would fail.
template <typename E> void expectRoundTrip(const std::vector<E>& cases, size_t count) {
    ASSERT_EQ(cases.size(), count);
    std::set<std::string> texts;
    for (E value : cases) {
        EXPECT_EQ(fromRawValue<E>(rawValue(value)), value) << rawValue(value);
        texts.insert(rawValue(value));
    }
    EXPECT_EQ(texts.size(), count); // every text once
}
} // namespace

// The counts are literals, so adding or removing a case fails here until the number is changed
// along with the written-out lists in the next test.
TEST(Vocabulary, EveryCaseHasItsOwnText) {
    expectRoundTrip(allMaterialKeys(), 35);
    expectRoundTrip(allMaterialPropertyTypes(), 6);
    expectRoundTrip(allMaterialPropertyFields(), 11);
    expectRoundTrip(allMaterialLightingModes(), 5);
    expectRoundTrip(transparencyModes::allValues(), 4);
    expectRoundTrip(filterNames::allCases(), 10);
}

// The texts below are those documents store and the inspector shows; they are written out here, not taken from
// the tables under test, so a misspelt or moved entry shows up.
template <typename E> std::vector<std::string> textsOf(const std::vector<E>& cases) {
    std::vector<std::string> texts;
    for (E value : cases)
        texts.push_back(rawValue(value));
    return texts;
}

// Whole vectors are compared, so a swapped pair fails just as a misspelling does.
TEST(Vocabulary, TextsInTheirOrder) {
    using Texts = std::vector<std::string>;
    const Texts keys = {"lighting",
                        "diffuse",
                        "normal",
                        "emission",
                        "illumination",
                        "displacement",
                        "roughness",
                        "metalness",
                        "metallic",
                        "occlusion",
                        "intensity",
                        "specular",
                        "reflective",
                        "transparent",
                        "multiply",
                        "ambient",
                        "occlusion.intensity",
                        "clearCoat",
                        "clearCoatNormal",
                        "clearCoatRoughness",
                        "glass",
                        "transparency",
                        "isLitPerPixel",
                        "isDoubleSided",
                        "fillMode",
                        "cullMode",
                        "transparencyMode",
                        "locksAmbientWithDiffuse",
                        "writesToDepthBuffer",
                        "colorBufferWriteMask",
                        "readsFromDepthBuffer",
                        "fresnelExponent",
                        "blendMode",
                        "metallicRoughnessOcclusion",
                        "KHR_materials_clearcoat"};
    EXPECT_EQ(textsOf(allMaterialKeys()), keys);
    // The scene-graph name of each key: its own text but for two.
    Texts sceneNames;
    for (MaterialKeys key : allMaterialKeys())
        sceneNames.push_back(materialKeys::materialPropertyKey(key));
    Texts expectedNames = keys;
    // Index 8 is "metallic" and index 9 is "occlusion". After the first change both "metalness"
    // (index 7) and "metallic" have the scene name "metalness", so a scene name alone does not
    // tell which of the two keys it came from.
    expectedNames[8] = "metalness";
    expectedNames[9] = "ambientOcclusion";
    EXPECT_EQ(sceneNames, expectedNames);
    // This list has an order of its own, with "transparent" third although it comes fourteenth
    // among all keys. The texts are the keys' own, hence "occlusion" and not the scene name
    // "ambientOcclusion".
    EXPECT_EQ(textsOf(materialKeys::materialPropertyKeys()),
              (Texts{"diffuse", "normal", "transparent", "emission", "illumination", "displacement", "roughness",
                     "metalness", "occlusion", "specular", "reflective", "multiply", "ambient", "clearCoat",
                     "clearCoatNormal", "clearCoatRoughness", "transparency"}));

    EXPECT_EQ(textsOf(allMaterialPropertyTypes()),
              (Texts{"color", "floatValue", "image", "metallic", "dielectric", "unknown"}));
    EXPECT_EQ(textsOf(allMaterialPropertyFields()),
              (Texts{"contents", "intensity", "minificationFilter", "magnificationFilter", "mipFilter",
                     "contentsTransform", "wrapS", "wrapT", "mappingChannel", "textureComponents", "maxAnisotropy"}));
    EXPECT_EQ(textsOf(allMaterialLightingModes()),
              (Texts{"Constant", "Lambert", "Blinn", "Phong", "Physically Based"}));
    EXPECT_EQ(textsOf(transparencyModes::allValues()), (Texts{"Default", "RGB Zero", "Single Layer", "Dual Layer"}));
    EXPECT_EQ(textsOf(filterNames::allCases()),
              (Texts{"Diffuse", "Normal", "Roughness", "Metallic", "Ambient Occlusion", "Displacement", "Coat",
                     "Coat Normal", "Coat Roughness", "default"}));
}

// Lookup is exact and case-sensitive, and goes by the text, not by the enumerator's name:
// "occlusion.intensity" is found while "occlusionIntensity" is not. Scene names, paths and the
// empty text are refused too.
TEST(Vocabulary, TextsThatNameNoCase) {
    EXPECT_EQ(fromRawValue<MaterialKeys>("occlusion.intensity"), MaterialKeys::occlusionIntensity);
    const char* noKeys[] = {"occlusionIntensity", "Diffuse", "ambientOcclusion", "diffuse.contents", ""};
    for (const char* text : noKeys)
        EXPECT_FALSE(fromRawValue<MaterialKeys>(text)) << text;
    EXPECT_FALSE(fromRawValue<MaterialLightingMode>("PBR"));
    EXPECT_FALSE(fromRawValue<MaterialLightingMode>("physically based"));
    EXPECT_EQ(fromRawValue<MaterialLightingMode>("Physically Based"), MaterialLightingMode::pbr);
    EXPECT_FALSE(fromRawValue<MaterialTransparencyMode>("none"));
    // The enumerator none is a real case with the text "Default", which is why looking up "none"
    // just above finds nothing.
    EXPECT_EQ(rawValue(MaterialTransparencyMode::none), "Default");
    EXPECT_FALSE(fromRawValue<MaterialPropertyType>("stringValue"));
}

TEST(Vocabulary, PropertyKeys) {
    const auto& keys = materialKeys::materialPropertyKeys();
    ASSERT_EQ(keys.size(), 17u);
    EXPECT_EQ(keys[2], MaterialKeys::transparent);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), MaterialKeys::metallic), 0);
    // Membership is tested on the key's own text. "metallic" and "ambientOcclusion" are therefore
    // no property keys, although the first maps to a scene name and the second is one.
    const std::pair<const char*, bool> cases[] = {
        {"metalness", true},         {"occlusion", true}, {"transparency", true},        {"metallic", false},
        {"ambientOcclusion", false}, {"lighting", false}, {"metalness.contents", false}, {"", false}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(materialKeys::isPropertyKey(text), expected) << text;

    // The path is the scene name followed by ".contents", so metallic gives "metalness.contents"
    // and occlusion gives "ambientOcclusion.contents". The lighting row shows that a path is
    // composed even for a key outside the property keys; the function does not filter.
    const std::pair<MaterialKeys, const char*> contents[] = {
        {MaterialKeys::diffuse, "diffuse.contents"},
        {MaterialKeys::metallic, "metalness.contents"},
        {MaterialKeys::occlusion, "ambientOcclusion.contents"},
        {MaterialKeys::lighting, "lighting.contents"},
        {MaterialKeys::occlusionIntensity, "occlusion.intensity.contents"},
    };
    for (const auto& [key, path] : contents)
        EXPECT_EQ(materialKeys::contentsPath(key), path);
    EXPECT_EQ(materialKeys::materialPropertyKey(MaterialKeys::metalness), "metalness");
}

// Going from slot to key and back must return the same slot, so no two slots may share a key. A
// slot added to the scene's table is covered without a change here, provided its key's text equals
// the slot's name.
TEST(Vocabulary, EverySlotHasTheKeyOfItsNameExceptOcclusionAndIllumination) {
    using platform::scene::MaterialSlot;
    for (const auto& info : platform::scene::materialSlots) {
        const MaterialKeys key = materialKeys::slotKey(info.slot);
        EXPECT_EQ(materialKeys::slot(key), info.slot);
        const char* expected = info.slot == MaterialSlot::ambientOcclusion   ? "occlusion"
                               : info.slot == MaterialSlot::selfIllumination ? "illumination"
                                                                             : nullptr;
        EXPECT_EQ(rawValue(key), expected ? std::string(expected) : std::string(info.name));
    }
    // These keys have no slot, and the lookup must say so with an empty result. Metallic is among
    // them even though its scene name is the same as that of metalness.
    for (const MaterialKeys key : {MaterialKeys::metallic, MaterialKeys::transparency, MaterialKeys::lighting,
                                   MaterialKeys::occlusionIntensity}) {
        EXPECT_FALSE(materialKeys::slot(key)) << rawValue(key);
    }
    // The property sub-paths are the names of the scene's property fields.
    for (const MaterialPropertyField field : allMaterialPropertyFields()) {
        // The enumerator's number is used as an index into the scene's field table, so both must
        // keep the same order. Inserting a field in one of them alone shifts the names after it
        // and fails here.
        EXPECT_EQ(rawValue(field), platform::scene::MaterialProperty::fields[static_cast<std::size_t>(field)].name);
    }
}

TEST(FilterNames, MapsAndTheirProperties) {
    struct Row {
        FilterName name;
        const char* text;
        // Empty for the undefined filter alone, which stands for no material key. The metallic
        // filter maps to the metalness key, not to the key called metallic.
        std::optional<MaterialKeys> key;
        // The scene-graph name, not the key's text: the occlusion filter gives "ambientOcclusion"
        // while its key reads "occlusion".
        std::optional<std::string> property;
        // Not the position in allCases(): Roughness is listed before Metallic there but ranks 4
        // against 3. Ranks start at 1, and undefined has the highest, 10.
        int rank;
    };
    using K = MaterialKeys;
    const Row rows[] = {
        {FilterName::diffuse, "Diffuse", K::diffuse, "diffuse", 1},
        {FilterName::normal, "Normal", K::normal, "normal", 2},
        {FilterName::roughness, "Roughness", K::roughness, "roughness", 4},
        {FilterName::metallic, "Metallic", K::metalness, "metalness", 3},
        {FilterName::occlusion, "Ambient Occlusion", K::occlusion, "ambientOcclusion", 5},
        {FilterName::displacement, "Displacement", K::displacement, "displacement", 6},
        {FilterName::coat, "Coat", K::clearCoat, "clearCoat", 7},
        {FilterName::coatNormal, "Coat Normal", K::clearCoatNormal, "clearCoatNormal", 8},
        {FilterName::coatRoughness, "Coat Roughness", K::clearCoatRoughness, "clearCoatRoughness", 9},
        {FilterName::undefined, "default", std::nullopt, std::nullopt, 10},
    };
    ASSERT_EQ(filterNames::allCases().back(), FilterName::undefined);
    for (const auto& row : rows) {
        EXPECT_EQ(rawValue(row.name), row.text);
        EXPECT_EQ(filterNames::materialConfigKey(row.name), row.key) << row.text;
        EXPECT_EQ(filterNames::materialPropertyKey(row.name), row.property) << row.text;
        EXPECT_EQ(filterNames::rank(row.name), row.rank) << row.text;
    }
    // fromName also takes the names "Occlusion" and "Metalness", whose cases have the texts
    // "Ambient Occlusion" and "Metallic". The strict fromRawValue refuses "Occlusion", so the two
    // lookups are not interchangeable.
    EXPECT_EQ(filterNames::fromName("Occlusion"), FilterName::occlusion);
    EXPECT_EQ(filterNames::fromName("Metalness"), FilterName::metallic);
    EXPECT_FALSE(fromRawValue<FilterName>("Occlusion"));
    EXPECT_FALSE(fromRawValue<FilterName>("diffuse"));
}

TEST(MaterialPropertyTable, RowsPerLightingModel) {
    const auto& table = MaterialProperty::lightingModes();
    const std::pair<MaterialLightingMode, size_t> expected[] = {{MaterialLightingMode::constant, 9},
                                                                {MaterialLightingMode::lambert, 10},
                                                                {MaterialLightingMode::blinn, 11},
                                                                {MaterialLightingMode::phong, 11},
                                                                {MaterialLightingMode::pbr, 13}};
    // Has to stop the test on a mismatch, because the loop indexes expected by the table's size
    // and the lines after it use fixed positions up to 4.
    ASSERT_EQ(table.size(), 5u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].first, expected[i].first);
        EXPECT_EQ(table[i].second.size(), expected[i].second);
    }
    EXPECT_EQ(table[2].second, table[3].second);
    // Position 4 is the physically based model, as the loop has just checked. Its 13 rows run from
    // 0 to 12, so index 11 is the last but one and back() is Displacement.
    const auto& physical = table[4].second;
    EXPECT_EQ(physical[1].label, "Metalness");
    EXPECT_EQ(physical[1].key, "metalness");
    // The two differ in the kinds they accept: Roughness lists "color" beside a number and an
    // image, whereas Metalness lists "metallic", "dielectric", "floatValue" and "image" but no
    // colour.
    EXPECT_FALSE(physical[1].isColorProperty());
    EXPECT_TRUE(physical[2].isColorProperty()); // Roughness
    EXPECT_EQ(physical[11].label, "Coat Roughn.");
    EXPECT_EQ(physical[11].key, "clearCoatRoughness");
    EXPECT_EQ(physical.back().label, "Displacement");
}

TEST(MaterialPropertyTable, RowsAreThoseOfTheInspector) {
    // label, key and accepted kinds of every row, per lighting model, as the inspector shows them.
    using Row = std::tuple<std::string, std::string, std::vector<std::string>>;
    const std::vector<std::string> colorImage = {"color", "image"};
    // Keyed by label so that each model below can be written as a plain list of labels. A row
    // looks the same in every model that shows it. The keys are the key texts, so Occlusion has
    // "occlusion" here and not its scene name.
    const std::map<std::string, Row> rows = {
        {"Diffuse", {"Diffuse", "diffuse", colorImage}},
        {"Normal", {"Normal", "normal", colorImage}},
        {"Specular", {"Specular", "specular", colorImage}},
        {"Reflective", {"Reflective", "reflective", colorImage}},
        {"Transparent", {"Transparent", "transparent", colorImage}},
        {"Occlusion", {"Occlusion", "occlusion", colorImage}},
        {"Illumination", {"Illumination", "illumination", colorImage}},
        {"Emission", {"Emission", "emission", colorImage}},
        {"Multiply", {"Multiply", "multiply", colorImage}},
        {"Ambient", {"Ambient", "ambient", colorImage}},
        {"Displacement", {"Displacement", "displacement", colorImage}},
        {"Metalness", {"Metalness", "metalness", {"metallic", "dielectric", "floatValue", "image"}}},
        {"Roughness", {"Roughness", "roughness", {"floatValue", "color", "image"}}},
        {"Coat", {"Coat", "clearCoat", {"floatValue", "color", "image"}}},
        {"Coat Normal", {"Coat Normal", "clearCoatNormal", colorImage}},
        {"Coat Roughn.", {"Coat Roughn.", "clearCoatRoughness", {"floatValue", "color", "image"}}},
    };
    using Labels = std::vector<std::string>;
    const Labels blinn = {"Diffuse",      "Specular", "Normal",   "Reflective", "Transparent", "Occlusion",
                          "Illumination", "Emission", "Multiply", "Ambient",    "Displacement"};
    // Lambert is Constant plus Normal, and Blinn adds Specular to that, which gives 9, 10 and 11
    // rows. The physically based model drops Specular, Reflective and Ambient from those 11 and
    // adds Metalness, Roughness and three coat rows, which gives 13.
    const std::vector<std::pair<std::string, Labels>> expected = {
        {"Constant",
         {"Diffuse", "Reflective", "Transparent", "Occlusion", "Illumination", "Emission", "Multiply", "Ambient",
          "Displacement"}},
        {"Lambert",
         {"Diffuse", "Normal", "Reflective", "Transparent", "Occlusion", "Illumination", "Emission", "Multiply",
          "Ambient", "Displacement"}},
        {"Blinn", blinn},
        {"Phong", blinn},
        {"Physically Based",
         {"Diffuse", "Metalness", "Roughness", "Normal", "Transparent", "Occlusion", "Illumination", "Emission",
          "Multiply", "Coat", "Coat Normal", "Coat Roughn.", "Displacement"}},
    };
    const auto& table = MaterialProperty::lightingModes();
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Adds the lighting model's name to a failure message, since the checks below are the same
        // for each model.
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(rawValue(table[i].first), expected[i].first);
        std::vector<Row> got, want;
        for (const MaterialProperty& row : table[i].second)
            got.emplace_back(row.label, row.key, textsOf(row.properties));
        // at() throws for a label missing from rows, so a typing error in the lists above fails
        // the test instead of quietly adding an empty row.
        for (const std::string& label : expected[i].second)
            want.push_back(rows.at(label));
        EXPECT_EQ(got, want);
    }
}

// A text that names a key is translated to its scene name; any other text, such as "custom" or the
// capitalised "Diffuse", passes through unchanged. The path functions build on this, so unknown
// keys still give a usable path like "custom.wrapS".
TEST(MaterialPropertyTable, KeysAndPaths) {
    const std::pair<const char*, const char*> keys[] = {
        {"metallic", "metalness"}, {"metalness", "metalness"}, {"occlusion", "ambientOcclusion"},
        {"diffuse", "diffuse"},    {"Diffuse", "Diffuse"},     {"occlusion.intensity", "occlusion.intensity"},
        {"custom", "custom"}};
    for (const auto& [key, property] : keys)
        EXPECT_EQ(MaterialProperty::propertyKey(key), property) << key;
    EXPECT_EQ(MaterialProperty::propertyPath("occlusion", MaterialPropertyField::contents),
              "ambientOcclusion.contents");
    EXPECT_EQ(MaterialProperty::propertyPath("custom", MaterialPropertyField::wrapS), "custom.wrapS");
    // A row built from an enumerator holds the key's text. An empty list of accepted kinds is
    // allowed.
    EXPECT_EQ(MaterialProperty("x", MaterialKeys::occlusionIntensity, {}).key, "occlusion.intensity");
}
