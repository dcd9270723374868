#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitCore/PBRConfiguration/tests/TestSupport.h"

using namespace surfkit;
using surfkit::testing::json;
using surfkit::testing::plain;

TEST(NumberText, ControlValueReadsWholeTextOrZero) {
    struct Case {
        const char* text;
        float number;
    };
    const Case cases[] = {
        {"0.5", 0.5f},    {"", 0},    {" 0.5", 0},        {"\t1", 0},  {"0.5 ", 0},
        {"1a", 0},        {"0,5", 0}, {"-2.5e1", -25.0f}, {"1e39", 0}, // overflow is a range error, not infinity
        {"1e-50", 0},                                                  // underflow to zero is a range error
        {"0x1p-1", 0.5f},
    };
    for (const auto& c : cases) {
        ControlSetting control("Strength", "Contrast", "0.0", "1.0", c.text);
        EXPECT_EQ(control.floatValue(), c.number) << '"' << c.text << '"';
    }
}

TEST(NumberText, WritingNormalisesTheText) {
    ControlSetting control("Strength", "Contrast", 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(control.value, "1.0");
    EXPECT_EQ(control.minValue, "0.0");
    control.setFloatValue(0.05f);
    EXPECT_EQ(control.value, "0.05");
    control.setFloatValue(10.0f);
    EXPECT_EQ(control.value, "10.0");

    FilterValues values("1", {});
    EXPECT_EQ(values.controlSettings().front().value, "1.0"); // "1" read back as "1.0"
}

TEST(ControlSettingJson, MigratesOlderSliders) {
    struct Case {
        const char* input;
        const char* label;
        const char* maxValue;
        const char* value;
    };
    const Case cases[] = {
        {R"({"identifier":"Height","label":"x","value":"10.0"})", "Loft", "1.0", "0.5"},
        {R"({"identifier":"Height","value":"0.3"})", "Loft", "1.0", "0.3"},
        {R"({"identifier":"Height","label":"x","value":"20"})", "Loft", "1.0", "1.0"},
        {R"({"identifier":"Height","label":"x","value":"1"})", "Loft", "1.0", "1"},
        {R"({"identifier":"Height","label":"x","maxValue":"10.0","value":"0.2"})", "Loft", "1.0", "0.2"},
        {R"({"identifier":"Height","label":"x","maxValue":"10","value":"abc"})", "Loft", "10", "abc"},
        {R"({"identifier":"Blur","label":"Blur","value":"7"})", "Blur", "1.0", "0.7"},
        {R"({"identifier":"Blur","label":"Blur","maxValue":"10","value":"0.5"})", "Blur", "10", "0.5"},
        {R"({"identifier":"Gamma","label":"Gamma","maxValue":"10.0","value":"7"})", "Gamma", "10.0", "7"},
    };
    for (const auto& c : cases) {
        auto control = ControlSetting::fromJson(json(c.input), "c");
        EXPECT_EQ(control.label, c.label) << c.input;
        EXPECT_EQ(control.minValue, "0.0") << c.input;
        EXPECT_EQ(control.maxValue, c.maxValue) << c.input;
        EXPECT_EQ(control.value, c.value) << c.input;
    }
}

TEST(ControlSettingJson, RequiredKeysAndTypes) {
    const char* failing[] = {
        R"({"identifier":"Blur","value":"0.3"})",             // label required except for Height
        R"({"label":"a","value":"0.3"})",                     // identifier required
        R"({"identifier":"Gamma","label":"a"})",              // value required
        R"({"identifier":"Gamma","label":"a","value":0.3})",  // numbers are texts
        R"({"identifier":"Gamma","label":null,"value":"1"})", // null is missing
        R"(["Gamma"])",
    };
    for (const char* input : failing)
        EXPECT_THROW(ControlSetting::fromJson(json(input), "c"), DecodingError) << input;

    ControlSetting control("Level", "Level", "1.0", "10.0", "2.0");
    auto written = plain(control.toJson());
    EXPECT_EQ(written, json(R"({"identifier":"Level","label":"Level","value":"2.0"})"));
    auto back = ControlSetting::fromJson(written, "c");
    EXPECT_EQ(back.minValue, "0.0"); // the range is never written
    EXPECT_EQ(back.maxValue, "1.0");
}

TEST(ControlSetting, EqualityIgnoresPresentation) {
    ControlSetting a("Gamma", "Gamma", "0.0", "1.0", "0.5");
    ControlSetting b("Gamma", "Other", "0.2", "9.0", "0.5");
    EXPECT_EQ(a, b);
    EXPECT_EQ(ControlSettingHash{}(a), ControlSettingHash{}(b));
    EXPECT_NE(a, ControlSetting("Gamma", "Gamma", "0.0", "1.0", "0.50"));
}

TEST(FilterImageFile, FreshNamesAndOptionalMode) {
    FilterImageFile first(std::nullopt, true);
    FilterImageFile second(std::nullopt, true);
    EXPECT_EQ(first.filename.size(), 36u + 4u);
    EXPECT_TRUE(first.filename.ends_with(".png"));
    EXPECT_NE(first.filename, second.filename);
    EXPECT_FALSE(plain(first.toJson()).contains("mode"));

    auto read = FilterImageFile::fromJson(json(R"({"filename":"m.png","use":false,"mode":null})"), "f");
    EXPECT_FALSE(read.mode);
    EXPECT_THROW(FilterImageFile::fromJson(json(R"({"filename":"m.png"})"), "f"), DecodingError);
    EXPECT_THROW(FilterImageFile::fromJson(json(R"({"filename":"m.png","use":1})"), "f"), DecodingError);
}

TEST(FilterValues, NewAndEmptyJson) {
    FilterValues fresh;
    EXPECT_EQ(plain(fresh.toJson()), json(R"({"contrastValue":"1","curve":[]})"));
    auto read = FilterValues::fromJson(json("{}"), "v");
    EXPECT_EQ(read.contrastValue, "1");
    EXPECT_NE(read.id, fresh.id);
    EXPECT_EQ(read, fresh);
    EXPECT_THROW(FilterValues::fromJson(json(R"({"curve":{}})"), "v"), DecodingError);
    EXPECT_THROW(FilterValues::fromJson(json(R"({"contrastValue":1})"), "v"), DecodingError);
}

TEST(FilterValues, Equality) {
    FilterValues one("1", {});
    FilterValues oneDotZero("1.0", {});
    EXPECT_EQ(one, oneDotZero); // contrast compared normalised
    FilterValues half("1", {Vector2D("0.5", "0.5")});
    FilterValues halfPadded("1", {Vector2D("0.50", "0.5")});
    EXPECT_NE(half, halfPadded); // curve points compared as texts
    FilterValues control("1", {}, std::vector{ControlSetting("Gamma", "Gamma", "0", "1", "0.5")});
    FilterValues controlPadded("1", {}, std::vector{ControlSetting("Gamma", "Gamma", "0", "1", "0.50")});
    EXPECT_NE(control, controlPadded);
    FilterValues masked = one;
    masked.imageMask = FilterImageFile("m.png", true);
    EXPECT_NE(one, masked);
}

TEST(FilterValues, ControlSettingsAndSync) {
    std::vector<ControlSetting> stored{ControlSetting("Gamma", "Gamma", "0.0", "1.0", "0.3"),
                                       ControlSetting("Blur", "Blur", "0.0", "1.0", "0.250")};
    FilterValues values("abc", {}, stored);
    auto list = values.controlSettings();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].identifier, "Strength");
    EXPECT_EQ(list[0].label, "Contrast");
    EXPECT_EQ(list[0].value, "0.0"); // unparsable contrast

    list[0].value = "0.8";
    list[1].value = "0.25";
    list[2].value = "0.25";                                            // equal number keeps the stored "0.250"
    list.push_back(ControlSetting("Extra", "Extra", "0", "1", "0.9")); // beyond the stored controls: ignored
    values.syncControls(list);
    EXPECT_EQ(values.contrastValue, "0.8");
    EXPECT_EQ((*values.controls)[0].value, "0.25");
    EXPECT_EQ((*values.controls)[1].value, "0.250");

    FilterValues bare("0.5", {});
    bare.syncControls(
        {ControlSetting("Strength", "Contrast", "0", "1", "nan"), ControlSetting("Gamma", "Gamma", "0", "1", "0.1")});
    EXPECT_EQ(bare.contrastValue, "nan"); // a NaN differs from every number
    EXPECT_FALSE(bare.controls);
    bare.syncControls({});
    EXPECT_EQ(bare.contrastValue, "nan");
}

TEST(FilterSettingJson, LenientFields) {
    struct Case {
        const char* input;
        bool useFilter;
        std::int64_t method;
        bool alternate;
    };
    const Case cases[] = {
        {R"({"useFilter":2})", true, 2, false},
        {R"({"useFilter":0})", false, 0, false},
        {R"({"useFilter":2,"filterMethod":3})", true, 3, false},
        {R"({"useFilter":true,"filterMethod":"2"})", true, 1, false},
        {R"({"useFilter":2,"filterMethod":"3"})", true, 1, false}, // not the method the number gave
        {R"({"filterMethod":2.5})", false, 1, false},
        {R"({"filterMethod":false})", false, 1, false},
        {R"({"filterMethod":4.0})", false, 4, false},
        {R"({"useFilter":null,"filterMethod":null,"useAlternateFilter":true})", false, 1, true},
    };
    for (const auto& c : cases) {
        auto setting = FilterSetting::fromJson(json(c.input), "s");
        EXPECT_EQ(setting.useFilter, c.useFilter) << c.input;
        EXPECT_EQ(setting.filterMethod, c.method) << c.input;
        EXPECT_EQ(setting.useAlternateFilter, c.alternate) << c.input;
        ASSERT_TRUE(setting.filterOptions) << c.input;
    }
    const char* failing[] = {
        R"({"useFilter":"yes"})", // neither a flag nor a number: the second error counts
        R"({"useFilter":1.5})",   R"({"useAlternateFilter":"true"})",
        R"({"filterValues":[]})", R"({"filterOptions":{"a":1}})",
    };
    for (const char* input : failing)
        EXPECT_THROW(FilterSetting::fromJson(json(input), "s"), DecodingError) << input;
}

TEST(FilterSettingJson, DefaultsOptionsAndEquality) {
    FilterSetting fresh;
    ASSERT_EQ(fresh.controls.size(), 1u);
    EXPECT_EQ(fresh.controls[0].value, "1.0");
    auto written = plain(fresh.toJson());
    EXPECT_EQ(written, json(R"({"useFilter":false,"useAlternateFilter":false,"filterMethod":1,
                                "filterValues":{"contrastValue":"1.0","curve":[]}})"));
    auto first = FilterSetting::fromJson(written, "s");
    auto second = FilterSetting::fromJson(written, "s");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, fresh); // read options are empty, a new recipe has none

    auto bare = FilterSetting::fromJson(json("{}"), "s");
    EXPECT_EQ(bare.filterValues.contrastValue, "1.0");
    ASSERT_EQ(bare.controls.size(), 1u);

    FilterSetting withOption(false, true, 1, 1.0f, {}, std::nullopt, std::nullopt, std::nullopt, {{{"a", "b"}}});
    EXPECT_TRUE(withOption.isActive());
    EXPECT_TRUE(plain(withOption.toJson()).contains("filterOptions"));
    FilterSetting emptyOptions(false, false, 1, 1.0f, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(emptyOptions.isActive());
    EXPECT_FALSE(plain(emptyOptions.toJson()).contains("filterOptions"));

    FilterSetting relabelled = emptyOptions;
    relabelled.controls[0].label = "Other";
    EXPECT_EQ(relabelled, emptyOptions);
    relabelled.controls[0].value = "1";
    EXPECT_NE(relabelled, emptyOptions); // same number, different text
}

TEST(FilterSettingJson, GoldenRoundTrip) {
    auto golden = surfkit::testing::fixture("FilterSetting.json");
    auto first = FilterSetting::fromJson(golden, "s");
    auto again = FilterSetting::fromJson(plain(first.toJson()), "s");
    EXPECT_EQ(first, again);
    ASSERT_TRUE(again.filterValues.imageMask);
    EXPECT_EQ(again.filterValues.imageMask->mode, "multiply");
    EXPECT_EQ(again.controls.size(), 3u);
}
