#include "ImagingTestSupport.h"

#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/ImageConversions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::imaging;
using namespace platform::imaging::testing;

namespace {

FilterInputs quad(Point tl, Point tr, Point br, Point bl) {
    return {{"inputTopLeft", Vector(tl.x, tl.y)},
            {"inputTopRight", Vector(tr.x, tr.y)},
            {"inputBottomRight", Vector(br.x, br.y)},
            {"inputBottomLeft", Vector(bl.x, bl.y)}};
}

ImagePtr noisy(int w, int h) {
    return imageOf(generated(w, h, 3, [](int x, int y, int c) { return noise(x, y, c); }));
}

TEST(GeometryFilters, LanczosKeepsConstantsAndSizesTheExtent) {
    ImagePtr flat = imageOf(generated(50, 40, 1, [](int, int, int) { return 0.4f; }));
    ImagePtr small = flat->applyingFilter("CILanczosScaleTransform", {{"inputScale", 0.3}, {"inputAspectRatio", 0.5}});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->extent(), (Rect{0, 0, 8, 12}));
    Pixels p = renderRGBA(small);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            EXPECT_NEAR(p.at(x, y), 0.4f, 1e-5);
    EXPECT_EQ(flat->applyingFilter("CILanczosScaleTransform", {{"inputScale", 0.0}}), nullptr);
}

// Shrinking fine stripes must average them, not alias them into new stripes.
TEST(GeometryFilters, LanczosShrinksWithoutAliasing) {
    ImagePtr stripes = imageOf(generated(300, 8, 1, [](int x, int, int) { return float(x % 3 == 0); }));
    ImagePtr small = resized(stripes, Size{40, 8});
    ASSERT_TRUE(small);
    Pixels p = renderRGBA(small);
    ASSERT_EQ(p.width(), 40);
    for (int x = 2; x < 38; ++x)
        EXPECT_NEAR(p.at(x, 4), 1.0f / 3.0f, 0.03) << x;
}

TEST(GeometryFilters, PerspectiveCorrectionOfAnAxisAlignedQuadIsACrop) {
    ImagePtr photo = noisy(30, 20);
    ImagePtr corrected = photo->applyingFilter("CIPerspectiveCorrection", quad({4, 17}, {24, 17}, {24, 3}, {4, 3}));
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->extent(), (Rect{0, 0, 20, 14}));
    Pixels a = renderRGBA(corrected);
    Pixels b = renderRGBA(photo, Rect{4, 3, 20, 14});
    EXPECT_EQ(bytesOf(a.bitmap), bytesOf(b.bitmap));
}

TEST(GeometryFilters, PerspectiveCorrectionSizeIsTheLongerEdges) {
    ImagePtr photo = noisy(100, 80);
    ImagePtr corrected =
        photo->applyingFilter("CIPerspectiveCorrection", quad({10, 70}, {60.4, 75}, {70, 5}, {20, 10}));
    ASSERT_TRUE(corrected);
    double top = std::hypot(50.4, 5), bottom = 50, left = std::hypot(10, 60), right = std::hypot(9.6, 70);
    EXPECT_EQ(corrected->extent(), (Rect{0, 0, std::round(std::max(top, bottom)), std::round(std::max(left, right))}));
    FilterInputs missing = quad({10, 70}, {60, 75}, {70, 5}, {20, 10});
    missing.erase("inputBottomLeft");
    EXPECT_EQ(photo->applyingFilter("CIPerspectiveCorrection", missing), nullptr);
}

// The mean absolute difference of horizontal neighbours over the rows and columns [margin, size - margin).
double meanHorizontalDerivative(const Pixels& p, int margin) {
    double sum = 0;
    int count = 0;
    for (int y = margin; y < p.height() - margin; ++y)
        for (int x = margin; x + 1 < p.width() - margin; ++x, ++count)
            sum += std::fabs(p.at(x + 1, y) - p.at(x, y));
    return sum / count;
}

// A photo's fine detail survives a perspective crop at about 1:1. On this photo (smooth shapes under pixel noise,
// detail measured as the mean absolute horizontal derivative) bilinear sampling keeps 56 % of it, Catmull-Rom 73 %.
TEST(GeometryFilters, PerspectiveCorrectionAtAboutOneToOneKeepsTheFineDetail) {
    const int w = 256, h = 192;
    ImagePtr photo = imageOf(generated(w, h, 1, [](int x, int y, int) {
        return 0.5f + 0.2f * std::sin(x * 0.05f) * std::cos(y * 0.07f) + 0.25f * (noise(x, y) - 0.5f);
    }));
    ImagePtr corrected = photo->applyingFilter("CIPerspectiveCorrection",
                                               quad({12.3, 180.6}, {240.2, 185.1}, {245.7, 8.4}, {8.9, 12.2}));
    ASSERT_TRUE(corrected);
    const double kept =
        meanHorizontalDerivative(renderRGBA(corrected), 4) / meanHorizontalDerivative(renderRGBA(photo), 4);
    EXPECT_GT(kept, 0.7);
    EXPECT_LT(kept, 1.0);
}

// Keeping or enlarging the scale, the crop interpolates with Catmull-Rom, which reproduces a quadratic exactly
// where bilinear interpolation falls below its curve.
TEST(GeometryFilters, PerspectiveCorrectionThatEnlargesInterpolatesCubically) {
    auto f = [](double x, double y) { return 0.05 + 0.0005 * x * x + 0.0004 * y * y; };
    ImagePtr photo = imageOf(generated(64, 48, 1, [&](int x, int y, int) { return float(f(x, y)); }));
    // 40.6 x 29.6 pixels onto 41 x 30: a slight enlargement with the samples between pixel centres.
    ImagePtr corrected =
        photo->applyingFilter("CIPerspectiveCorrection", quad({3.3, 32.3}, {43.9, 32.3}, {43.9, 2.7}, {3.3, 2.7}));
    ASSERT_TRUE(corrected);
    ASSERT_EQ(corrected->extent(), (Rect{0, 0, 41, 30}));
    Pixels p = renderRGBA(corrected);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 41; ++x) {
            const double u = 3.3 + (x + 0.5) / 41 * 40.6 - 0.5, v = 2.7 + (y + 0.5) / 30 * 29.6 - 0.5;
            ASSERT_NEAR(p.at(x, y), f(u, v), 1e-5) << x << "," << y;
        }
}

// Where the crop shrinks (the near end of a strong keystone, about 3.5 source rows to an output row), each output
// pixel averages the area it covers: stripes three rows apart come out near their mean instead of aliasing.
TEST(GeometryFilters, PerspectiveCorrectionThatShrinksAveragesTheAreaCovered) {
    ImagePtr stripes = imageOf(generated(240, 200, 1, [](int, int y, int) { return float(y % 3 == 0); }));
    ImagePtr corrected =
        stripes->applyingFilter("CIPerspectiveCorrection", quad({92.5, 195}, {147.5, 195}, {230, 5}, {10, 5}));
    ASSERT_TRUE(corrected);
    ASSERT_EQ(corrected->extent().width, 220);
    Pixels p = renderRGBA(corrected, Rect{0, 0, 220, 5});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 220; ++x)
            ASSERT_NEAR(p.at(x, y), 1.0 / 3, 0.12) << x << "," << y;
}

TEST(GeometryFilters, CorrectionAfterTransformGivesTheOriginalBack) {
    const int w = 40, h = 30;
    ImagePtr photo = imageOf(generated(w, h, 1, [](int x, int y, int) { return 0.2f + 0.015f * x + 0.01f * y; }));
    // Top edge 40 and left edge about 30 long, so the corrected size is the original's.
    FilterInputs q = quad({10, 40}, {50, 40}, {46, 10}, {14, 10});
    ImagePtr projected = photo->applyingFilter("CIPerspectiveTransform", q);
    ASSERT_TRUE(projected);
    EXPECT_EQ(projected->extent(), (Rect{10, 10, 40, 30}));
    ImagePtr back = projected->applyingFilter("CIPerspectiveCorrection", q);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->extent(), (Rect{0, 0, w, h}));
    Pixels a = renderRGBA(back), b = renderRGBA(photo);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            EXPECT_NEAR(a.at(x, y), b.at(x, y), 0.01) << x << "," << y;
    // Outside the quadrilateral the projection is transparent.
    Pixels corner = renderRGBA(projected, Rect{10, 10, 1, 1});
    EXPECT_EQ(corner.at(0, 0, 3), 0.0f);
}

TEST(GeometryFilters, AffineTileRepeatsTheTransformedImage) {
    auto values = [](int x, int y) { return float(x + 4 * y) / 16.0f; };
    ImagePtr image = imageOf(generated(4, 2, 1, [&](int x, int y, int) { return values(x, y); }));
    // The seam preview: shifted by half the size and wrapped.
    Pixels seam = renderRGBA(affineTransformImage(image));
    ASSERT_EQ(seam.width(), 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_FLOAT_EQ(seam.at(x, y), values((x + 2) % 4, (y + 1) % 2)) << x << "," << y;
    // Two by two copies at half size: each pixel is the mean of a 2x2 block.
    ImagePtr square = imageOf(generated(4, 4, 1, [](int x, int y, int) { return float(x + 4 * y); }));
    Pixels tiles = renderRGBA(tileImage(square, 2));
    ASSERT_EQ(tiles.width(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int sx = 2 * (x % 2), sy = 2 * (y % 2);
            float mean = (float(sx + 4 * sy) * 4 + 1 * 2 + 4 * 2) / 4.0f;
            EXPECT_FLOAT_EQ(tiles.at(x, y), mean) << x << "," << y;
        }
    EXPECT_EQ(tileImage(square, 0), square);
}

} // namespace
