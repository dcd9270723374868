#include "SurfkitCore/PBRLibrary/ValueRange.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

using surfkit::ValueRange;

namespace {

// valueString follows the user's locale; these cases are written for an English one.
class ValueRangeText : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

TEST(ValueRange, AverageIsTheMiddleOfARangeElseTheValue) {
    struct Case {
        ValueRange range;
        float average;
        bool isRange;
    };
    const Case cases[] = {
        {{0.10f, 0.12f}, 0.11f, true}, // "Grey soil, wet"
        {{0.17f, 0.0f}, 0.17f, false}, // "Bare soil": max 0 marks a single value
        {{0.5f, 0.5f}, 0.5f, false},   // equal ends are no range
        {{0.6f, 0.2f}, 0.6f, false},   // max below min is read as min alone
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.range.averageValue(), c.average) << c.range.min << " " << c.range.max;
        EXPECT_EQ(c.range.isRange(), c.isRange) << c.range.min << " " << c.range.max;
    }
}

TEST_F(ValueRangeText, ShowsTheValueOrBothEnds) {
    EXPECT_EQ((ValueRange{0.04f, 0}).valueString(), "0.04");
    EXPECT_EQ((ValueRange{0.10f, 0.12f}).valueString(), "0.1 - 0.12");
    EXPECT_EQ((ValueRange{0.6f, 0.2f}).valueString(), "0.6");
}
