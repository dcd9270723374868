#include "SurfkitCore/PBRLibrary/MetallicColor.h"

#include <gtest/gtest.h>

using surfkit::MetallicColor;

TEST(MetallicColor, TableHoldsTheFourteenMetalsInOrder) {
    const std::vector<MetallicColor> expected{
        {"Iron", "#c4c7c7"},     {"Brass", "#d6b97b"},     {"Copper", "#fad0c0"}, {"Gold", "#ffe29b"},
        {"Aluminum", "#f5f6f6"}, {"Chrome", "#c4c5c5"},    {"Silver", "#fcfaf5"}, {"Cobalt", "#d3d2cf"},
        {"Titanium", "#c1bab1"}, {"Platinum", "#d5d0c8"},  {"Nickel", "#d3cbbe"}, {"Zinc", "#d5eaed"},
        {"Mercury", "#e5e4e4"},  {"Palladium", "#ded9d3"},
    };
    EXPECT_EQ(MetallicColor::metallicColors(), expected);
    EXPECT_EQ(&MetallicColor::metallicColors(), &MetallicColor::metallicColors());
}

TEST(MetallicColor, NameForMatchesWholeLowerCasedText) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"#FFE29B", "Gold"},
        {"#ffe29b", "Gold"},
        {"#c4c5c5", "Chrome"},    // close to Iron's colour, still
                                  // its own entry
        {"ffe29b", std::nullopt}, // the "#" takes part in the comparison
        {" #ffe29b", std::nullopt},
        {"#ffe29b ", std::nullopt},
        {"#000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetallicColor::nameFor(c.text), c.name) << '"' << c.text << '"';
}
