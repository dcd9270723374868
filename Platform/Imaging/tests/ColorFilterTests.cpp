#include "ImagingTestSupport.h"

#include "Platform/Imaging/Filter.h"

#include <cstring>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::imaging;
using namespace platform::imaging::testing;

namespace {

struct Rgba {
    float r, g, b, a;
};

Rgba apply(const std::string& name, Rgba in, const FilterInputs& inputs = {}) {
    ImagePtr image = imageOf(floatBitmap(1, 1, 4, {in.r, in.g, in.b, in.a}))->applyingFilter(name, inputs);
    EXPECT_TRUE(image) << name;
    if (!image) return {};
    Pixels p = renderRGBA(image);
    return {p.at(0, 0, 0), p.at(0, 0, 1), p.at(0, 0, 2), p.at(0, 0, 3)};
}

float tonal(float r, float g, float b) {
    float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    return 0.75f * y + 0.25f * (3 * y * y - 2 * y * y * y);
}

struct Case {
    const char* label;
    const char* filter;
    FilterInputs inputs;
    Rgba in, expected;
};

TEST(ColorFilters, ValuesOnSinglePixels) {
    const float pi = 3.14159265f;
    std::vector<Case> cases = {
        {"invert keeps alpha", "CIColorInvert", {}, {0.2f, 0.4f, 0.6f, 0.5f}, {0.8f, 0.6f, 0.4f, 0.5f}},
        {"gamma 2", "CIGammaAdjust", {{"inputPower", 2.0}}, {0.5f, 0.25f, 1, 1}, {0.25f, 0.0625f, 1, 1}},
        {"gamma 0.75", "CIGammaAdjust", {{"inputPower", 0.75}}, {0.5f, 0, 1, 1}, {std::pow(0.5f, 0.75f), 0, 1, 1}},
        {"brightness", "CIColorControls", {{"inputBrightness", 0.1}}, {0.5f, 0.5f, 0.95f, 1}, {0.6f, 0.6f, 1, 1}},
        {"brightness then contrast",
         "CIColorControls",
         {{"inputBrightness", 0.1}, {"inputContrast", 2.0}},
         {0.5f, 0.2f, 0.3f, 1},
         {0.7f, 0.1f, 0.3f, 1}},
        {"saturation 0 gives luma",
         "CIColorControls",
         {{"inputSaturation", 0.0}},
         {1, 0, 0, 1},
         {0.2126f, 0.2126f, 0.2126f, 1}},
        {"saturation 2 clamps", "CIColorControls", {{"inputSaturation", 2.0}}, {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"hue 120 degrees", "CIHueAdjust", {{"inputAngle", double(2 * pi / 3)}}, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"hue keeps grey", "CIHueAdjust", {{"inputAngle", 1.0}}, {0.3f, 0.3f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}},
        {"colour matrix alpha",
         "CIColorMatrix",
         {{"inputAVector", Vector(0, 0, 0, 0.5)}},
         {0.2f, 0.4f, 0.6f, 1},
         {0.2f, 0.4f, 0.6f, 0.5f}},
        {"colour matrix rows and bias",
         "CIColorMatrix",
         {{"inputRVector", Vector(0, 1, 0, 0)}, {"inputBiasVector", Vector(0, 0, 0.25, 0)}},
         {0.2f, 0.4f, 0.6f, 1},
         {0.4f, 0.4f, 0.85f, 1}},
        {"tonal",
         "CIPhotoEffectTonal",
         {},
         {0.2f, 0.4f, 0.6f, 1},
         {tonal(0.2f, 0.4f, 0.6f), tonal(0.2f, 0.4f, 0.6f), tonal(0.2f, 0.4f, 0.6f), 1}},
        {"tonal keeps mid grey", "CIPhotoEffectTonal", {}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {"tonal with alpha", "CIPhotoEffectTonal", {}, {1, 1, 1, 0.25f}, {1, 1, 1, 0.25f}},
        {"shadow lifts",
         "CIHighlightShadowAdjust",
         {{"inputShadowAmount", 1.0}},
         {0.25f, 0.25f, 0.25f, 1},
         {0.53125f, 0.53125f, 0.53125f, 1}},
        {"highlight compresses",
         "CIHighlightShadowAdjust",
         {{"inputHighlightAmount", 0.0}},
         {0.75f, 0.75f, 0.75f, 1},
         {0.46875f, 0.46875f, 0.46875f, 1}},
        {"tone curve point",
         "CIToneCurve",
         {{"inputPoint0", Vector(0, 0)}, {"inputPoint1", Vector(0.5, 0.8)}, {"inputPoint2", Vector(1, 1)}},
         {0.5f, 0, 1, 1},
         {0.8f, 0, 1, 1}},
        {"tone curve inverse",
         "CIToneCurve",
         {{"inputPoint0", Vector(0, 1)}, {"inputPoint1", Vector(0.5, 0.5)}, {"inputPoint2", Vector(1, 0)}},
         {0.25f, 0, 1, 1},
         {0.75f, 1, 0, 1}},
        {"tone curve default is identity", "CIToneCurve", {}, {0.3f, 0.6f, 0.9f, 1}, {0.3f, 0.6f, 0.9f, 1}},
    };
    for (const Case& c : cases) {
        Rgba out = apply(c.filter, c.in, c.inputs);
        EXPECT_NEAR(out.r, c.expected.r, 2e-5) << c.label;
        EXPECT_NEAR(out.g, c.expected.g, 2e-5) << c.label;
        EXPECT_NEAR(out.b, c.expected.b, 2e-5) << c.label;
        EXPECT_NEAR(out.a, c.expected.a, 1e-6) << c.label;
    }
}

TEST(ColorFilters, NeutralSettingsReturnTheInputItself) {
    ImagePtr image = imageOf(floatBitmap(1, 1, 4, {0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(
        image->applyingFilter("CIHighlightShadowAdjust", {{"inputHighlightAmount", 1.0}, {"inputShadowAmount", 0.0}}),
        image);
    EXPECT_EQ(image->applyingFilter("CIGammaAdjust", {{"inputPower", 1.0}}), image);
    EXPECT_EQ(Filter::make("CIColorInvert")->outputImage(), nullptr);
}

// A three-point curve is not bent by the two further points a five-point curve would have.
TEST(ColorFilters, ToneCurveUsesOnlyThePointsSet) {
    FilterInputs ambient = {
        {"inputPoint0", Vector(0, 0)}, {"inputPoint1", Vector(0.5, 0.8)}, {"inputPoint2", Vector(1, 1)}};
    float previous = -1;
    for (float x : {0.0f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f}) {
        float y = apply("CIToneCurve", {x, x, x, 1}, ambient).r;
        EXPECT_GT(y, previous) << x;
        previous = y;
    }
    EXPECT_GT(apply("CIToneCurve", {0.75f, 0, 0, 1}, ambient).r, 0.8f);
}

TEST(ColorFilters, SoftLight) {
    auto layer = [](float v, float a) { return imageOf(floatBitmap(1, 1, 4, {v, v, v, a})); };
    struct SoftCase {
        float top, topAlpha, back, backAlpha, expected, expectedAlpha;
    } cases[] = {
        {0.5f, 1, 0.3f, 1, 0.3f, 1},  // mid grey on top is neutral
        {1.0f, 1, 0.25f, 1, 0.5f, 1}, // lighter lightens
        {0.0f, 1, 0.5f, 1, 0.25f, 1}, // darker darkens
        {0.8f, 1, 0.4f, 0, 0.8f, 1},  // over a transparent backdrop the top shows
        {0.0f, 0, 0.6f, 1, 0.6f, 1},  // a transparent top leaves the backdrop
    };
    for (const auto& c : cases) {
        ImagePtr out = layer(c.top, c.topAlpha)
                           ->applyingFilter("CISoftLightBlendMode",
                                            {{"inputBackgroundImage", FilterValue(layer(c.back, c.backAlpha))}});
        ASSERT_TRUE(out);
        Pixels p = renderRGBA(out);
        EXPECT_NEAR(p.at(0, 0, 0), c.expected, 1e-6) << c.top << " over " << c.back;
        EXPECT_NEAR(p.at(0, 0, 3), c.expectedAlpha, 1e-6);
    }
    EXPECT_EQ(layer(0.5f, 1)->applyingFilter("CISoftLightBlendMode"), nullptr);
}

// The fused chain gives what the filters give one after another.
TEST(ColorFilters, FusedChainMatchesTheStepsOneByOne) {
    const int w = 16, h = 8;
    auto photo = imageOf(generated(w, h, 3, [](int x, int y, int c) { return noise(x, y, c); }));
    auto mask = imageOf(generated(w, h, 1, [](int x, int y, int) { return noise(x + 100, y); }));
    ImagePtr chain = photo->clampedToExtent()
                         ->applyingFilter("CIPhotoEffectTonal")
                         ->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue()}});
    EXPECT_EQ(chain, nullptr);
    chain = mask->applyingFilter("CISoftLightBlendMode",
                                 {{"inputBackgroundImage", FilterValue(photo->applyingFilter("CIPhotoEffectTonal"))}})
                ->applyingFilter("CIGammaAdjust", {{"inputPower", 0.75}})
                ->applyingFilter("CIColorControls", {{"inputContrast", 1.3}, {"inputBrightness", -0.05}})
                ->applyingFilter(
                    "CIToneCurve",
                    {{"inputPoint0", Vector(0, 0)}, {"inputPoint1", Vector(0.5, 0.6)}, {"inputPoint2", Vector(1, 1)}});
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->channels(), 1);
    forEachVectorRoad([&](const char* road) {
        Pixels fused = renderRGBA(chain);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                auto step = [](ImagePtr image) { return renderRGBA(image).at(0, 0); };
                float b = tonal(noise(x, y, 0), noise(x, y, 1), noise(x, y, 2));
                ImagePtr one = imageOf(floatBitmap(1, 1, 1, {b}));
                ImagePtr top = imageOf(floatBitmap(1, 1, 1, {noise(x + 100, y)}));
                float v =
                    step(top->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(one)}}));
                v = std::pow(v, 0.75f);
                v = std::clamp((v - 0.05f - 0.5f) * 1.3f + 0.5f, 0.0f, 1.0f);
                ImagePtr curve = imageOf(floatBitmap(1, 1, 1, {v}))
                                     ->applyingFilter("CIToneCurve", {{"inputPoint0", Vector(0, 0)},
                                                                      {"inputPoint1", Vector(0.5, 0.6)},
                                                                      {"inputPoint2", Vector(1, 1)}});
                EXPECT_NEAR(fused.at(x, y), step(curve), 2e-4) << road << " at " << x << "," << y;
            }
        }
    });
}

} // namespace

namespace {

BitmapPtr bytes(int w, int h, int channels, int seed) {
    auto bitmap =
        Bitmap::allocate(w, h, channels, ComponentType::UInt8, channels >= 3 ? ColorModel::sRGB : ColorModel::grey);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * channels; ++i)
            bitmap->mutableRow(y)[i] =
                std::uint8_t(channels == 4 && i % 4 == 3 ? 255 : noise(i, y, seed) * 255.0f + 0.5f);
    return bitmap;
}

// The same bitmap as floats k / 255, which the engine reads without its 8-bit shortcuts.
BitmapPtr levelsOf(const BitmapPtr& bitmap) {
    std::vector<float> values;
    for (int y = 0; y < bitmap->height(); ++y)
        for (int i = 0; i < bitmap->width() * bitmap->channels(); ++i)
            values.push_back(float(bitmap->row(y)[i]) / 255.0f);
    return floatBitmap(bitmap->width(), bitmap->height(), bitmap->channels(), values, bitmap->colorModel());
}

// Chains over 8-bit pixels are run from the bytes, all steps at once; they must give exactly what the same chain
// gives step by step over the same levels as floats, at every place in a row and beyond a clamped bitmap's edge.
TEST(ColorFilters, ChainsOverBytesMatchTheSameLevelsAsFloats) {
    const int w = 21, h = 3;
    auto translucent = [&](int seed) {
        BitmapPtr bitmap = bytes(w, h, 4, seed);
        auto copy = Bitmap::allocate(w, h, 4, ComponentType::UInt8, ColorModel::sRGB);
        std::memcpy(copy->mutableData(), bitmap->data(), bitmap->byteCount());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                copy->mutableRow(y)[4 * x + 3] = std::uint8_t((x * 37 + y * 11 + seed) % 5 * 63);
        return BitmapPtr(copy);
    };
    auto colour = [](ImagePtr image) {
        return image->applyingFilter("CIHueAdjust", {{"inputAngle", 0.4}})
            ->applyingFilter("CIColorControls", {{"inputContrast", 1.3}, {"inputSaturation", 1.6}})
            ->applyingFilter("CIGammaAdjust", {{"inputPower", 0.8}})
            ->applyingFilter(
                "CIToneCurve",
                {{"inputPoint0", Vector(0, 0)}, {"inputPoint1", Vector(0.4, 0.7)}, {"inputPoint2", Vector(1, 1)}});
    };
    auto mixed = [](ImagePtr image) {
        return image
            ->applyingFilter("CIColorMatrix", {{"inputRVector", Vector(0.5, 0.6, 0.2, 0)},
                                               {"inputAVector", Vector(0, 0, 0.3, 0.9)},
                                               {"inputBiasVector", Vector(0.1, -0.2, 0, 0.05)}})
            ->applyingFilter("CIColorInvert");
    };
    // Each chain is built over images `of` bitmaps: read from their bytes, or from their levels as floats.
    using Of = std::function<ImagePtr(const BitmapPtr&)>;
    const BitmapPtr opaque = bytes(w, h, 4, 7), rgb = bytes(w, h, 3, 8), clear = translucent(9),
                    grey = bytes(w, h, 1, 3);
    struct Case {
        const char* label;
        std::function<ImagePtr(const Of&)> chain;
    } cases[] = {
        {"colour steps of opaque RGBA", [&](const Of& of) { return colour(of(opaque)); }},
        {"colour steps of RGB", [&](const Of& of) { return colour(of(rgb)); }},
        {"colour steps of translucent RGBA", [&](const Of& of) { return colour(of(clear)); }},
        {"colour steps of clamped RGBA", [&](const Of& of) { return colour(of(clear)->clampedToExtent()); }},
        {"colour matrix and invert", [&](const Of& of) { return mixed(of(clear)); }},
        {"a table step first, of translucent RGBA",
         [&](const Of& of) {
             return of(clear)
                 ->applyingFilter("CIGammaAdjust", {{"inputPower", 0.7}})
                 ->applyingFilter("CIColorControls", {{"inputSaturation", 1.3}});
         }},
        {"only table steps, of RGB",
         [&](const Of& of) {
             return of(rgb)->applyingFilter("CIGammaAdjust", {{"inputPower", 1.4}})->applyingFilter("CIColorInvert");
         }},
        {"soft light of grey on colour steps",
         [&](const Of& of) {
             return of(grey)->applyingFilter("CISoftLightBlendMode",
                                             {{"inputBackgroundImage", FilterValue(colour(of(rgb)))}});
         }},
        {"soft light of translucent colour steps on translucent colour",
         [&](const Of& of) {
             return colour(of(clear))->applyingFilter("CISoftLightBlendMode",
                                                      {{"inputBackgroundImage", FilterValue(of(translucent(12)))}});
         }},
        {"soft light on a clamped chain",
         [&](const Of& of) {
             return of(grey)->applyingFilter(
                 "CISoftLightBlendMode",
                 {{"inputBackgroundImage", FilterValue(colour(of(opaque)->clampedToExtent()))}});
         }},
    };
    const Of fromBytes = [](const BitmapPtr& b) { return imageOf(b); };
    const Of fromLevels = [](const BitmapPtr& b) { return imageOf(levelsOf(b)); };
    forEachVectorRoad([&](const char* road) {
        for (const Case& c : cases) {
            const Rect area{-5, -1, double(w + 10), double(h + 2)};
            Pixels bytesOut = renderRGBA(c.chain(fromBytes), area);
            Pixels floatsOut = renderRGBA(c.chain(fromLevels), area);
            for (int y = 0; y < h + 2; ++y)
                for (int x = 0; x < w + 10; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(bytesOut.at(x, y, ch), floatsOut.at(x, y, ch))
                            << road << ", " << c.label << " at " << x << "," << y << " channel " << ch;
            // Out to 8 bits over the bitmap, where such chains write their bytes directly.
            auto eightBit = [&](const Of& of) {
                return bytesOf(Context().render(c.chain(of), Rect{0, 0, double(w), double(h)}, PixelFormat::RGBA8,
                                                ColorModel::sRGB));
            };
            EXPECT_EQ(eightBit(fromBytes), eightBit(fromLevels)) << road << ", " << c.label;
        }
    });
}

// Soft light of a grey chain over the very grey it starts from (the same input) computes that grey once; it must
// give exactly what the same layers give when each is its own chain over its own image of the photo.
TEST(ColorFilters, SoftLightOverItsOwnGreyMatchesSeparateLayers) {
    const int w = 45, h = 4;
    const BitmapPtr photo = bytes(w, h, 4, 31);
    struct Case {
        const char* label;
        std::function<ImagePtr(const ImagePtr&)> top;
        bool clamped;
    } cases[] = {
        {"inverted", [](const ImagePtr& grey) { return grey->applyingFilter("CIColorInvert"); }, false},
        {"gamma and curve",
         [](const ImagePtr& grey) {
             return grey->applyingFilter("CIGammaAdjust", {{"inputPower", 1.7}})
                 ->applyingFilter("CIToneCurve", {{"inputPoint0", Vector(0, 0.2)},
                                                  {"inputPoint1", Vector(0.5, 0.8)},
                                                  {"inputPoint2", Vector(1, 0.3)}});
         },
         false},
        {"the grey itself", [](const ImagePtr& grey) { return grey; }, false},
        {"inverted, of a clamped photo", [](const ImagePtr& grey) { return grey->applyingFilter("CIColorInvert"); },
         true},
    };
    forEachVectorRoad([&](const char* road) {
        for (const Case& c : cases) {
            auto layers = [&](const ImagePtr& topPhoto, const ImagePtr& backdropPhoto) {
                ImagePtr backdrop = backdropPhoto->applyingFilter("CIPhotoEffectTonal");
                ImagePtr top = c.top(topPhoto->applyingFilter("CIPhotoEffectTonal"));
                return top->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(backdrop)}});
            };
            auto of = [&] { return c.clamped ? imageOf(photo)->clampedToExtent() : imageOf(photo); };
            const ImagePtr input = of();
            ImagePtr shared = layers(input, input), separate = layers(of(), of());
            ASSERT_EQ(shared->channels(), 1) << c.label;
            const Rect area = c.clamped ? Rect{-4, -2, double(w + 8), double(h + 4)} : Rect{0, 0, double(w), double(h)};
            Pixels one = renderRGBA(shared, area), other = renderRGBA(separate, area);
            for (int y = 0; y < int(area.height); ++y)
                for (int x = 0; x < int(area.width); ++x)
                    ASSERT_EQ(one.at(x, y), other.at(x, y)) << road << ", " << c.label << " at " << x << "," << y;
        }
    });
}

// A table step over a grey that another image of the render reads too writes a buffer of its own: the shared grey
// stays as it was for its other reader, and both give what they give over greys of their own.
TEST(ColorFilters, TableStepOverASharedGreyLeavesItForItsOtherReader) {
    const int w = 29, h = 3;
    const BitmapPtr photo = bytes(w, h, 4, 41);
    auto grey = [&] { return imageOf(photo)->applyingFilter("CIPhotoEffectTonal")->clampedToExtent(); };
    auto blend = [](const ImagePtr& top, const ImagePtr& backdrop) {
        return top->applyingFilter("CIGammaAdjust", {{"inputPower", 0.6}})
            ->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(backdrop)}});
    };
    const ImagePtr shared = grey();
    const Rect area{0, 0, double(w), double(h)};
    forEachVectorRoad([&](const char* road) {
        Pixels one = renderRGBA(blend(shared, shared), area), other = renderRGBA(blend(grey(), grey()), area);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(one.at(x, y), other.at(x, y)) << road << " at " << x << "," << y;
    });
}

// Rows are computed many pixels at a time; a single pixel takes the plain one-value path. Both must agree exactly,
// for 8-bit sources (read straight from their bytes) and rows whose width leaves every kind of remainder.
TEST(ColorFilters, WholeRowsMatchSinglePixelsExactly) {
    const int w = 37, h = 3;
    ImagePtr rgba = imageOf(bytes(w, h, 4, 1)), rgb = imageOf(bytes(w, h, 3, 2)), grey = imageOf(bytes(w, h, 1, 3));
    auto curved = [](ImagePtr image) {
        return image->applyingFilter("CIGammaAdjust", {{"inputPower", 0.75}})
            ->applyingFilter("CIColorControls", {{"inputContrast", 1.2}, {"inputBrightness", 0.02}})
            ->applyingFilter(
                "CIToneCurve",
                {{"inputPoint0", Vector(0, 0)}, {"inputPoint1", Vector(0.5, 0.6)}, {"inputPoint2", Vector(1, 1)}});
    };
    // Colour with alpha from clear to opaque, transparent pixels included.
    auto translucent = [&](int seed) {
        auto bitmap = Bitmap::allocate(w, h, 4, ComponentType::UInt8, ColorModel::sRGB);
        std::memcpy(bitmap->mutableData(), bytes(w, h, 4, seed)->data(), bitmap->byteCount());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bitmap->mutableRow(y)[4 * x + 3] = std::uint8_t((x * 37 + y * 11 + seed) % 5 * 63);
        return imageOf(bitmap);
    };
    auto soft = [&](ImagePtr backdrop) {
        return grey->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(backdrop)}});
    };
    struct Chain {
        const char* label;
        ImagePtr image;
    } chains[] = {
        {"tonal of RGBA", rgba->applyingFilter("CIPhotoEffectTonal")},
        {"tonal of RGB", rgb->applyingFilter("CIPhotoEffectTonal")},
        {"tonal of clamped RGBA", rgba->clampedToExtent()->applyingFilter("CIPhotoEffectTonal")},
        {"grey levels", grey->applyingFilter("CIColorInvert")},
        {"soft light on tonal, curves", curved(soft(rgba->applyingFilter("CIPhotoEffectTonal")))},
        {"soft light on inverted grey", soft(grey->applyingFilter("CIColorInvert"))},
        {"curves of colour", curved(rgba)},
        {"soft light of grey on colour", soft(curved(rgba))},
        {"hue, saturation and curves of translucent colour",
         curved(translucent(6)
                    ->applyingFilter("CIHueAdjust", {{"inputAngle", 0.3}})
                    ->applyingFilter("CIColorControls", {{"inputSaturation", 1.4}}))},
        {"soft light of colour on colour, both translucent",
         translucent(4)->applyingFilter("CISoftLightBlendMode",
                                        {{"inputBackgroundImage", FilterValue(translucent(5))}})},
    };
    forEachVectorRoad([&](const char* road) {
        for (const Chain& chain : chains) {
            ASSERT_TRUE(chain.image) << road << ", " << chain.label;
            const Rect area{-3, 0, double(w + 6), double(h)}; // beyond the bitmap only the clamped image has pixels
            Pixels row = renderRGBA(chain.image, area);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w + 6; ++x) {
                    Pixels one = renderRGBA(chain.image, Rect{area.x + x, double(y), 1, 1});
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(row.at(x, y, c), one.at(0, 0, c))
                            << road << ", " << chain.label << " at " << x << "," << y << " channel " << c;
                }
            }
        }
    });
}

} // namespace
