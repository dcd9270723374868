#include <gtest/gtest.h>

#include <limits>

#include "SurfkitCore/PBRConfiguration/FileMapping.h"
#include "SurfkitCore/PBRConfiguration/PBRConfigurationSetting.h"
#include "SurfkitCore/PBRConfiguration/tests/TestSupport.h"

using namespace surfkit;
using surfkit::testing::json;
using surfkit::testing::plain;

namespace {
struct Store : FileMappingStoring<Store> {
    std::optional<std::vector<FileMapping>> fileMapping;
};
} // namespace

TEST(FileMapping, IdentifierRule) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"textures/wood.jpg", "wood", "wood.jpg"},
        {"textures/wood.jpg", "wood.png", "wood.png"},
        {"textures/wood", "wood", "wood"},
        {"textures/.hidden", "wood", "wood"},
        {"textures/wood.jpg", "", ""}, // an empty name takes no extension
        {"textures/wood.tar.gz", "id", "id.gz"},
    };
    for (const auto& [path, identifier, expected] : cases)
        EXPECT_EQ(FileMapping(path, identifier).identifier, expected) << path << " " << identifier;
    auto read = FileMapping::fromJson(json(R"({"path":"textures/wood.jpg","identifier":"wood"})"), "m");
    EXPECT_EQ(read.identifier, "wood");
    EXPECT_THROW(FileMapping::fromJson(json(R"({"path":"a.jpg"})"), "m"), DecodingError);
    EXPECT_THROW(FileMapping::fromJson(json(R"({"path":"a.jpg","identifier":1})"), "m"), DecodingError);
    EXPECT_EQ(FileMapping("a.jpg", "x"), FileMapping("a.jpg", "y"));
    EXPECT_NE(FileMapping("a.jpg", "x"), FileMapping("b.jpg", "x"));
}

TEST(FileMapping, ListOperations) {
    Store store;
    auto added = store.addFileMapping("a/wood.jpg", "W1");
    ASSERT_TRUE(store.fileMapping);
    EXPECT_EQ(added.identifier, "W1.jpg");
    auto again = store.addFileMapping("a/wood.jpg", "W2");
    EXPECT_EQ(again.identifier, "W2.jpg");
    ASSERT_EQ(store.fileMapping->size(), 1u);
    EXPECT_EQ(store.fileMappingIdentifier("a/wood.jpg"), "W1.jpg");
    EXPECT_TRUE(store.fileMappingForIdentifier("W1.jpg"));
    EXPECT_FALSE(store.fileMappingForIdentifier("W1"));

    // Lists read from a file may repeat a path: lookups find the first, removal takes only the first.
    store.fileMapping->push_back(FileMapping::fromJson(json(R"({"path":"a/wood.jpg","identifier":"dup"})"), "m"));
    store.removeFileMapping("a/wood.jpg");
    ASSERT_EQ(store.fileMapping->size(), 1u);
    EXPECT_EQ(store.fileMappingIdentifier("a/wood.jpg"), "dup");
    store.removeFileMapping("a/wood.jpg");
    ASSERT_TRUE(store.fileMapping);
    EXPECT_TRUE(store.fileMapping->empty());
    store.removeFileMapping("missing");

    // Canonically equivalent paths are the same path.
    store.addFileMapping("caf\u00e9.png", "c");
    EXPECT_TRUE(store.fileMappingForPath("cafe\u0301.png"));
}

TEST(ViewSettings, PropertyViews) {
    // A number beyond single precision is still a number: the conversion's infinity (or zero), not 0 for "none".
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<const char*, float> numbers[] = {{"1.5", 1.5f},    {" 1.5", 0},   {"1.5 ", 0},
                                                     {"1,5", 0},       {"abc", 0},    {"", 0},
                                                     {"-2e1", -20.0f}, {"1e50", inf}, {"-1e50", -inf}};
    for (const auto& [text, number] : numbers)
        EXPECT_EQ(PBRProperty::withString(text).floatValue(), number) << text;
    const std::pair<const char*, bool> flags[] = {{"true", true}, {"TRUE", false}, {"1", false}, {"", false}};
    for (const auto& [text, flag] : flags)
        EXPECT_EQ(PBRProperty::withString(text).boolValue(), flag) << text;

    PBRProperty property;
    property.setBoolValue(true);
    EXPECT_EQ(property.stringValue, "true");
    property.setBoolValue(false);
    EXPECT_EQ(property.stringValue, "false");
    property.setFloatValue(45);
    EXPECT_EQ(property.stringValue, "45.0");
    EXPECT_EQ(property.floatValue(), 45.0f);
    EXPECT_EQ(PBRProperty(true).stringValue, "true");
}

TEST(ViewSettings, JsonRoundTrips) {
    using Key = PBRConfigurationSetting::SettingKey;
    PBRConfigurationSetting empty;
    EXPECT_EQ(plain(empty.toJson()), json(R"({"saveSetting":{}})"));
    EXPECT_EQ(PBRConfigurationSetting::fromJson(plain(empty.toJson()), "s"), empty);

    auto golden = surfkit::testing::fixture("Setting.json");
    auto setting = PBRConfigurationSetting::fromJson(golden, "s");
    EXPECT_EQ(setting.property(Key::lockForEditing)->boolValue(), true);
    EXPECT_EQ(setting.property(Key::fieldOfView)->floatValue(), 45.0f);
    EXPECT_EQ(setting.settingDictionary.at("customKey").stringValue, "kept");
    EXPECT_EQ(PBRConfigurationSetting::fromJson(plain(setting.toJson()), "s"), setting);

    auto copy = setting;
    copy.removeProperty(Key::imageAspect); // absent: no change
    EXPECT_EQ(copy, setting);
    EXPECT_FALSE(copy.property(Key::imageAspect));
    copy.setProperty(PBRProperty(0.5f), Key::worldRotation);
    EXPECT_NE(copy, setting);

    const char* failing[] = {"{}", R"({"saveSetting":[]})", R"({"saveSetting":{"fieldOfView":45}})",
                             R"({"saveSetting":{"lockForEditing":true}})", R"({"saveSetting":null})"};
    for (const char* input : failing)
        EXPECT_THROW(PBRConfigurationSetting::fromJson(json(input), "s"), DecodingError) << input;
    EXPECT_FALSE(settingKeyFromRawValue("LockForEditing"));
    EXPECT_EQ(settingKeyFromRawValue("cameraTransform"), Key::cameraTransform);
}
