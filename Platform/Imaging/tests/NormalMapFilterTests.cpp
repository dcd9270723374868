#include "ImagingTestSupport.h"

#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/NormalMapFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace platform::imaging;
using namespace platform::imaging::testing;

namespace {

class NormalMaps : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { registerNormalMapFilters(); }

    Pixels normals(const std::function<float(int, int)>& height, double scale) {
        ImagePtr input = imageOf(generated(9, 9, 1, [&](int x, int y, int) { return height(x, y); }));
        FilterPtr filter = Filter::make(GetParam());
        EXPECT_TRUE(filter);
        filter->setValue(Filter::inputImageKey, FilterValue(input->clampedToExtent()));
        filter->setValue(normalMapScaleKey, scale);
        return renderRGBA(filter->outputImage(), Rect{0, 0, 9, 9});
    }
};

TEST_P(NormalMaps, FlatHeightPointsStraightUp) {
    Pixels p = normals([](int, int) { return 0.7f; }, 20);
    EXPECT_FLOAT_EQ(p.at(4, 4, 0), 0.5f);
    EXPECT_FLOAT_EQ(p.at(4, 4, 1), 0.5f);
    EXPECT_FLOAT_EQ(p.at(4, 4, 2), 1.0f);
    EXPECT_FLOAT_EQ(p.at(4, 4, 3), 1.0f);
}

TEST_P(NormalMaps, RampsTiltAwayFromTheRiseAndScaleSteepens) {
    const float k = 0.01f; // height per pixel
    Pixels x1 = normals([&](int x, int) { return k * float(x); }, 10);
    Pixels x2 = normals([&](int x, int) { return k * float(x); }, 20);
    Pixels y1 = normals([&](int, int y) { return k * float(y); }, 10);
    // A unit-slope ramp: every kernel measures slope k, so n = (-s k, 0, 1) / |...|.
    const float expected = 0.5f - 0.5f * 10 * k / std::sqrt(1 + 100 * k * k);
    EXPECT_NEAR(x1.at(4, 4, 0), expected, 1e-5);
    EXPECT_NEAR(x1.at(4, 4, 1), 0.5f, 1e-6);
    EXPECT_LT(x2.at(4, 4, 0), x1.at(4, 4, 0));
    EXPECT_LT(x2.at(4, 4, 2), x1.at(4, 4, 2));
    // Rising towards the top of the image (+y up): green falls below 0.5.
    EXPECT_NEAR(y1.at(4, 4, 1), expected, 1e-5);
    EXPECT_NEAR(y1.at(4, 4, 0), 0.5f, 1e-6);
}

TEST_P(NormalMaps, NeedsAnInputAndKeepsItsExtent) {
    FilterPtr filter = Filter::make(GetParam());
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->outputImage(), nullptr);
    ImagePtr input = imageOf(generated(5, 3, 1, [](int x, int y, int) { return noise(x, y); }));
    filter->setValue(Filter::inputImageKey, FilterValue(input));
    ImagePtr out = filter->outputImage();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), input->extent());
    // Without a scale the slopes are taken as they are (scale 1).
    filter->setValue(normalMapScaleKey, 1.0);
    EXPECT_EQ(bytesOf(renderRGBA(out).bitmap), bytesOf(renderRGBA(filter->outputImage()).bitmap));
}

// Every pixel of a noisy height field is the stated formula in single precision, bit for bit, wherever it falls in a
// row (the width is no multiple of four); the heights beyond the edge are the edge's.
TEST_P(NormalMaps, EveryPixelIsTheFormulaBitForBit) {
    const int w = 23, h = 7;
    const float scale = 13.5f;
    auto height = [&](int x, int y) { return noise(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
    ImagePtr input = imageOf(generated(w, h, 1, [&](int x, int y, int) { return height(x, y); }));
    Pixels p = renderRGBA(input->clampedToExtent()->applyingFilter(GetParam(), {{normalMapScaleKey, double(scale)}}),
                          Rect{0, 0, double(w), double(h)});
    const std::string kernel = GetParam();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto c = [&](int dx, int dy) { return height(x + dx, y + dy); };
            float dx, dy;
            if (kernel == "NormalMap") {
                dx = (c(1, 0) - c(-1, 0)) * 0.5f;
                dy = (c(0, 1) - c(0, -1)) * 0.5f;
            } else if (kernel == "NormalMapSobel3x3") {
                dx = ((c(1, 1) + 2 * c(1, 0) + c(1, -1)) - (c(-1, 1) + 2 * c(-1, 0) + c(-1, -1))) * 0.125f;
                dy = ((c(-1, 1) + 2 * c(0, 1) + c(1, 1)) - (c(-1, -1) + 2 * c(0, -1) + c(1, -1))) * 0.125f;
            } else if (kernel == "BumpToNormalMap") {
                dx = c(1, 0) - c(0, 0);
                dy = c(0, 1) - c(0, 0);
            } else {
                dx = (c(-2, 0) - 8 * c(-1, 0) + 8 * c(1, 0) - c(2, 0)) * (1.0f / 12.0f);
                dy = (c(0, -2) - 8 * c(0, -1) + 8 * c(0, 1) - c(0, 2)) * (1.0f / 12.0f);
            }
            const float nx = -scale * dx, ny = -scale * dy;
            const float inv = 1.0f / std::sqrt(nx * nx + ny * ny + 1.0f);
            const float expected[4] = {0.5f + 0.5f * nx * inv, 0.5f + 0.5f * ny * inv, 0.5f + 0.5f * inv, 1.0f};
            for (int channel = 0; channel < 4; ++channel)
                ASSERT_EQ(p.at(x, y, channel), expected[channel]) << x << ", " << y << " channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, NormalMaps, ::testing::ValuesIn(normalMapFilterNames));

TEST(NormalMapRegistry, RegisteredOnceAndMatchedExactly) {
    registerNormalMapFilters();
    registerNormalMapFilters();
    for (const char* name : normalMapFilterNames)
        EXPECT_TRUE(Filter::make(name)) << name;
    EXPECT_FALSE(Filter::registerFilter("NormalMap", {}));
    EXPECT_EQ(Filter::make("normalmap"), nullptr);
    FilterPtr filter = Filter::make("BumpToNormalMap");
    EXPECT_EQ(filter->displayName(), "BumpToNormalMap");
    EXPECT_EQ(filter->definition().categories, (std::vector<std::string>{"CustomFilters"}));
    ASSERT_EQ(filter->definition().inputs.size(), 2u);
    EXPECT_EQ(filter->definition().inputs[1].displayName, "Scale");
    EXPECT_EQ(filter->definition().inputs[1].identity, 1.0);
    EXPECT_EQ(Filter::make("NormalMapSobel"), nullptr);
}

} // namespace
