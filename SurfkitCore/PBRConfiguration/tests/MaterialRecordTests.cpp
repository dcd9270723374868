/*
 * Pins down how a material record stores, reads and migrates its properties, all kept as text in a
 * dictionary, and how its variants, settings and names behave. Writing through setValue adds a
 * ".contents.type" marker that later decides how a property is read, while decoding from JSON
 * rewrites old keys instead. Variant indices are plain numbers that may point past the list, so
 * the tests also fix what each accessor returns then. The last test covers the texts of the error
 * type and their translation.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/Localized.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRConfiguration/PBRError.h"
#include "SurfkitCore/PBRConfiguration/tests/TestSupport.h"

using namespace surfkit;
using surfkit::testing::json;
using surfkit::testing::plain;

// A marker is written for the bare "roughness" and for a single name followed by ".contents", even
// an unknown one such as "anything". "lighting", "metallic", "diffuse.intensity" and the deeper
// "a.b.contents" get none. The whole text must read as a number to count as floatValue: " 0.5"
// with its leading space is a stringValue, while "1e50" is a floatValue although it exceeds the
// range of a float. An identity transform leaves no entry at all.
TEST(MaterialDictionary, WritingKeepsContentsMarkers) {
    struct Case {
        const char* key;
        const char* value;
        MaterialDictionary expected;
    };
    const Case cases[] = {
        {"roughness", "0.5", {{"roughness", "0.5"}, {"roughness.contents.type", "floatValue"}}},
        {"roughness.contents",
         "a/r.png",
         {{"roughness.contents", "a/r.png"}, {"roughness.contents.type", "stringValue"}}},
        {"anything.contents", "1", {{"anything.contents", "1"}, {"anything.contents.type", "floatValue"}}},
        {"roughness", " 0.5", {{"roughness", " 0.5"}, {"roughness.contents.type", "stringValue"}}},
        {"roughness", "", {{"roughness", ""}, {"roughness.contents.type", "stringValue"}}},
        {"roughness", "1e50", {{"roughness", "1e50"}, {"roughness.contents.type", "floatValue"}}},
        {"roughness.contents", "-1e-50", {{"roughness.contents", "-1e-50"}, {"roughness.contents.type", "floatValue"}}},
        {"lighting", "0.5", {{"lighting", "0.5"}}},
        {"metallic", "0.5", {{"metallic", "0.5"}}},
        {"diffuse.intensity", "0.5", {{"diffuse.intensity", "0.5"}}},
        {"a.b.contents", "0.5", {{"a.b.contents", "0.5"}}},
        {"diffuse.contentsTransform", platform::scene::TransformIdentityString.data(), {}},
        {"diffuse.contentsTransform", "0 0 1 1 0", {}}, // the five-number identity
        {"diffuse.contentsTransform", "0 0 2 2 0", {{"diffuse.contentsTransform", "0 0 2 2 0"}}},
        {"diffuse.contentsTransform", "not a transform", {{"diffuse.contentsTransform", "not a transform"}}},
    };
    for (const auto& c : cases) {
        MaterialConfig record("M");
        record.setValue(std::string(c.value), c.key);
        EXPECT_EQ(record.material, c.expected) << c.key << " = " << c.value;
    }
    MaterialConfig record("M");
    record.setValue(std::string("0.5"), "roughness");
    record.setValue(std::nullopt, "roughness");
    EXPECT_EQ(record.material, (MaterialDictionary{{"roughness.contents.type", "floatValue"}})); // marker stays
}

TEST(MaterialDictionary, LookupAndKinds) {
    MaterialConfig number("M");
    number.setValue(std::string("0.5"), "roughness");
    EXPECT_EQ(number.valueForString("roughness", true), "0.5");
    EXPECT_EQ(number.valueForString("roughness.contents", true), "0.5");
    // The flag lets a lookup move between the bare key and its ".contents" form. Without it only
    // the exact key is read, and the value was stored under "roughness".
    EXPECT_EQ(number.valueForString("roughness.contents", false), std::nullopt);
    EXPECT_EQ(number.materialPropertyType(MaterialKeys::roughness), MaterialPropertyType::floatValue);

    MaterialConfig path("M");
    path.setValue(std::string("a/r.png"), "roughness.contents");
    EXPECT_EQ(path.valueForKey(MaterialKeys::roughness, true), "a/r.png");
    EXPECT_EQ(path.imageFiles(), std::vector<std::string>{"a/r.png"});

    MaterialConfig both("M");
    both.setValue(std::string("0.3"), "roughness");
    // Both writes share one marker, and 0.9 leaves it at floatValue, so the bare 0.3 is returned
    // even when ".contents" is asked for. Once the bare entry is erased, the lookup falls through
    // to 0.9.
    both.setValue(std::string("0.9"), "roughness.contents");
    EXPECT_EQ(both.valueForString("roughness.contents", true), "0.3"); // the bare number wins when marked
    both.material.erase("roughness");
    EXPECT_EQ(both.valueForString("roughness.contents", true), "0.9");

    // The kind is read from the text with exact spelling. "Metallic" with a capital, the empty
    // string and "0.5 " with a trailing space match no other kind and so count as images.
    const std::pair<const char*, MaterialPropertyType> kinds[] = {
        {"#FF0000", MaterialPropertyType::color},
        {"metallic", MaterialPropertyType::metallic},
        {"dielectric", MaterialPropertyType::dielectric},
        {"Metallic", MaterialPropertyType::image},
        {"", MaterialPropertyType::image},
        {"1e3", MaterialPropertyType::floatValue},
        {"1e50", MaterialPropertyType::floatValue},
        {"0.5 ", MaterialPropertyType::image},
    };
    for (const auto& [value, kind] : kinds) {
        MaterialConfig record("M");
        record.setValue(std::string(value), "diffuse.contents");
        EXPECT_EQ(record.materialPropertyType("diffuse"), kind) << value;
    }
    // A property with no entry is unknown, which differs from an empty string stored for it: that
    // one reads as an image.
    EXPECT_EQ(MaterialConfig("M").materialPropertyType("diffuse"), MaterialPropertyType::unknown);

    MaterialConfig lighting("M", "PBR", MaterialKeys::lighting);
    // "PBR" is not recognised as a lighting mode here. The translation to "Physically Based" is
    // seen when a record is decoded from JSON, as LegacyPropertyKeys shows.
    EXPECT_FALSE(lighting.lightingMode());
    lighting.setValue(std::string("Blinn"), "lighting");
    EXPECT_EQ(lighting.lightingMode(), MaterialLightingMode::blinn);

    // A path under ".contents" whose property reads as a colour is no image file; duplicates stay.
    MaterialConfig files("M");
    // The dictionary is filled directly, so no markers are added but the one given. That marker
    // and the bare 0.2 make roughness a number, which is why r.png is not listed; x.png is used by
    // two properties and comes back twice.
    files.material = {{"diffuse.contents", "x.png"},    {"normal.contents", "x.png"},
                      {"emission.contents", "#000000"}, {"roughness", "0.2"},
                      {"roughness.contents", "r.png"},  {"roughness.contents.type", "floatValue"}};
    EXPECT_EQ(files.imageFiles(), (std::vector<std::string>{"x.png", "x.png"}));

    // Asking for a field builds both label and key from the key path, "diffuse.intensity"; the
    // label "Diffuse" is not carried over.
    auto row = MaterialConfig::materialProperty(
        MaterialProperty("Diffuse", MaterialKeys::diffuse, {MaterialPropertyType::color}),
        MaterialPropertyField::intensity);
    EXPECT_EQ(row.label, "diffuse.intensity");
    EXPECT_EQ(row.key, "diffuse.intensity");
}

// Decoding moves old keys to their present names without adding type markers. "Metallic" turns
// into a metalness of 1.0 under both keys, and any other "metallic" text is dropped. A bare
// metalness of 0.3 overwrites the image path under ".contents", whereas for roughness an existing
// ".contents" wins and the bare value goes. The misspelt "lightning" replaces "lighting" when both
// are there, so Blinn beats Phong.
TEST(MaterialConfigJson, LegacyPropertyKeys) {
    struct Case {
        const char* material;
        MaterialDictionary expected;
    };
    const Case cases[] = {
        {R"({"metallic":"Metallic"})", {{"metalness", "1.0"}, {"metalness.contents", "1.0"}}},
        {R"({"metallic":"x","metalness":"0.3","metalness.contents":"m.png"})",
         {{"metalness", "0.3"}, {"metalness.contents", "0.3"}}},
        {R"({"metallic":"x"})", {}},
        {R"({"roughness":"0.7","roughness.contents":"r.png"})", {{"roughness.contents", "r.png"}}},
        {R"({"roughness":"0.7"})", {{"roughness.contents", "0.7"}}},
        {R"({"lightning":"PBR"})", {{"lighting", "Physically Based"}}},
        {R"({"lightning":"Blinn","lighting":"Phong"})", {{"lighting", "Blinn"}}},
        {R"({"lighting":"PBR"})", {{"lighting", "Physically Based"}}},
    };
    for (const auto& c : cases) {
        auto record = MaterialConfig::fromJson(json(std::string(R"({"name":"M","material":)") + c.material + "}"), "m");
        EXPECT_EQ(record.material, c.expected) << c.material;
    }
    // Variants migrate only metalness; roughness and lightning stay as they are.
    auto variant = MaterialVariant::fromJson(
        json(R"({"name":"V","material":{"metalness":"0.2","metallic":"1","roughness":"0.1","lightning":"PBR"}})"), "v");
    EXPECT_EQ(variant.material,
              (MaterialDictionary{{"metalness.contents", "0.2"}, {"roughness", "0.1"}, {"lightning", "PBR"}}));
}

// Only the name is required, and an absent material is written back as an empty object. Values are
// not converted on the way in: a number for a material entry, a text or a fraction for
// variantIndex, and a variant without a name each fail the whole record.
TEST(MaterialConfigJson, MinimalRecordAndFailures) {
    auto record = MaterialConfig::fromJson(json(R"({"name":"M"})"), "m");
    EXPECT_EQ(plain(record.toJson()), json(R"({"name":"M","material":{}})"));
    const char* failing[] = {R"({})",
                             R"({"name":1})",
                             R"({"name":"M","material":{"a":1}})",
                             R"({"name":"M","variantIndex":"1"})",
                             R"({"name":"M","variantIndex":1.5})",
                             R"({"name":"M","variants":[{"material":{}}]})",
                             R"({"name":"M","setting":{}})",
                             R"({"name":"M","filterConfig":{"crop":1}})"};
    for (const char* input : failing)
        EXPECT_THROW(MaterialConfig::fromJson(json(input), "m"), DecodingError) << input;
}

TEST(MaterialConfig, VariantIndices) {
    // Index 2 in a list of one variant is kept and written back unchanged, but it selects nothing,
    // so the record itself is the selected configuration.
    auto record = MaterialConfig::fromJson(json(R"({"name":"M","variantIndex":2,"variants":[{"name":"A"}]})"), "m");
    EXPECT_EQ(record.variantIndex(), 2);
    EXPECT_FALSE(record.selectedVariant());
    EXPECT_FALSE(record.currentVariantName());
    EXPECT_FALSE(record.selectedConfiguration().isVariant);
    EXPECT_EQ(plain(record.toJson())["variantIndex"], 2);

    MaterialConfig two("M");
    two.addVariant(MaterialVariant("A"));
    two.addVariant(MaterialVariant("B"));
    two.setVariantIndex(0);
    // The two indices are separate. selectedVariant() and the JSON follow selectedVariantIndex,
    // giving B and 1, while selectedConfiguration() follows variantIndex and gives A.
    two.selectedVariantIndex = 1;
    EXPECT_EQ(two.selectedVariant()->name, "B");
    EXPECT_EQ(two.selectedConfiguration().name, "A");
    EXPECT_EQ(plain(two.toJson())["variantIndex"], 1);

    two.setVariantIndex(1);
    // B moves from place 1 to place 0, but variantIndex stays 1 and now points past the end, so
    // there is no current variant name. Callers that remove an earlier variant must set the index
    // again themselves.
    two.removeVariant(0); // indices are not shifted
    EXPECT_EQ(two.variantIndex(), 1);
    EXPECT_FALSE(two.currentVariantName());
    two.removeVariant(5); // outside the list: nothing
    EXPECT_EQ(two.variants().size(), 1u);
    two.setVariantIndex(0);
    // Removing the very variant that variantIndex points at clears both indices, unlike the
    // removal of an earlier one above.
    two.removeVariant(0);
    EXPECT_FALSE(two.variantIndex());
    EXPECT_FALSE(two.selectedVariantIndex);
    // The list is empty by now, and replacing at an index outside it adds nothing.
    two.replaceVariant(0, MaterialVariant("X"));
    EXPECT_TRUE(two.variants().empty());
}

TEST(MaterialConfig, VariantsSettingsAndNames) {
    MaterialConfig record("M");
    auto plainVariant = record.addVariant("Plain");
    EXPECT_FALSE(plainVariant.filterConfig);
    // A new variant takes over the filter configuration the record has at that moment, so "Plain",
    // added earlier, has none. Adding a variant does not select it either.
    record.filterConfig.emplace();
    auto copied = record.addVariant("Copy");
    EXPECT_EQ(copied.filterConfig, record.filterConfig); // the identity is copied too
    EXPECT_FALSE(record.variantIndex());

    PBRConfigurationSetting locked;
    locked.setProperty(PBRProperty(true), PBRConfigurationSetting::SettingKey::lockForEditing);
    // A name that matches no variant stores the setting on the record itself, and reading under
    // such a name returns the record's setting. A known variant keeps its own once set, and falls
    // back to the record's until then.
    record.setSetting(locked, std::string("Nobody"));
    EXPECT_EQ(record.setting, locked);
    EXPECT_EQ(record.settingFor(std::string("Nobody")), locked);
    record.setSetting(PBRConfigurationSetting(), std::string("Copy"));
    EXPECT_EQ(record.settingFor(std::string("Copy")), PBRConfigurationSetting());
    EXPECT_EQ(record.settingFor(std::string("Plain")), locked); // no setting of its own

    record.setName("Renamed", "Copy");
    EXPECT_EQ(record.variants()[1].name, "Renamed");
    // Renaming is stricter than storing a setting: an unknown variant name changes nothing, and
    // the record is not renamed in its place.
    record.setName("Other", "Nobody");
    EXPECT_EQ(record.name, "M");

    auto copy = MaterialConfig("N", record);
    EXPECT_EQ(copy.name, "N");
    EXPECT_EQ(copy.variants().size(), 2u);

    auto decoded = MaterialVariant::fromJson(json(R"({"name":"V","filterConfig":{}})"), "v");
    // Two decodings of the same text differ because each gets a filter configuration with its own
    // identity; a copy keeps the identity and so compares equal.
    EXPECT_NE(decoded, MaterialVariant::fromJson(json(R"({"name":"V","filterConfig":{}})"), "v"));
    MaterialVariant same = decoded;
    EXPECT_EQ(same, decoded);
}

TEST(PBRError, Texts) {
    // The trailing slash is ignored and only the last path component, y.png, appears in the texts.
    auto error = PBRError::fileError("/a/b/y.png/");
    EXPECT_EQ(error.errorDescription(), "File operation error y.png.");
    EXPECT_EQ(error.failureReason(), "A problem happend while processing file: y.png.");
    EXPECT_EQ(PBRError::fileError("/a/b/y.png").errorDescription(), error.errorDescription());
    // The translation is looked up by the finished text, detail included, so the table entry has
    // to contain "no scene" as well. The table is reached through static calls and must be
    // cleared, or the later checks would see the translated text.
    platform::foundation::StringTable::load({{"Internal error. no scene", "Interner Fehler. no scene"}});
    EXPECT_EQ(PBRError::internalError("no scene").errorDescription(), "Interner Fehler. no scene");
    platform::foundation::StringTable::clear();
    auto internal = PBRError::internalError("no scene");
    EXPECT_EQ(internal.errorDescription(), "Internal error. no scene");
    EXPECT_EQ(internal.errorCode(), PBRError::Code::internalError);
}
