#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/Render/TextureLevels.h"

using platform::imaging::Bitmap;
using platform::imaging::ColorModel;
using platform::imaging::ComponentType;
using namespace platform::render::detail;

namespace {

template <typename T>
std::shared_ptr<const Bitmap> bitmapOf(int w, int h, int channels, ColorModel model, const std::vector<T>& values) {
    const ComponentType type = sizeof(T) == 1   ? ComponentType::UInt8
                               : sizeof(T) == 2 ? ComponentType::UInt16
                                                : ComponentType::Float32;
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return Bitmap::make(w, h, channels, type, model, std::move(bytes));
}

std::vector<std::uint16_t> words(const TexelLevel& level) {
    std::vector<std::uint16_t> out(level.texels.size() / 2);
    std::memcpy(out.data(), level.texels.data(), level.texels.size());
    return out;
}

TexelLevel level(int w, int h, int channels, TexelKind kind, bool srgb, const std::vector<std::uint8_t>& bytes) {
    TexelLevel l;
    l.width = w;
    l.height = h;
    l.channels = channels;
    l.kind = kind;
    l.srgb = srgb;
    l.texels = bytes;
    return l;
}

} // namespace

TEST(TextureLevels, BaseLevelsKeepWhatGLTakesAsItIsAndExpandTheRest) {
    // Grey data keeps its one channel; RGB gains an opaque alpha.
    const TexelLevel grey = baseTexelLevel(*bitmapOf<std::uint8_t>(2, 1, 1, ColorModel::linearGrey, {7, 9}), false);
    EXPECT_EQ(grey.channels, 1);
    EXPECT_EQ(grey.texels, (std::vector<std::uint8_t>{7, 9}));
    const TexelLevel rgb = baseTexelLevel(*bitmapOf<std::uint8_t>(1, 1, 3, ColorModel::sRGB, {1, 2, 3}), false);
    EXPECT_EQ(rgb.texels, (std::vector<std::uint8_t>{1, 2, 3, 255}));
    EXPECT_FALSE(rgb.srgb);
    // Encoded grey with alpha, read as colour, becomes encoded RGBA.
    const TexelLevel colourGrey = baseTexelLevel(*bitmapOf<std::uint8_t>(1, 1, 2, ColorModel::grey, {40, 200}), true);
    EXPECT_EQ(colourGrey.texels, (std::vector<std::uint8_t>{40, 40, 40, 200}));
    EXPECT_TRUE(colourGrey.srgb);

    // 16-bit data as stored; 16-bit colour made linear, as half floats with alpha 1.
    const TexelLevel height =
        baseTexelLevel(*bitmapOf<std::uint16_t>(1, 1, 2, ColorModel::linearGrey, {1000, 65535}), false);
    EXPECT_EQ(height.kind, TexelKind::unorm16);
    EXPECT_EQ(words(height), (std::vector<std::uint16_t>{1000, 65535}));
    const TexelLevel wideColour =
        baseTexelLevel(*bitmapOf<std::uint16_t>(1, 1, 3, ColorModel::sRGB, {65535, 32768, 0}), true);
    ASSERT_EQ(wideColour.kind, TexelKind::half);
    const auto c = words(wideColour);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_FLOAT_EQ(floatFromHalf(c[0]), 1.0f);
    EXPECT_NEAR(floatFromHalf(c[1]), 0.2140, 0.0005); // sRGB 0.5 is 21.4 % of the light
    EXPECT_EQ(floatFromHalf(c[2]), 0.0f);
    EXPECT_EQ(floatFromHalf(c[3]), 1.0f);
    // Floats stay floats, grey replicated.
    const TexelLevel depth = baseTexelLevel(*bitmapOf<float>(1, 1, 1, ColorModel::linearGrey, {2.5f}), false);
    EXPECT_EQ(words(depth), (std::vector<std::uint16_t>{0x4100, 0x4100, 0x4100, 0x3c00}));
}

TEST(TextureLevels, EachLevelIsTheMeanOfTwoByTwoAndColourIsAveragedAsLight) {
    // 3 x 2 grey with alpha: the next level is 1 x 1 from the first two columns (the third has no partner).
    const TexelLevel odd =
        nextTexelLevel(level(3, 2, 2, TexelKind::unorm8, false, {10, 0, 20, 100, 250, 250, 30, 255, 40, 0, 250, 250}));
    EXPECT_EQ(odd.width, 1);
    EXPECT_EQ(odd.height, 1);
    EXPECT_EQ(odd.texels, (std::vector<std::uint8_t>{25, 89})); // (10+20+30+40)/4, (0+100+255+0)/4 rounded

    // A column one texel wide takes it twice: 1 x 2 becomes 1 x 1.
    const TexelLevel column = nextTexelLevel(level(1, 2, 1, TexelKind::unorm8, false, {0, 255}));
    EXPECT_EQ(column.texels, (std::vector<std::uint8_t>{128}));

    // Black and white sRGB average to half the light, which is encoded 188, not 128; alpha is a plain mean.
    const TexelLevel colour = nextTexelLevel(
        level(2, 2, 4, TexelKind::unorm8, true, {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
    EXPECT_EQ(colour.texels, (std::vector<std::uint8_t>{188, 188, 188, 191}));
    EXPECT_TRUE(colour.srgb);

    // 16-bit and half-float texels average alike.
    const std::vector<std::uint16_t> wide{0, 65535, 65535, 65535};
    std::vector<std::uint8_t> wideBytes(8);
    std::memcpy(wideBytes.data(), wide.data(), 8);
    EXPECT_EQ(words(nextTexelLevel(level(2, 2, 1, TexelKind::unorm16, false, wideBytes))),
              (std::vector<std::uint16_t>{49151}));
    std::vector<std::uint16_t> halves;
    for (float v : {1.0f, 2.0f, 3.0f, 6.0f})
        for (int c = 0; c < 4; ++c)
            halves.push_back(halfFromFloat(v));
    std::vector<std::uint8_t> halfBytes(halves.size() * 2);
    std::memcpy(halfBytes.data(), halves.data(), halfBytes.size());
    const auto mean = words(nextTexelLevel(level(2, 2, 4, TexelKind::half, false, halfBytes)));
    EXPECT_EQ(mean, (std::vector<std::uint16_t>(4, halfFromFloat(3.0f))));
}

TEST(TextureLevels, HalfFloatsRoundToNearestEven) {
    const struct {
        float value;
        std::uint16_t bits;
    } cases[] = {
        {1.0f, 0x3c00},           {-2.0f, 0xc000},          {65504.0f, 0x7bff},
        {65520.0f, 0x7c00},                                                          // rounds past max
        {1e9f, 0x7c00},           {5.9604645e-8f, 0x0001},  {2.9802322e-8f, 0x0000}, // half of the least: to even, zero
        {6.1035156e-5f, 0x0400},                                                     // least normal
        {1.0009765625f, 0x3c01},  {1.00048828125f, 0x3c00},                          // a tie goes to even
        {1.00146484375f, 0x3c02},
    };
    for (const auto& c : cases)
        EXPECT_EQ(halfFromFloat(c.value), c.bits) << c.value;
    EXPECT_EQ(floatFromHalf(0x3555), 0.333251953125f);
    EXPECT_EQ(floatFromHalf(0xc100), -2.5f);
    EXPECT_EQ(floatFromHalf(0x0001), 5.9604645e-8f);
}
