/*
 * Checks that images form lazy graphs whose rendered pixels depend neither on how a render is cut
 * up nor on which threads run it. The tests wrap small generated bitmaps as sources, chain
 * filters, crops, transforms and composites onto them, then have a Context render an area and
 * compare the result with worked values or with another route to the same pixels. A source that
 * counts requested pixels shows when work is shared or kept. Coordinates are y-up while bitmap
 * rows run from the top. The normal map filters need registering before a chain names them.
 */
#include "ImagingTestSupport.h"

#include "Platform/Imaging/Evaluation.h"
#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/NormalMapFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace platform::imaging;
using namespace platform::imaging::testing;

namespace {

// Wraps a one-channel formula as an image, with y counted from the bottom. The inner lambda refers
// to f, so f must have been called for each pixel before this returns.
ImagePtr grey(int w, int h, const std::function<float(int, int)>& f) {
    return imageOf(generated(w, h, 1, [&](int x, int y, int) { return f(x, y); }));
}

TEST(ImageEngine, BitmapsGoInAndComeOutTopRowFirst) {
    // Top row 10, 20; bottom row 30, 40 (8-bit grey).
    auto bitmap = Bitmap::make(2, 2, 1, ComponentType::UInt8, ColorModel::grey, {10, 20, 30, 40});
    ImagePtr image = Image::fromBitmap(bitmap);
    EXPECT_EQ(image->extent(), (Rect{0, 0, 2, 2}));
    EXPECT_EQ(bytesOf(Context().render(image, PixelFormat::L8, ColorModel::grey)), bytesOf(bitmap));
    // y-up: the bottom-left pixel is the first pixel of the bottom row.
    auto corner = Context().render(image, Rect{0, 0, 1, 1}, PixelFormat::L8, ColorModel::grey);
    EXPECT_EQ(corner->data()[0], 30);
    auto top = Context().render(image, Rect{1, 1, 1, 1}, PixelFormat::RGBA8, ColorModel::sRGB);
    EXPECT_EQ(bytesOf(top), (std::vector<std::uint8_t>{20, 20, 20, 255}));
}

// 8- and 16-bit output round to the nearest level and clamp; non-numbers become 0 (rows of 43 values take the
// vector path and its scalar tail).
TEST(ImageEngine, IntegerOutputRoundsAndClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        PixelFormat format;
        int levels;
        std::vector<int> expected; // of the values below, in order
    };
    // A half rounds up: half a level becomes 1 and 0.49 of a level 0, while 0.25 * 255 = 63.75
    // becomes 64 and 0.5 * 65535 = 32767.5 becomes 32768. Infinities clamp to the ends of the
    // range.
    const std::vector<Case> cases = {{PixelFormat::L8, 255, {0, 0, 0, 0, 1, 0, 64, 128, 255, 255, 255}},
                                     {PixelFormat::L16, 65535, {0, 0, 0, 0, 1, 0, 16384, 32768, 65535, 65535, 65535}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        const float level = 1.0f / float(c.levels);
        std::vector<float> values = {nan, -inf, -1.0f, 0.0f, 0.5f * level, 0.49f * level, 0.25f, 0.5f, 1.0f, 2.0f, inf};
        std::vector<int> expected = c.expected;
        while (values.size() < 43) {
            values.push_back(float(values.size()) / 43.0f);
            expected.push_back(int(values.back() * float(c.levels) + 0.5f));
        }
        auto bitmap =
            Context().render(imageOf(floatBitmap(int(values.size()), 1, 1, values)), c.format, ColorModel::grey);
        ASSERT_TRUE(bitmap);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(std::lround(bitmap->valueAt(int(i), 0, 0) * float(c.levels)), expected[i]) << i;
    }
}

// Outputs far larger than the caches take another road for their rows; small and large ones must hold the same
// levels, on both vector roads. Odd widths start most rows off any alignment, and every level, the clamped values
// and non-numbers all occur.
TEST(ImageEngine, LargeAndSmallOutputsRoundAndClampAlike) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto value = [&](int x, int y, int c) {
        // k runs over 0 to 330, so the values climb from -0.05 in steps of 1/300 to just under
        // 1.05, with NaN at 330. Below k = 15 they clamp to 0 and above 315 to 1. Since 331 is
        // prime, a one-channel row of 331 pixels meets each k once.
        const int k = (x * 7 + y * 13 + c * 5) % 331;
        return k == 330 ? nan : float(k) / 300.0f - 0.05f;
    };
    struct Case {
        PixelFormat format;
        int channels, levels, width, height;
    };
    // The large outputs are each just over 16 MiB: 4099 * 4097 bytes, 2901 * 2899 * 2 and 1451 *
    // 1449 * 4 * 2. The small ones have three rows.
    const std::vector<Case> cases = {
        {PixelFormat::L8, 1, 255, 4099, 4097},       {PixelFormat::L8, 1, 255, 331, 3},
        {PixelFormat::L16, 1, 65535, 2901, 2899},    {PixelFormat::L16, 1, 65535, 331, 3},
        {PixelFormat::RGBA16, 4, 65535, 1451, 1449}, {PixelFormat::RGBA16, 4, 65535, 83, 3}};
    forEachVectorRoad([&](const char* road) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << road << " " << c.levels << " " << c.width << "x" << c.height);
            std::vector<float> values(std::size_t(c.width) * std::size_t(c.height) * std::size_t(c.channels));
            for (int row = 0; row < c.height; ++row)
                for (int x = 0; x < c.width; ++x)
                    for (int ch = 0; ch < c.channels; ++ch)
                        values[(std::size_t(row) * std::size_t(c.width) + std::size_t(x)) * std::size_t(c.channels) +
                               std::size_t(ch)] = value(x, row, ch);
            auto bitmap = Context().render(imageOf(floatBitmap(c.width, c.height, c.channels, values)), c.format,
                                           c.channels == 1 ? ColorModel::grey : ColorModel::sRGB);
            ASSERT_TRUE(bitmap);
            int wrong = 0;
            // Stops after five wrong values; otherwise one bad rounding step could print millions
            // of failures. The rest of the row is still compared but not reported.
            for (int row = 0; row < c.height && wrong < 5; ++row) {
                for (int x = 0; x < c.width; ++x) {
                    for (int ch = 0; ch < c.channels; ++ch) {
                        const float v = value(x, row, ch);
                        const int expected =
                            std::isnan(v) ? 0 : int(std::clamp(v, 0.0f, 1.0f) * float(c.levels) + 0.5f);
                        const int got = int(std::lround(bitmap->valueAt(x, row, ch) * float(c.levels)));
                        if (got != expected && ++wrong <= 5)
                            ADD_FAILURE() << x << "," << row << "," << ch << ": " << got;
                    }
                }
            }
        }
    });
}

// An extent follows from the graph alone, with no render: a crop intersects, a clamp becomes
// infinite, and both a composite and a blend cover the union of their inputs. For a at (0, 0, 4,
// 3) and b at (10, 5, 4, 3) the union is 14 by 8, including the empty ground between them.
TEST(ImageEngine, ExtentRules) {
    ImagePtr a = grey(4, 3, [](int, int) { return 0.5f; });
    ImagePtr b = a->transformed(AffineTransform::translation(10, 5));
    EXPECT_TRUE(a->clampedToExtent()->extent().isInfinite());
    EXPECT_EQ(a->cropped(Rect{1, 1, 10, 10})->extent(), (Rect{1, 1, 3, 2}));
    EXPECT_EQ(a->clampedToExtent()->cropped(Rect{-5, -5, 6, 6})->extent(), (Rect{-5, -5, 6, 6}));
    EXPECT_EQ(b->extent(), (Rect{10, 5, 4, 3}));
    EXPECT_EQ(a->composited(b)->extent(), (Rect{0, 0, 14, 8}));
    ImagePtr soft = a->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(b)}});
    ASSERT_TRUE(soft);
    EXPECT_EQ(soft->extent(), (Rect{0, 0, 14, 8}));
    // A fractional scale widens to whole pixels.
    EXPECT_EQ(a->transformed(AffineTransform::scale(1.5, 1.5))->extent(), (Rect{0, 0, 6, 5}));
}

// Failure is reported as nullptr throughout: for an infinite or empty area, a null image or
// bitmap, or an unknown filter name. Names are case-sensitive, so cicolorinvert does not find
// CIColorInvert.
TEST(ImageEngine, RenderingFailsCleanlyWithoutAFiniteArea) {
    ImagePtr a = grey(4, 3, [](int, int) { return 0.5f; });
    Context context;
    EXPECT_EQ(context.render(a->clampedToExtent(), PixelFormat::RGBA8, ColorModel::sRGB), nullptr);
    EXPECT_EQ(context.render(nullptr, Rect{0, 0, 1, 1}, PixelFormat::RGBA8, ColorModel::sRGB), nullptr);
    EXPECT_EQ(context.render(a, Rect{0, 0, 0, 5}, PixelFormat::RGBA8, ColorModel::sRGB), nullptr);
    EXPECT_EQ(Image::fromBitmap(nullptr), nullptr);
    EXPECT_EQ(a->applyingFilter("CINoSuchFilter"), nullptr);
    EXPECT_EQ(Filter::make("cicolorinvert"), nullptr);
}

TEST(ImageEngine, ClampExtendsEdgesAndOutsideIsTransparent) {
    ImagePtr a = grey(2, 2, [](int x, int y) { return 0.1f + 0.2f * float(x) + 0.4f * float(y); });
    // The area starts at (-2, -2), so index (2, 2) is the image's own bottom-left pixel and index
    // (5, 0) takes the bottom-right one, 0.1 + 0.2 = 0.3.
    Pixels p = renderRGBA(a->clampedToExtent(), Rect{-2, -2, 6, 6});
    EXPECT_FLOAT_EQ(p.at(0, 0), 0.1f); // beyond the bottom-left corner
    EXPECT_FLOAT_EQ(p.at(5, 5), 0.7f); // beyond the top-right corner
    EXPECT_FLOAT_EQ(p.at(5, 0), 0.3f);
    Pixels q = renderRGBA(a, Rect{-1, 0, 3, 1});
    // Index 0 is x = -1, outside the unclamped image, where alpha is 0.
    EXPECT_EQ(q.at(0, 0, 3), 0.0f);
    EXPECT_FLOAT_EQ(q.at(1, 0, 0), 0.1f);
    EXPECT_EQ(q.at(1, 0, 3), 1.0f);
}

TEST(ImageEngine, AffineResamplingIsBilinearWithEdgesExtended) {
    ImagePtr a = grey(2, 1, [](int x, int) { return float(x); });
    Pixels p = renderRGBA(a->transformed(AffineTransform::scale(2, 1)));
    ASSERT_EQ(p.width(), 4);
    // Pixel centres map back by half: output centres 0.5, 1.5, 2.5, 3.5 land at 0.25, 0.75, 1.25,
    // 1.75 in the source, whose own centres are 0.5 and 1.5. The inner two blend a quarter and
    // three quarters of the way; the outer two lie beyond a centre and take the edge value.
    const float expected[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int x = 0; x < 4; ++x) {
        EXPECT_NEAR(p.at(x, 0), expected[x], 1e-6) << x;
        EXPECT_EQ(p.at(x, 0, 3), 1.0f);
    }
    Pixels shifted = renderRGBA(a->transformed(AffineTransform::translation(-3, 2)));
    EXPECT_EQ(shifted.bitmap->width(), 2);
    EXPECT_FLOAT_EQ(shifted.at(1, 0), 1.0f);
}

// Colours are not premultiplied: red is 1 * 0.5 + 0 * 0.5 = 0.5 and blue 0 * 0.5 + 1 * 0.5 = 0.5.
// Taken as premultiplied, red would come out as 1.
TEST(ImageEngine, CompositeOverUsesStraightAlpha) {
    auto top = imageOf(floatBitmap(1, 1, 4, {1, 0, 0, 0.5f}));
    auto back = imageOf(floatBitmap(1, 1, 4, {0, 0, 1, 1}));
    Pixels p = renderRGBA(top->composited(back));
    EXPECT_NEAR(p.at(0, 0, 0), 0.5f, 1e-6);
    EXPECT_NEAR(p.at(0, 0, 2), 0.5f, 1e-6);
    EXPECT_NEAR(p.at(0, 0, 3), 1.0f, 1e-6);
}

// A source that counts the pixels it is asked for, to see that shared sub-graphs are computed once.
class CountingImage final : public Image {
public:
    // The base is initialised before source_, so source is read for its extent before it is moved
    // from.
    explicit CountingImage(ImagePtr source) : Image(source->pixelExtent(), 1, true), source_(std::move(source)) {}
    std::vector<const Image*> inputs() const override { return {source_.get()}; }
    detail::BufferPtr evaluateInside(detail::EvalScope& scope, const IRect& rect) const override {
        // Counts the requested area, then passes the request on through the scope, so repeated
        // requests for the same pixels add up.
        pixels += rect.area();
        return scope.evaluate(source_.get(), rect);
    }
    // Mutable because evaluation is const, atomic because renders may run on several threads.
    mutable std::atomic<std::int64_t> pixels{0};

private:
    ImagePtr source_;
};

TEST(ImageEngine, ASubGraphUsedTwiceIsComputedOnce) {
    auto counting = std::make_shared<CountingImage>(grey(40, 30, [](int x, int y) { return noise(x, y); }));
    ImagePtr base = counting->clampedToExtent();
    ImagePtr inverted = base->applyingFilter("CIColorInvert");
    ImagePtr blended = inverted->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(base)}});
    ImagePtr blurred = blended->applyingFilter("CIGaussianBlur", {{"inputRadius", 2.0}});
    ImagePtr both = blurred->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(base)}});
    ASSERT_TRUE(both);
    // Strips of 3 rows make the radius 2 blur ask for rows of neighbouring strips, so the count
    // would pass 40 * 30 = 1200 if rows were not kept between strips.
    Context(Context::Options{3}).render(both, Rect{0, 0, 40, 30}, PixelFormat::L8, ColorModel::grey);
    // The blur's margin is served from the clamp; the source itself is read once per pixel.
    EXPECT_EQ(counting->pixels.load(), 40 * 30);
}

// A memoised blur serves both normal maps, renders at the same time and later renders from one computation, with
// the blur's own pixels, margins past the source's extent included.
TEST(ImageEngine, AMemoisedImageIsComputedOnceAndKeepsItsPixels) {
    registerNormalMapFilters();
    auto counting = std::make_shared<CountingImage>(grey(40, 30, [](int x, int y) { return noise(x, y); }));
    auto reads = [&] { return counting->pixels.load(); };
    ImagePtr blurred = counting->clampedToExtent()->applyingFilter("CIGaussianBlur", {{"inputRadius", 3.0}});
    const Rect area{0, 0, 40, 30};
    auto map = [&](const ImagePtr& heights, const char* kernel) {
        return bytesOf(
            Context(Context::Options{7})
                .render(heights->applyingFilter(kernel, {{"scale", 9.0}}), area, PixelFormat::RGBAf, ColorModel::sRGB));
    };
    // Reference results without keeping; these renders raise the counter too, which is why a fresh
    // start is taken below.
    const auto central = map(blurred, "NormalMap"), fivePoint = map(blurred, "Bump2ToNormalMap");
    const auto plain = bytesOf(renderRGBA(blurred, area).bitmap);

    // Two pixels more on each side than the area (40 + 4 by 30 + 4), so filters reading neighbours
    // at the edge find kept pixels.
    ImagePtr kept = blurred->memoised(Rect{-2, -2, 44, 34});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->extent(), (Rect{-2, -2, 44, 34}));
    // Taken after memoised: the reads are expected to come later, so the call only sets up the
    // keeping and the first render that needs pixels computes them.
    const std::int64_t start = reads();
    std::vector<std::uint8_t> first, second;
    std::thread other([&] { first = map(kept, "NormalMap"); });
    second = map(kept, "NormalMap");
    other.join();
    EXPECT_EQ(first, central);
    EXPECT_EQ(second, central);
    EXPECT_EQ(reads() - start, 40 * 30); // the source once per pixel, for both renders
    EXPECT_EQ(map(kept, "Bump2ToNormalMap"), fivePoint);
    EXPECT_EQ(bytesOf(renderRGBA(kept, area).bitmap), plain);
    EXPECT_EQ(reads() - start, 40 * 30);

    // No image comes back for an area off the source, an empty one or an infinite one.
    EXPECT_FALSE(counting->memoised(Rect{100, 100, 5, 5}));
    EXPECT_FALSE(blurred->memoised(Rect{0, 0, 0, 0}));
    EXPECT_FALSE(blurred->memoised(blurred->extent())); // infinite
}

// Steps over a kept image read its rows where they are, and those that change pixels work on copies: the kept
// pixels stay as they were through renders that invert them and blend over them, and each render gives what the
// same steps give over the image without keeping.
TEST(ImageEngine, StepsOverAKeptImageLeaveItsPixelsAlone) {
    ImagePtr source = grey(40, 30, [](int x, int y) { return noise(x, y); });
    ImagePtr kept = source->memoised(source->extent());
    ASSERT_TRUE(kept);
    auto steps = [](const ImagePtr& image) {
        // The inversion is used alone, as the top and as the background, so kept pixels serve as
        // each input of the blend.
        ImagePtr inverted = image->applyingFilter("CIColorInvert");
        return std::vector<ImagePtr>{
            inverted, inverted->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(image)}}),
            image->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(inverted)}})};
    };
    const Rect area = source->extent();
    auto render = [&](const ImagePtr& image) {
        // Float output keeps small differences that rounding to 8 bits would hide.
        return bytesOf(Context(Context::Options{7}).render(image, area, PixelFormat::Lf, ColorModel::linearGrey));
    };
    const auto plain = render(source);
    const std::vector<ImagePtr> expected = steps(source), overKept = steps(kept);
    // The second round shows whether the first one altered the kept pixels.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(render(overKept[i]), render(expected[i])) << round << ", " << i;
    EXPECT_EQ(render(kept), plain);
}

// Point chains read 8-bit sources (clamped or not) directly; the result must equal the general float path.
TEST(ImageEngine, EightBitSourcesGiveTheSameResultAsFloatOnes) {
    const int w = 5, h = 4;
    std::vector<std::uint8_t> bytes;
    std::vector<float> floats;
    for (int i = 0; i < w * h * 4; ++i) {
        // Each fourth byte is an opaque alpha, the rest a spread of levels: i = 8 gives 296 % 256
        // = 40, stored beside 40 / 255 as float.
        std::uint8_t v = std::uint8_t(i % 4 == 3 ? 255 : (i * 37) % 256);
        bytes.push_back(v);
        floats.push_back(float(v) / 255.0f);
    }
    ImagePtr eight = Image::fromBitmap(Bitmap::make(w, h, 4, ComponentType::UInt8, ColorModel::sRGB, bytes));
    ImagePtr wide = imageOf(floatBitmap(w, h, 4, floats));
    for (const char* filter : {"CIPhotoEffectTonal", "CIColorInvert"}) {
        for (bool clamp : {false, true}) {
            auto chain = [&](const ImagePtr& source) {
                return (clamp ? source->clampedToExtent() : source)->applyingFilter(filter);
            };
            // Clamped, the area reaches past the 5 by 4 source on all four sides: x from -3 to 8,
            // y from -2 to 7.
            Rect area = clamp ? Rect{-3, -2, 11, 9} : Rect{0, 0, double(w), double(h)};
            Pixels a = renderRGBA(chain(eight), area), b = renderRGBA(chain(wide), area);
            EXPECT_EQ(bytesOf(a.bitmap), bytesOf(b.bitmap)) << filter << (clamp ? " clamped" : "");
        }
    }
}

// A filter with grey output narrows the graph to one channel, and the gamma and blur after it keep
// it there; a three-channel bitmap counts as four channels once it is an image. Scaling red alone
// makes the channels differ, so the matrix has to widen to four again.
TEST(ImageEngine, GreyChainsStayOnOneChannel) {
    auto colour = imageOf(generated(4, 4, 3, [](int x, int y, int c) { return noise(x, y, c); }));
    ImagePtr tonal = colour->clampedToExtent()->applyingFilter("CIPhotoEffectTonal");
    EXPECT_EQ(colour->channels(), 4);
    EXPECT_EQ(tonal->channels(), 1);
    ImagePtr chain = tonal->applyingFilter("CIGammaAdjust", {{"inputPower", 0.75}})
                         ->applyingFilter("CIGaussianBlur", {{"inputRadius", 3.0}});
    EXPECT_EQ(chain->channels(), 1);
    // Colour leaves the grey path.
    ImagePtr tinted = chain->applyingFilter("CIColorMatrix", {{"inputRVector", Vector(0.5, 0, 0, 0)}});
    EXPECT_EQ(tinted->channels(), 4);
}

// Rendering a whole image, in strips of any height, or as separate rectangles gives the same bytes.
TEST(ImageEngine, StripsTilesAndWholeRendersAgree) {
    registerNormalMapFilters();
    // Odd sizes leave uneven pieces: where a chain covers the whole photo, strips of 7 end with
    // one of 5 rows (61 = 8 * 7 + 5), and the quarters are 48 or 49 by 30 or 31.
    const int w = 97, h = 61;
    auto photo = imageOf(generated(w, h, 3, [](int x, int y, int c) { return noise(x, y, c); }));
    ImagePtr base = photo->clampedToExtent()->applyingFilter("CIPhotoEffectTonal");
    ImagePtr mask =
        grey(w, h, [](int x, int y) { return (x - 40) * (x - 40) + (y - 30) * (y - 30) < 400 ? 1.f : 0.f; });
    std::vector<std::pair<std::string, ImagePtr>> chains;
    chains.push_back({"blur 43", base->applyingFilter("CIGaussianBlur", {{"inputRadius", 43.0}})});
    chains.push_back({"blur 1.5", base->applyingFilter("CIGaussianBlur", {{"inputRadius", 1.5}})});
    chains.push_back(
        {"height", mask->clampedToExtent()->applyingFilter("CIHeightFieldFromMask", {{"inputRadius", 12.0}})});
    chains.push_back({"height 100", base->applyingFilter("CIHeightFieldFromMask", {{"inputRadius", 100.0}})});
    chains.push_back({"normal", base->applyingFilter("CIGaussianBlur", {{"inputRadius", 4.0}})
                                    ->applyingFilter("Bump2ToNormalMap", {{"scale", 20.0}})});
    chains.push_back({"colour blur", photo->applyingFilter("CIGaussianBlur", {{"inputRadius", 6.0}})});
    chains.push_back({"lanczos", photo->applyingFilter("CILanczosScaleTransform", {{"inputScale", 0.37}})});
    chains.push_back(
        {"perspective", photo->applyingFilter("CIPerspectiveCorrection", {{"inputTopLeft", Vector(5, 55)},
                                                                          {"inputTopRight", Vector(90, 60)},
                                                                          {"inputBottomRight", Vector(80, 3)},
                                                                          {"inputBottomLeft", Vector(10, 8)}})});
    // A strong keystone on a translucent photo: cubic at the far end, area at the near one, colour by alpha.
    auto translucent = imageOf(
        generated(w, h, 4, [](int x, int y, int c) { return c == 3 ? 0.2f + 0.8f * noise(y, x) : noise(x, y, c); }));
    chains.push_back(
        {"keystone", translucent->applyingFilter("CIPerspectiveCorrection", {{"inputTopLeft", Vector(36, 59)},
                                                                             {"inputTopRight", Vector(60, 58)},
                                                                             {"inputBottomRight", Vector(96, 1)},
                                                                             {"inputBottomLeft", Vector(1, 2)}})});
    for (const auto& [name, image] : chains) {
        ASSERT_TRUE(image) << name;
        // Infinite clamped chains are cut to the photo; finite ones keep the part of their extent
        // inside it.
        Rect area = image->extent().intersection(Rect{0, 0, double(w), double(h)});
        auto whole = Context(Context::Options{h}).render(image, area, PixelFormat::RGBA8, ColorModel::sRGB);
        ASSERT_TRUE(whole) << name;
        for (int rows : {1, 7}) {
            auto strips = Context(Context::Options{rows}).render(image, area, PixelFormat::RGBA8, ColorModel::sRGB);
            EXPECT_EQ(bytesOf(strips), bytesOf(whole)) << name << " in strips of " << rows;
        }
        // Four separate renders of the quarters, each with its own regions of interest.
        const int hw = int(area.width) / 2, hh = int(area.height) / 2;
        for (int q = 0; q < 4; ++q) {
            // Bit 0 of q picks the right half and bit 1 the upper half; these take the odd column
            // or row.
            int x0 = (q & 1) ? hw : 0, y0 = (q & 2) ? hh : 0;
            int x1 = (q & 1) ? int(area.width) : hw, y1 = (q & 2) ? int(area.height) : hh;
            auto part = Context().render(image, Rect{area.x + x0, area.y + y0, double(x1 - x0), double(y1 - y0)},
                                         PixelFormat::RGBA8, ColorModel::sRGB);
            ASSERT_TRUE(part);
            for (int y = y0; y < y1; ++y) {
                // y counts up from the bottom of the area but rows are stored from the top: with
                // 61 rows, y = 0 is row 60. In the upper quarters part starts at y0, so y = 30 is
                // row 30 of its 31.
                const std::uint8_t* a = whole->row(whole->height() - 1 - y) + 4 * x0;
                const std::uint8_t* b = part->row(part->height() - 1 - (y - y0));
                ASSERT_EQ(0, std::memcmp(a, b, std::size_t(4 * (x1 - x0)))) << name << " quarter " << q << " row " << y;
            }
        }
    }
}

} // namespace

namespace {

// Renders on several threads at once share the pool, the buffer pool and the filter registry; each must still
// give the bytes of a render on its own.
TEST(ImageEngine, ConcurrentRendersGiveTheSameBytes) {
    registerNormalMapFilters();
    auto photo = imageOf(generated(120, 90, 3, [](int x, int y, int c) { return noise(x, y, c); }));
    ImagePtr chain = photo->clampedToExtent()
                         ->applyingFilter("CIPhotoEffectTonal")
                         ->applyingFilter("CIGaussianBlur", {{"inputRadius", 6.0}})
                         ->applyingFilter("NormalMap", {{"scale", 8.0}});
    ASSERT_TRUE(chain);
    Rect area{0, 0, 120, 90};
    // Computed before the threads start and only read by them.
    auto expected = bytesOf(Context().render(chain, area, PixelFormat::RGBA8, ColorModel::sRGB));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    // 30 renders in all (6 threads of 5), each with its own Context but the same graph, which must
    // not be changed by rendering it.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (bytesOf(Context().render(chain, area, PixelFormat::RGBA8, ColorModel::sRGB)) != expected)
                    ++mismatches;
        });
    // The lambdas refer to locals, so the threads must end before those go; joining also makes the
    // counter final.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
