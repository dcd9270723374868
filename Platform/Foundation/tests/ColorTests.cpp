#include "Platform/Foundation/Color.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace platform::foundation;

namespace {

struct HexCase {
    const char* text;
    int red, green, blue;
};

class ColorFromHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ColorFromHexTest, ReadsTheLowest24Bits) {
    const auto& c = GetParam();
    Color color = Color::fromHex(c.text);
    EXPECT_EQ(color, Color::sRGB(c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorFromHexTest,
    ::testing::Values(HexCase{"#FF8000", 255, 128, 0}, HexCase{"FF8000", 255, 128, 0}, HexCase{"ff8000", 255, 128, 0},
                      HexCase{"FF80001", 0xF8, 0x00, 0x01}, // seven characters: the first is skipped
                      HexCase{"#FFF", 0, 15, 255},          // no short form
                      HexCase{"#FF8000FF", 128, 0, 255},    // no alpha form
                      HexCase{"#GG0000", 0, 0, 0}, HexCase{"", 0, 0, 0}, HexCase{"#", 0, 0, 0},
                      HexCase{"# 1A2B3C", 0x1A, 0x2B, 0x3C}, // blanks before the digits are skipped
                      HexCase{"#0x1A2B3C", 0x1A, 0x2B, 0x3C}, HexCase{"#12zz", 0, 0, 0x12},
                      HexCase{"#FFFFFFFFFFFFFFFFFFFF", 255, 255, 255})); // saturates at 64 bits

TEST(Color, HexTextRoundsHalfAwayFromZeroAndClamps) {
    EXPECT_EQ(Color::sRGB(1, 0, 0).toHexString(), "FF0000");
    EXPECT_EQ(Color::sRGB(0.5, 0.5, 0.5).toHexString(), "808080");
    EXPECT_EQ(Color::sRGB(127.4 / 255, 0, 1).toHexString(), "7F00FF");
    EXPECT_EQ(Color::extendedSRGB(1.5, -0.2, 0.25).toHexString(), "FF0040");
    EXPECT_EQ(Color::extendedSRGB(std::numeric_limits<double>::quiet_NaN(), 0, 0).toHexString(), "000000");
    EXPECT_EQ(Color::grey(1).toHexString(), "FFFFFF");
    EXPECT_EQ(Color::grey(10.0 / 23).toHexString(), "6F6F6F");
    EXPECT_EQ(Color::fromHex("#1A2B3C").toHexString(), "1A2B3C");
}

TEST(Color, EqualityComparesSpaceAndComponents) {
    EXPECT_EQ(Color::white(), Color::grey(1, 1));
    EXPECT_NE(Color::white(), Color::sRGB(1, 1, 1));
    EXPECT_NE(Color::sRGB(1, 0, 0), Color::extendedSRGB(1, 0, 0));
    EXPECT_NE(Color::sRGB(1, 0, 0, 1), Color::sRGB(1, 0, 0, 0.5));
    EXPECT_EQ(Color::grey(1).usingColorSpace(Color::ColorSpace::sRGB), Color::sRGB(1, 1, 1));
}

TEST(Color, ConversionsBetweenSpaces) {
    Color wide = Color::extendedSRGB(1.25, 0.5, -0.5, 0.75);
    EXPECT_EQ(wide.usingColorSpace(Color::ColorSpace::sRGB), Color::sRGB(1, 0.5, 0, 0.75));
    EXPECT_EQ(Color::sRGB(0.2, 0.4, 0.6, 0.5).usingColorSpace(Color::ColorSpace::extendedSRGB),
              Color::extendedSRGB(0.2, 0.4, 0.6, 0.5));
    Color grey = Color::sRGB(1, 1, 1, 0.5).usingColorSpace(Color::ColorSpace::grey);
    EXPECT_EQ(grey.colorSpace(), Color::ColorSpace::grey);
    EXPECT_NEAR(grey.components()[0], 1.0, 1e-12);
    EXPECT_EQ(grey.alpha(), 0.5);
    EXPECT_NEAR(Color::sRGB(0, 1, 0).usingColorSpace(Color::ColorSpace::grey).components()[0], 0.7152, 1e-12);
    // Only extended sRGB keeps components outside 0...1.
    EXPECT_EQ(Color::sRGB(2, -1, 0.5).components()[0], 1.0);
    EXPECT_EQ(Color::sRGB(2, -1, 0.5).components()[1], 0.0);
    EXPECT_EQ(Color::extendedSRGB(2, -1, 0.5).components()[0], 2.0);
}

} // namespace
