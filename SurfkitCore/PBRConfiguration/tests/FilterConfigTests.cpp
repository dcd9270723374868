#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/FilterConfig.h"
#include "SurfkitCore/PBRConfiguration/tests/TestSupport.h"

using namespace surfkit;
using surfkit::testing::json;
using surfkit::testing::plain;

namespace {

// A small set of factory defaults: two maps, one used and one not.
FilterSettingDictionary smallDefaults() {
    return {
        {"Diffuse", FilterSetting(true, false, 1, 1.0f, {Vector2D("0.0", "0.0"), Vector2D("1.0", "1.0")}, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt)},
        {"Metallic", FilterSetting(false, false, 1, 1.0f, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    };
}

std::set<std::string> writtenMaps(const FilterConfig& config, const FilterSettingDictionary& defaults) {
    std::set<std::string> names;
    Json written = plain(config.toJson(defaults));
    for (auto& [name, value] : written["filterSetting"].items())
        names.insert(name);
    return names;
}

} // namespace

TEST(FilterConfig, EncodePolicies) {
    auto defaults = smallDefaults();
    FilterConfig config;
    config.filterSetting["Diffuse"] = defaults.at("Diffuse");   // equal to its default (other id)
    config.filterSetting["Metallic"] = defaults.at("Metallic"); // equal, and not in use
    config.filterSetting["Metallic"].id = "another identity";
    FilterSetting changed = defaults.at("Metallic");
    changed.useAlternateFilter = true;
    config.filterSetting["Coat"] = changed; // no default under this key
    FilterSetting unused = defaults.at("Metallic");
    unused.filterMethod = 2;
    config.filterSetting["Normal"] = unused; // no default, not in use

    using P = FilterConfig::EncodePolicy;
    const std::pair<P, std::set<std::string>> cases[] = {
        {P::onlyChangedSetting, {"Coat", "Normal"}},
        {P::usedSetting, {"Diffuse", "Coat"}},
        {P::allSettings, {"Diffuse", "Metallic", "Coat", "Normal"}},
    };
    for (const auto& [policy, expected] : cases) {
        config.encodePolicy = policy;
        EXPECT_EQ(writtenMaps(config, defaults), expected) << static_cast<int>(policy);
    }
    config.encodePolicy = P::onlyChangedSetting;
    config.filterSetting["Diffuse"].filterValues.contrastValue = "0.5";
    EXPECT_TRUE(writtenMaps(config, defaults).contains("Diffuse"));
    EXPECT_EQ(writtenMaps(config, {}).size(), 4u); // without defaults every recipe is written
}

TEST(FilterConfig, EmptyObjectAndCropLength) {
    auto empty = FilterConfig::fromJson(json("{}"), "f");
    EXPECT_FALSE(empty.imageFile);
    EXPECT_FALSE(empty.crop);
    EXPECT_TRUE(empty.filterSetting.empty());
    EXPECT_EQ(empty.encodePolicy, FilterConfig::EncodePolicy::onlyChangedSetting);
    EXPECT_EQ(plain(empty.toJson({})), json(R"({"filterSetting":{}})"));

    const char* point = R"({"x":"0.0","y":"1.0"})";
    auto crop = [&](int count) {
        std::string list = "[";
        for (int i = 0; i < count; ++i)
            list += std::string(i ? "," : "") + point;
        return json(R"({"crop":)" + list + "]}");
    };
    EXPECT_FALSE(FilterConfig::fromJson(crop(3), "f").crop);
    EXPECT_FALSE(FilterConfig::fromJson(crop(5), "f").crop);
    EXPECT_EQ(FilterConfig::fromJson(crop(4), "f").crop->size(), 4u);

    FilterConfig three;
    three.crop = std::vector<Vector2D>(3, Vector2D("0.0", "0.0"));
    EXPECT_FALSE(plain(three.toJson({})).contains("crop"));

    const char* failing[] = {R"({"crop":{}})", R"({"imageFile":3})", R"({"filterSetting":{"Diffuse":[]}})",
                             R"({"crop":[{"x":"1"},{"x":"1","y":"1"},{"x":"1","y":"1"},{"x":"1","y":"1"}]})"};
    for (const char* input : failing)
        EXPECT_THROW(FilterConfig::fromJson(json(input), "f"), DecodingError) << input;
}

TEST(FilterConfig, DisplacementContrastMigration) {
    const std::pair<const char*, std::string> cases[] = {
        {"2", "0.08"},
        {"25", "1.0"},
        {"10", "0.39999998"},
        {"1", "1"},
        {"0.5", "0.5"},
        {"abc", "abc"},
        {"2,5", platform::foundation::textFromFloat(2.5f * 0.04f)}, // a decimal comma is read too
    };
    for (const auto& [stored, expected] : cases) {
        auto input =
            json(R"({"filterSetting":{"Displacement":{"filterValues":{"contrastValue":")" + std::string(stored) +
                 R"("}},"Normal":{"filterValues":{"contrastValue":")" + std::string(stored) + R"("}}}})");
        auto config = FilterConfig::fromJson(input, "f");
        EXPECT_EQ(config.filterSetting.at("Displacement").filterValues.contrastValue, expected) << stored;
        EXPECT_EQ(config.filterSetting.at("Normal").filterValues.contrastValue, stored) << stored;
    }
}

TEST(FilterConfig, ImageFileRewrite) {
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ASSERT_FALSE(home.empty());
    const std::pair<std::string, std::string> cases[] = {
        {"~/Pictures/wood.jpg", home + "/Pictures/wood.jpg"},
        {"/data/wood.jpg", "/data/wood.jpg"},
        {"relative/wood.jpg", "relative/wood.jpg"},
        {FilterConfig::legacyExamplesFolder + "/Bricks/brick.jpg",
         home + "/.local/share/Lumatex/Examples/Bricks/brick.jpg"},
        {FilterConfig::legacyExamplesFolder + "/", home + "/.local/share/Lumatex/Examples"},
    };
    for (const auto& [stored, expected] : cases) {
        auto config = FilterConfig::fromJson(json(R"({"imageFile":")" + stored + R"("})"), "f");
        EXPECT_EQ(config.imageFile, expected) << stored;
    }
}

TEST(FilterConfig, IdentityDecidesEquality) {
    auto input = surfkit::testing::fixture("FilterConfig.json");
    auto first = FilterConfig::fromJson(input, "f");
    auto second = FilterConfig::fromJson(input, "f");
    EXPECT_NE(first, second);
    EXPECT_NE(FilterConfigHash{}(first), FilterConfigHash{}(second));
    FilterConfig copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_EQ(FilterConfigHash{}(copy), FilterConfigHash{}(first));
}

TEST(FilterConfig, GoldenRoundTrip) {
    auto first = FilterConfig::fromJson(surfkit::testing::fixture("FilterConfig.json"), "f");
    first.encodePolicy = FilterConfig::EncodePolicy::allSettings;
    auto again = FilterConfig::fromJson(plain(first.toJson({})), "f");
    again.id = first.id;
    again.encodePolicy = first.encodePolicy;
    EXPECT_EQ(again, first);
    EXPECT_EQ(again.crop->at(2), Vector2D("0.9", "0.1"));
    EXPECT_EQ(again.filterSetting.size(), 2u);
}
