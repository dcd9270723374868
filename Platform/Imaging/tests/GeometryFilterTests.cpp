#include "ImagingTestSupport.h"

#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/ImageConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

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

// A reference of the perspective crop, in double, from its rules: the unit square mapped projectively onto the
// quadrilateral (bottom-left, bottom-right, top-right, top-left), each output pixel's centre sampled where it lands
// with footprints the steepest movement of the sample per output pixel along each input axis; Catmull-Rom up to a
// footprint of 1, each pixel's share of the footprint's interval from 2, blended by f - 1 between; colour weighted
// by alpha; each channel held within the pixels read; edge pixels extended.
struct ReferenceCrop {
    std::array<double, 8> h{}; // (s, t) -> ((h0 s + h1 t + h2) / w, (h3 s + h4 t + h5) / w), w = h6 s + h7 t + 1

    explicit ReferenceCrop(const std::array<Point, 4>& to) {
        const Point from[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        double a[8][9] = {};
        for (int i = 0; i < 4; ++i) {
            const double s = from[i].x, t = from[i].y, x = to[i].x, y = to[i].y;
            const double rx[9] = {s, t, 1, 0, 0, 0, -x * s, -x * t, x}, ry[9] = {0, 0, 0, s, t, 1, -y * s, -y * t, y};
            std::copy_n(rx, 9, a[2 * i]);
            std::copy_n(ry, 9, a[2 * i + 1]);
        }
        for (int c = 0; c < 8; ++c) {
            int pivot = c;
            for (int r = c + 1; r < 8; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
            std::swap(a[c], a[pivot]);
            for (int r = 0; r < 8; ++r)
                if (r != c)
                    for (int k = 8; k >= c; --k)
                        a[r][k] -= a[r][c] / a[c][c] * a[c][k];
        }
        for (int c = 0; c < 8; ++c)
            h[std::size_t(c)] = a[c][8] / a[c][c];
    }
    Point map(double s, double t) const {
        const double w = h[6] * s + h[7] * t + 1;
        return {(h[0] * s + h[1] * t + h[2]) / w, (h[3] * s + h[4] * t + h[5]) / w};
    }
    // Taps along one axis: the first pixel and the weights of it and those after.
    static std::pair<int, std::vector<double>> axis(double c, double f) {
        auto area = [&](int first, int last) {
            std::vector<double> w;
            for (int i = first; i <= last; ++i)
                w.push_back(std::max(0.0, std::min(c + f / 2, i + 0.5) - std::max(c - f / 2, i - 0.5)) / f);
            return w;
        };
        f = std::min(f, 32.0);
        if (f >= 2) {
            const int first = int(std::floor(c - f / 2 + 0.5));
            return {first, area(first, int(std::floor(c + f / 2 + 0.5)))};
        }
        const int first = int(std::floor(c)) - 1;
        const double t = c - std::floor(c);
        std::vector<double> w = {((-0.5 * t + 1) * t - 0.5) * t, (1.5 * t - 2.5) * t * t + 1,
                                 ((-1.5 * t + 2) * t + 0.5) * t, (0.5 * t - 0.5) * t * t};
        if (f > 1) {
            const std::vector<double> a = area(first, first + 3);
            for (int i = 0; i < 4; ++i)
                w[std::size_t(i)] = (2 - f) * w[std::size_t(i)] + (f - 1) * a[std::size_t(i)];
        }
        return {first, w};
    }
    // value(x, y, c) of the photo's pixels, RGBA; translucent: colour weighted by alpha.
    template <class Value>
    std::array<double, 4> sample(int width, int height, int ox, int oy, int outWidth, int outHeight, bool translucent,
                                 const Value& value) const {
        const double s = (ox + 0.5) / outWidth, t = (oy + 0.5) / outHeight, d = 1e-4;
        const Point q = map(s, t), dx0 = map(s - d / outWidth, t), dx1 = map(s + d / outWidth, t),
                    dy0 = map(s, t - d / outHeight), dy1 = map(s, t + d / outHeight);
        const double fx = std::hypot(dx1.x - dx0.x, dy1.x - dy0.x) / (2 * d);
        const double fy = std::hypot(dx1.y - dx0.y, dy1.y - dy0.y) / (2 * d);
        const auto [x0, wx] = axis(q.x - 0.5, fx);
        const auto [y0, wy] = axis(q.y - 0.5, fy);
        std::array<double, 4> sum{}, low, high;
        low.fill(1e9), high.fill(-1e9);
        for (std::size_t j = 0; j < wy.size(); ++j)
            for (std::size_t i = 0; i < wx.size(); ++i) {
                const int x = std::clamp(x0 + int(i), 0, width - 1), y = std::clamp(y0 + int(j), 0, height - 1);
                const double alpha = value(x, y, 3), weight = wx[i] * wy[j];
                for (int c = 0; c < 4; ++c) {
                    const double v = value(x, y, c);
                    low[std::size_t(c)] = std::min(low[std::size_t(c)], v);
                    high[std::size_t(c)] = std::max(high[std::size_t(c)], v);
                    sum[std::size_t(c)] += weight * v * (translucent && c < 3 ? alpha : 1);
                }
            }
        for (int c = 0; c < 4; ++c) {
            double& v = sum[std::size_t(c)];
            if (translucent && c < 3) v = sum[3] > 0 ? v / sum[3] : 0;
            v = std::clamp(v, low[std::size_t(c)], high[std::size_t(c)]);
        }
        return sum;
    }
};

// The crop of 8-bit photos (read as they are) and of float ones, RGB and translucent RGBA, against the reference:
// at about 1:1 reaching beyond the photo's edges, and strong keystones along either axis, which pass from
// enlarging through the blend to area averaging over up to five pixels.
TEST(GeometryFilters, PerspectiveCorrectionFollowsTheFootprintFilter) {
    const int w = 48, h = 40;
    // Bottom-left, bottom-right, top-right, top-left.
    const std::array<Point, 4> quads[] = {{{{-3.6, -2.5}, {50.2, 1.3}, {45.7, 42.9}, {-1.2, 39.4}}},
                                          {{{2, 1}, {46, 1}, {29.5, 39}, {18.5, 39}}},
                                          {{{1, 1}, {47, 15}, {47, 25}, {1, 39}}}};
    auto level = [](int x, int y, int c) {
        if (c == 3) return noise(y, x, 7) < 0.1f ? 0 : int(std::lround(40 + 215 * noise(y, x)));
        return int(std::lround(255 * noise(x, y, c)));
    };
    forEachVectorRoad([&](const char* road) {
        SCOPED_TRACE(road);
        for (const int channels : {3, 4}) {
            std::vector<std::uint8_t> bytes;
            std::vector<float> floats;
            for (int row = 0; row < h; ++row)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c) {
                        bytes.push_back(std::uint8_t(level(x, h - 1 - row, c)));
                        floats.push_back(float(bytes.back()) / 255.0f);
                    }
            auto value = [&](int x, int y, int c) { return c == 3 && channels == 3 ? 1.0 : level(x, y, c) / 255.0; };
            const ImagePtr photos[] = {
                imageOf(Bitmap::make(w, h, channels, ComponentType::UInt8, ColorModel::sRGB, std::move(bytes))),
                imageOf(floatBitmap(w, h, channels, floats))};
            for (std::size_t q = 0; q < std::size(quads); ++q) {
                const auto& corners = quads[q];
                const ReferenceCrop reference(corners);
                for (const ImagePtr& photo : photos) {
                    ImagePtr corrected = photo->applyingFilter("CIPerspectiveCorrection",
                                                               quad(corners[3], corners[2], corners[1], corners[0]));
                    ASSERT_TRUE(corrected);
                    Pixels p = renderRGBA(corrected);
                    // Out to 8 bits, where the crop writes its bytes row by row without a strip of floats: the
                    // float values rounded as any render's output is.
                    const BitmapPtr eightBit = Context().render(corrected, PixelFormat::RGBA8, ColorModel::sRGB);
                    ASSERT_TRUE(eightBit);
                    const bool floating = photo == photos[1];
                    for (int y = 0; y < p.height(); ++y)
                        for (int x = 0; x < p.width(); ++x) {
                            const auto expected =
                                reference.sample(w, h, x, y, p.width(), p.height(), channels == 4, value);
                            const std::uint8_t* levels = eightBit->row(p.height() - 1 - y) + 4 * x;
                            for (int c = 0; c < 4; ++c) {
                                ASSERT_NEAR(p.at(x, y, c), expected[std::size_t(c)], 2e-5)
                                    << "quad " << q << (floating ? " float" : " 8-bit") << " channels " << channels
                                    << " at " << x << "," << y << " channel " << c;
                                ASSERT_EQ(int(levels[c]), int(std::clamp(p.at(x, y, c), 0.0f, 1.0f) * 255.0f + 0.5f))
                                    << "quad " << q << (floating ? " float" : " 8-bit") << " channels " << channels
                                    << " at " << x << "," << y << " channel " << c << " in 8 bits";
                            }
                        }
                }
            }
        }
    });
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
