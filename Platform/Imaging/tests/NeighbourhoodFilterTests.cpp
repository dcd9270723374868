#include "ImagingTestSupport.h"

#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/Filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace platform::imaging;
using namespace platform::imaging::testing;

namespace {

ImagePtr greyImage(int w, int h, const std::function<float(int, int)>& f) {
    return imageOf(generated(w, h, 1, [&](int x, int y, int) { return f(x, y); }));
}

ImagePtr blur(const ImagePtr& image, double radius) {
    return image->applyingFilter("CIGaussianBlur", {{"inputRadius", radius}});
}

TEST(GaussianBlur, RadiusZeroIsTheIdentityAndExtentsGrow) {
    ImagePtr image = greyImage(8, 8, [](int x, int y) { return noise(x, y); });
    EXPECT_EQ(blur(image, 0), image);
    EXPECT_TRUE(blur(image->clampedToExtent(), 5)->extent().isInfinite());
    Rect grown = blur(image, 5)->extent();
    EXPECT_LT(grown.x, 0);
    EXPECT_GT(grown.width, 8 + 2 * 10);
}

TEST(GaussianBlur, KeepsAConstantImageConstant) {
    ImagePtr flat = greyImage(64, 64, [](int, int) { return 0.3f; })->clampedToExtent();
    for (double radius : {0.7, 3.0, 21.0, 43.0}) {
        Pixels p = renderRGBA(blur(flat, radius), Rect{0, 0, 64, 64});
        for (int y = 0; y < 64; y += 7)
            for (int x = 0; x < 64; x += 7)
                ASSERT_NEAR(p.at(x, y), 0.3f, 1e-6) << radius;
    }
}

TEST(GaussianBlur, StepEdgeStaysSymmetricAndSpreadsBySigma) {
    ImagePtr step = greyImage(200, 4, [](int x, int) { return x >= 100 ? 1.f : 0.f; })->clampedToExtent();
    for (double radius : {1.5, 5.0, 21.0}) {
        Pixels p = renderRGBA(blur(step, radius), Rect{0, 0, 200, 4});
        for (int d = 0; d < 60; ++d) {
            EXPECT_NEAR(p.at(100 + d, 2) + p.at(99 - d, 2), 1.0f, 1e-5) << radius << " at " << d;
            EXPECT_GE(p.at(100 + d, 2) + 1e-6f, p.at(99 + d, 2));
        }
        // One standard deviation from the edge the Gaussian's integral is about 0.84.
        float atSigma = p.at(100 + int(std::round(radius - 0.5)), 2);
        EXPECT_NEAR(atSigma, 0.84, 0.05) << radius;
    }
}

TEST(GaussianBlur, ImpulseVarianceIsTheRadiusSquared) {
    for (double radius : {1.0, 2.0, 6.0, 30.0}) {
        const int n = 301;
        ImagePtr impulse = greyImage(n, 1, [&](int x, int) { return x == n / 2 ? 1.f : 0.f; })->clampedToExtent();
        Pixels p = renderRGBA(blur(impulse->cropped(Rect{0, -200, n, 401})->clampedToExtent(), radius),
                              Rect{0, 0, double(n), 1});
        double sum = 0, variance = 0;
        for (int x = 0; x < n; ++x) {
            sum += p.at(x, 0);
            variance += p.at(x, 0) * double(x - n / 2) * double(x - n / 2);
        }
        EXPECT_NEAR(sum, 1.0, 1e-3) << radius;
        EXPECT_NEAR(std::sqrt(variance / sum), radius, radius * 0.05) << radius;
    }
}

// The stated blur along one direction, over a line of count + 2 reach values: below sigma 2.5 the sampled
// Gaussian, from 2.5 three exact box sums of 2^-24 steps.
struct BlurLine {
    std::function<std::vector<float>(const std::vector<float>&)> line;
    int reach = 0;
};

BlurLine statedBlurLine(double sigma) {
    BlurLine blur;
    if (sigma < 2.5) {
        blur.reach = int(std::ceil(3 * sigma));
        std::vector<double> exact;
        double total = 0;
        for (int i = -blur.reach; i <= blur.reach; ++i)
            total += exact.emplace_back(std::exp(-0.5 * i * i / (sigma * sigma)));
        std::vector<float> kernel;
        for (double v : exact)
            kernel.push_back(float(v / total));
        blur.line = [kernel](const std::vector<float>& in) {
            std::vector<float> out(in.size() + 1 - kernel.size());
            for (std::size_t i = 0; i < out.size(); ++i)
                for (std::size_t t = 0; t < kernel.size(); ++t)
                    out[i] += kernel[t] * in[i + t];
            return out;
        };
    } else {
        const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
        int lower = int(std::floor(ideal));
        if (lower % 2 == 0) --lower;
        const int m = int(std::round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4)));
        std::vector<int> radii;
        double divisor = 16777216.0;
        for (int i = 0; i < 3; ++i) {
            const int width = i < m ? lower : lower + 2;
            radii.push_back((width - 1) / 2);
            blur.reach += radii.back();
            divisor *= width;
        }
        blur.line = [radii, divisor](const std::vector<float>& in) {
            std::vector<double> a;
            for (float v : in)
                a.push_back(std::nearbyint(double(v) * 16777216.0));
            for (int r : radii) {
                std::vector<double> b(a.size() - 2 * std::size_t(r));
                for (std::size_t i = 0; i < b.size(); ++i)
                    for (int t = 0; t <= 2 * r; ++t)
                        b[i] += a[i + std::size_t(t)];
                a = b;
            }
            std::vector<float> out;
            for (double v : a)
                out.push_back(float(v * (1.0 / divisor)));
            return out;
        };
    }
    return blur;
}

// From sigma 2.5 the blur is three box blurs of widths w1, w2, w3 (odd, of the Gaussian's variance) along the
// rows and then along the columns, each direction over the values taken as whole numbers of 2^-24 steps, summed
// exactly and scaled by 1 / (2^24 w1 w2 w3) to single precision: every pixel is that, bit for bit, wherever it
// lies in its row or column (the height spans several of the bands the columns are summed in), in each channel of
// a grey and of an opaque colour image.
TEST(GaussianBlur, LargeSigmasAreExactBoxSumsBitForBit) {
    const int w = 29, h = 530;
    const double sigma = 3.1;
    const BlurLine stated = statedBlurLine(sigma);
    const auto& line = stated.line;
    const int reach = stated.reach;
    for (int channels : {1, 4}) {
        SCOPED_TRACE(channels);
        auto value = [&](int x, int y, int c) {
            return c == 3 ? 1.0f : noise(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), channels == 1 ? 0 : c);
        };
        ImagePtr image = imageOf(generated(w, h, channels, value))->clampedToExtent();
        Pixels p = renderRGBA(blur(image, sigma), Rect{0, 0, double(w), double(h)});
        for (int c = 0; c < channels; ++c) {
            std::vector<std::vector<float>> rows; // rows -reach ... h + reach, after the horizontal pass
            for (int y = -reach; y < h + reach; ++y) {
                std::vector<float> in;
                for (int x = -reach; x < w + reach; ++x)
                    in.push_back(value(x, y, c));
                rows.push_back(line(in));
            }
            for (int x = 0; x < w; ++x) {
                std::vector<float> column;
                for (const auto& row : rows)
                    column.push_back(row[std::size_t(x)]);
                const std::vector<float> expected = line(column);
                for (int y = 0; y < h; ++y)
                    ASSERT_EQ(p.at(x, y, c), expected[std::size_t(y)]) << x << ", " << y << ", " << c;
            }
        }
    }
}

// Rows far longer than the windows, whose columns are summed in several blocks: every pixel is still the stated
// box sums, on both roads, for a grey and an opaque colour image.
TEST(GaussianBlur, LongRowsAreExactBoxSumsBitForBit) {
    const int w = 1500, h = 3;
    const double sigma = 3.1;
    const BlurLine stated = statedBlurLine(sigma);
    const int reach = stated.reach;
    for (int channels : {1, 4}) {
        auto value = [&](int x, int y, int c) {
            return c == 3 ? 1.0f : noise(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), channels == 1 ? 0 : c);
        };
        ImagePtr image = imageOf(generated(w, h, channels, value))->clampedToExtent();
        // Per channel, the stated sums along the rows -reach ... h + reach, then down each column.
        std::vector<std::vector<std::vector<float>>> expected(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            std::vector<std::vector<float>> rows;
            for (int y = -reach; y < h + reach; ++y) {
                std::vector<float> in;
                for (int x = -reach; x < w + reach; ++x)
                    in.push_back(value(x, y, c));
                rows.push_back(stated.line(in));
            }
            for (int x = 0; x < w; ++x) {
                std::vector<float> column;
                for (const auto& row : rows)
                    column.push_back(row[std::size_t(x)]);
                expected[std::size_t(c)].push_back(stated.line(column));
            }
        }
        forEachVectorRoad([&](const char* road) {
            SCOPED_TRACE(::testing::Message() << channels << " channels, " << road);
            Pixels p = renderRGBA(blur(image, sigma), Rect{0, 0, double(w), double(h)});
            for (int c = 0; c < channels; ++c)
                for (int x = 0; x < w; ++x)
                    for (int y = 0; y < h; ++y)
                        ASSERT_EQ(p.at(x, y, c), expected[std::size_t(c)][std::size_t(x)][std::size_t(y)])
                            << x << ", " << y << ", " << c;
        });
    }
}

// Both ways of taking the input give the stated blur bit for bit: along the rows and then along the columns, below
// sigma 2.5 the sampled Gaussian of radius ceil(3 sigma) (weights normalised in double, rounded to single precision,
// single-precision sums in tap order), from 2.5 the three exact box sums; a translucent input is blurred
// premultiplied and divided by the blurred alpha, transparent beyond its extent. The height spans several of the
// bands the columns are summed in, and the rendered area reaches past a finite input's extent.
TEST(GaussianBlur, BothInputFormsAreTheStatedSumsBitForBit) {
    const int w = 23, h = 530;
    struct Case {
        double sigma;
        int channels;
        bool finite;
    };
    for (const Case& k : {Case{1.3, 1, false}, Case{1.3, 4, false}, Case{1.3, 4, true}, Case{3.1, 1, false},
                          Case{3.1, 4, false}, Case{3.1, 4, true}}) {
        const BlurLine stated = statedBlurLine(k.sigma);
        const auto& line = stated.line;
        const int reach = stated.reach;
        auto value = [&](int x, int y, int c) {
            if (k.finite && (x < 0 || y < 0 || x >= w || y >= h)) return 0.0f;
            if (c == 3) return k.finite ? 0.2f + 0.8f * noise(x, y, 7) : 1.0f;
            return noise(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), k.channels == 1 ? 0 : c);
        };
        ImagePtr image = imageOf(generated(w, h, k.channels, value));
        if (!k.finite) image = image->clampedToExtent();
        const IRect area{-4, -4, w + 4, h + 4};
        // The blurred values of channel c over the area, premultiplied where the input is translucent.
        auto expected = [&](int c) {
            std::vector<std::vector<float>> rows;
            for (int y = area.y0 - reach; y < area.y1 + reach; ++y) {
                std::vector<float> in;
                for (int x = area.x0 - reach; x < area.x1 + reach; ++x)
                    in.push_back(k.finite && c < 3 ? value(x, y, c) * value(x, y, 3) : value(x, y, c));
                rows.push_back(line(in));
            }
            std::vector<std::vector<float>> columns;
            for (int x = 0; x < area.width(); ++x) {
                std::vector<float> column;
                for (const auto& row : rows)
                    column.push_back(row[std::size_t(x)]);
                columns.push_back(line(column));
            }
            return columns;
        };
        std::vector<std::vector<std::vector<float>>> sums;
        for (int c = 0; c < k.channels; ++c)
            sums.push_back(expected(c));
        forEachVectorRoad([&](const char* road) {
            for (BlurInput take : {BlurInput::materialised, BlurInput::streamed}) {
                SCOPED_TRACE(::testing::Message()
                             << k.sigma << " sigma, " << k.channels << " channels, "
                             << (k.finite ? "finite" : "clamped") << ", form " << int(take) << ", " << road);
                Pixels p = renderRGBA(gaussianBlur(image, k.sigma, take), area.toRect());
                for (int x = 0; x < area.width(); ++x)
                    for (int y = 0; y < area.height(); ++y)
                        for (int c = 0; c < k.channels; ++c) {
                            float v = sums[std::size_t(c)][std::size_t(x)][std::size_t(y)];
                            if (k.finite && c < 3) {
                                const float alpha = sums[3][std::size_t(x)][std::size_t(y)];
                                v = alpha > 0 ? v / alpha : 0.0f;
                            }
                            ASSERT_EQ(p.at(x, y, c), v) << x << ", " << y << ", " << c;
                        }
            }
        });
    }
}

TEST(GaussianBlur, FiniteInputFadesToTransparent) {
    ImagePtr square = imageOf(floatBitmap(1, 1, 4, {1, 0, 0, 1}));
    Pixels p = renderRGBA(blur(square, 2.0), Rect{-3, 0, 7, 1});
    EXPECT_EQ(p.at(0, 0, 3) < p.at(3, 0, 3), true);
    EXPECT_NEAR(p.at(1, 0, 0), 1.0f, 1e-5); // colour is not darkened by the transparent surround
}

// Brute-force distance to the nearest outside pixel, for comparison with the linear-time transform.
float bruteHeight(const std::vector<int>& inside, int w, int h, int x, int y, double radius) {
    if (!inside[std::size_t(y * w + x)]) return 0;
    double best = 1e30;
    for (int j = -1; j <= h; ++j)
        for (int i = -1; i <= w; ++i) {
            bool out = i < 0 || j < 0 || i >= w || j >= h || !inside[std::size_t(j * w + i)];
            if (out) best = std::min(best, std::hypot(double(i - x), double(j - y)));
        }
    double t = std::clamp((best - 0.5) / radius, 0.0, 1.0);
    return float(t * (2 - t));
}

TEST(HeightField, MatchesTheExactDistanceLoft) {
    const int w = 37, h = 23;
    std::vector<int> inside(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            inside[std::size_t(y * w + x)] = noise(x / 4, y / 4) > 0.3f;
    ImagePtr mask = greyImage(w, h, [&](int x, int y) { return inside[std::size_t(y * w + x)] ? 0.8f : 0.2f; });
    for (double radius : {1.0, 3.5, 9.0}) {
        ImagePtr field = mask->applyingFilter("CIHeightFieldFromMask", {{"inputRadius", radius}});
        ASSERT_TRUE(field);
        EXPECT_EQ(field->extent(), mask->extent());
        Pixels p = renderRGBA(field);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(p.at(x, y), bruteHeight(inside, w, h, x, y, radius), 1e-5)
                    << radius << " " << x << "," << y;
    }
}

TEST(HeightField, RisesFromTheEdgeToAFlatTop) {
    ImagePtr mask = greyImage(61, 61, [](int x, int y) { return x >= 10 && x < 51 && y >= 10 && y < 51 ? 1.f : 0.f; });
    EXPECT_EQ(mask->applyingFilter("CIHeightFieldFromMask", {{"inputRadius", 0.0}}), mask);
    Pixels p = renderRGBA(mask->applyingFilter("CIHeightFieldFromMask", {{"inputRadius", 10.0}}));
    auto loft = [](double t) { return float(t * (2 - t)); };
    struct {
        int x;
        float expected;
    } cases[] = {{5, 0.f}, {10, loft(0.05)}, {14, loft(0.45)}, {19, loft(0.95)}, {20, 1.f}, {30, 1.f}};
    for (const auto& c : cases)
        EXPECT_NEAR(p.at(c.x, 30), c.expected, 1e-6) << c.x;
}

} // namespace
