#include "SurfkitCore/PBRLibrary/DielectricGroup.h"

#include <cstdlib>
#include <gtest/gtest.h>

using surfkit::DielectricGroup;
using surfkit::ValueRange;

namespace {

struct Row {
    int group;
    const char* name;
    float min;
    float max;
};

// The reference table as it has to read, row by row.
const Row expectedRows[] = {
    {1, "Carbon (Coal, Forged Iron)", 0.04f, 0},
    {1, "Black soil, wet", 0.08f, 0},
    {1, "Black soil, dry", 0.15f, 0},
    {1, "Bare soil", 0.17f, 0},
    {1, "Grey soil, wet", 0.10f, 0.12f},
    {1, "Grey soil, dry", 0.25f, 0.30f},
    {1, "Dry silt loam soil", 0.23f, 0.28f},
    {1, "Dry clay soil", 0.15f, 0.35f},
    {1, "Dry sandy soil", 0.25f, 0.45f},
    {1, "Dry salt cover", 0.50f, 0},
    {1, "Wet sand", 0.23f, 0},
    {1, "Dry sand", 0.40f, 0},
    {1, "Yellow clay", 0.16f, 0},
    {1, "Rock", 0.30f, 0.40f},
    {2, "Melting snow (clean)", 0.60f, 0.62f},
    {2, "Ice", 0.50f, 0.70f},
    {2, "Ice, sea", 0.30f, 0.45f},
    {2, "Ice, glacier", 0.20f, 0.40f},
    {2, "Fresh snow", 0.70f, 0.90f},
    {2, "Water, sun near zenith", 0.05f, 0},
    {2, "Water, sun near horizon", 0.50f, 0.80f},
    {3, "New asphalt ", 0.04f, 0.05f},
    {3, "Aged asphalt", 0.10f, 0.18f},
    {3, "Wet asphalt", 0.06f, 0.08f},
    {3, "Gravel", 0.13f, 0},
    {4, "Tar & gravel", 0.33f, 0},
    {4, "Corrugated roof", 0.10f, 0.15f},
    {4, "Red/Brown roof tiles", 0.10f, 0.35f},
    {4, "White asphalt shingle", 0.20f, 0},
    {5, "Aged concrete ", 0.20f, 0.30f},
    {5, "New concrete (traditional)", 0.40f, 0.55f},
    {5, "Polished concrete", 0.55f, 0},
    {5, "New concrete with white portland cement", 0.70f, 0.80f},
    {6, "Batten (fresh wood)", 0.35f, 0.42f},
    {6, "Batten (old, weathered)", 0.12f, 0.16f},
    {6, "Varnished wood", 0.13f, 0},
    {7, "Terracotta tile", 0.28f, 0},
    {7, "Brick", 0.20f, 0.40f},
    {7, "Sandstone", 0.18f, 0},
    {7, "Plaster", 0.40f, 0.45f},
    {7, "Magnesium oxide", 0.96f, 0},
    {7, "White gypsum", 0.85f, 0},
    {7, "Alabaster", 0.92f, 0},
    {7, "Granite gray", 0.35f, 0.40f},
    {8, "Black acrylic paint", 0.05f, 0},
    {8, "White acrylic paint", 0.80f, 0},
    {8, "Colored paint", 0.15f, 0.35f},
    {9, "Forged Iron", 0.04f, 0},
    {9, "Natural silk fabric", 0.35f, 0.55f},
    {9, "Skin", 0.25f, 0.35f},
    {9, "White paper sheet", 0.60f, 0.70f},
};

const char* expectedGroupNames[] = {"Ground, Sand, Rock",
                                    "Snow, Ice, Water",
                                    "Asphalt",
                                    "Roofs",
                                    "Concrete",
                                    "Wood",
                                    "Tiles, Bricks, Finishings",
                                    "Paint",
                                    "Misc"};

} // namespace

TEST(DielectricGroup, TableMatchesTheReferenceRowByRow) {
    const auto& groups = DielectricGroup::defaultGroup();
    ASSERT_EQ(groups.size(), 9u);
    std::size_t row = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].groupName, expectedGroupNames[g]);
        for (const auto& value : groups[g].values) {
            ASSERT_LT(row, std::size(expectedRows));
            const Row& want = expectedRows[row++];
            EXPECT_EQ(static_cast<int>(g) + 1, want.group) << want.name;
            EXPECT_EQ(value.name, want.name);
            // Stored exactly as the single-precision literals.
            EXPECT_EQ(value.valueRange, (ValueRange{want.min, want.max})) << want.name;
        }
    }
    EXPECT_EQ(row, 51u);
    EXPECT_EQ(&DielectricGroup::defaultGroup(), &groups);
}

TEST(DielectricGroup, MenuInterleavesHeadersAndValueItems) {
    setenv("LC_ALL", "C", 1);
    int owner = 0;
    std::optional<ValueRange> chosen;
    const void* chosenTarget = nullptr;
    auto menu = DielectricGroup::menu(&owner, [&](const DielectricGroup::MenuItem& sender) {
        chosen = sender.representedObject;
        chosenTarget = sender.target;
    });

    EXPECT_EQ(menu.title, "Dielectric");
    ASSERT_EQ(menu.items.size(), 60u);
    std::size_t row = 0, headers = 0;
    int lastGroup = 0;
    for (const auto& item : menu.items) {
        EXPECT_EQ(item.keyEquivalent, "");
        if (row < std::size(expectedRows) && expectedRows[row].group != lastGroup) {
            // A header opens each group and does nothing.
            lastGroup = expectedRows[row].group;
            EXPECT_EQ(item.title, expectedGroupNames[headers++]);
            EXPECT_FALSE(item.hasAction());
            EXPECT_EQ(item.target, nullptr);
            EXPECT_FALSE(item.representedObject);
            EXPECT_TRUE(item.attributedTitle.empty());
            continue;
        }
        const Row& want = expectedRows[row++];
        EXPECT_EQ(item.title, want.name);
        EXPECT_TRUE(item.hasAction());
        EXPECT_EQ(item.target, &owner);
        EXPECT_EQ(item.indentationLevel, 1);
        EXPECT_EQ(item.representedObject, (ValueRange{want.min, want.max}));
        ASSERT_TRUE(item.paragraphStyle);
        EXPECT_EQ(*item.paragraphStyle, (DielectricGroup::ParagraphStyle{240, 240, true}));
        ASSERT_EQ(item.attributedTitle.size(), 2u);
        // The name keeps any trailing blank before the tab; the value text is the bold run.
        EXPECT_EQ(item.attributedTitle[0], (DielectricGroup::TitleRun{std::string(want.name) + "\t", false}));
        EXPECT_EQ(item.attributedTitle[1],
                  (DielectricGroup::TitleRun{ValueRange{want.min, want.max}.valueString(), true}));
    }
    EXPECT_EQ(headers, 9u);

    auto rock = std::find_if(menu.items.begin(), menu.items.end(), [](const auto& i) { return i.title == "Rock"; });
    ASSERT_NE(rock, menu.items.end());
    EXPECT_EQ(rock->attributedTitle[1].text, "0.3 - 0.4");
    rock->trigger();
    EXPECT_EQ(chosen, (ValueRange{0.30f, 0.40f}));
    EXPECT_EQ(chosenTarget, &owner);
    unsetenv("LC_ALL");
}
