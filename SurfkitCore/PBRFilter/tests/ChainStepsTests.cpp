// Tone curves the chains may leave out: which point sets give every value in 0...1 back bit for bit through the
// engine's tone curve, and a displacement map with such a curve against its steps with the curve applied.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/Context.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

namespace img = platform::imaging;
using img::ImagePtr;

struct CurveCase {
    const char* what;
    std::vector<img::Point> points;
    bool identity;
};

const std::vector<CurveCase>& curveCases() {
    static const std::vector<CurveCase> cases = {
        {"none (the engine's five points)", {}, true},
        {"halves", {{0, 0}, {0.5, 0.5}, {1, 1}}, true},
        {"ends only", {{0, 0}, {1, 1}}, true},
        {"uneven powers of two", {{0, 0}, {0.125, 0.125}, {0.25, 0.25}, {0.5, 0.5}, {1, 1}}, true},
        {"a gap of 0.75", {{0, 0}, {0.75, 0.75}, {1, 1}}, false},
        {"thirds", {{0, 0}, {1.0 / 3, 1.0 / 3}, {1, 1}}, false},
        {"off the diagonal", {{0, 0}, {0.5, 0.55}, {1, 1}}, false},
        {"short of 1", {{0, 0}, {0.5, 0.5}}, false},
        {"from 0.5", {{0.5, 0.5}, {1, 1}}, false},
        {"out of order", {{0, 0}, {1, 1}, {0.5, 0.5}}, false},
    };
    return cases;
}

// Every level of the engine's 4096-step tables and its neighbours, 0 and 1, the smallest values, and many
// values in between.
std::vector<float> valuesInZeroToOne() {
    std::vector<float> values = {0.0f, 1.0f, 1e-30f, 1e-12f, std::nextafter(1.0f, 0.0f)};
    for (int i = 0; i <= 4096; ++i) {
        const float level = float(i) / 4096;
        values.push_back(level);
        if (i > 0) values.push_back(std::nextafter(level, 0.0f));
        if (i < 4096) values.push_back(std::nextafter(level, 1.0f));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    while (values.size() < 512 * 160)
        values.push_back(any(random));
    return values;
}

TEST(ChainSteps, CurvesCountedAsIdentityGiveEveryValueBack) {
    const std::vector<float> values = valuesInZeroToOne();
    const int width = 512, height = int(values.size() / 512);
    auto bitmap = img::Bitmap::allocate(width, height, 1, img::ComponentType::Float32, img::ColorModel::grey);
    std::memcpy(bitmap->mutableData(), values.data(), std::size_t(width) * std::size_t(height) * sizeof(float));
    const ImagePtr image = img::Image::fromBitmap(bitmap);
    for (const CurveCase& c : curveCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chain::isExactIdentity(c.points), c.identity);
        if (!c.identity) continue;
        const img::BitmapPtr curved =
            img::Context().render(img::toneCurve(image, c.points), img::PixelFormat::Lf, img::ColorModel::grey);
        ASSERT_TRUE(curved);
        const float* out = reinterpret_cast<const float*>(curved->data());
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The rows of the render are top first, as the bitmap's.
                const std::size_t i = std::size_t(y) * width + x;
                differing += std::memcmp(&out[i], &values[i], sizeof(float)) != 0;
            }
        EXPECT_EQ(differing, 0);
    }
}

// The displacement chain written out from its steps, with the curve always applied.
ImagePtr displacementSteps(const DisplacementFilter& filter, const std::vector<img::Point>& curve) {
    const ImagePtr base = filter.tonalBaseImage();
    ImagePtr image = img::gammaAdjust(base->clampedToExtent(), filter.gammaValue());
    image = img::highlightShadowAdjust(image, filter.highlightValue(), filter.shadowValue());
    image = img::colorControls(image, filter.brightnessValue(), filter.contrastValue());
    image = img::heightFieldFromMask(image, filter.heightRadius());
    image = img::gaussianBlur(image, filter.blurValue());
    return img::toneCurve(image, curve)->cropped(base->extent());
}

// The chain's image, in floats, against its steps: with the identity curves, and where the curve must stay because
// the values reach beyond 1 (a depth map of heights up to 3 and no step that clamps).
TEST(ChainSteps, DisplacementWithAnIdentityCurveIsItsStepsWithTheCurve) {
    // Large enough for a blur of sigma 2.5 or more.
    const ImagePtr photo = img::Image::fromBitmap(testing::photo(240, 180, 3));
    auto depthBitmap = img::Bitmap::allocate(240, 180, 1, img::ComponentType::Float32, img::ColorModel::linearGrey);
    float* heights = reinterpret_cast<float*>(depthBitmap->mutableData());
    for (int i = 0; i < 240 * 180; ++i)
        heights[i] = float((i * 7) % 13) * 0.25f;
    const ImagePtr depth = img::Image::fromBitmap(depthBitmap);
    struct Setup {
        const char* what;
        std::vector<ControlSetting> controls;
        std::int64_t method;
    };
    const std::vector<Setup> setups = {
        {"gamma and loft", {{"Gamma", "Gamma", "", "", "0.6"}, {"Height", "Loft", "", "", "0.2"}}, 1},
        {"deep heights, no step", {{"Gamma", "Gamma", "", "", "1"}}, DisplacementFilter::depthMapMethod},
    };
    for (const Setup& setup : setups) {
        for (const CurveCase& c : curveCases()) {
            if (c.points.empty()) continue; // a curve as the map stores it has points
            SCOPED_TRACE(std::string(setup.what) + ", " + c.what);
            std::vector<ControlPoint> stored;
            for (std::size_t i = 0; i < c.points.size(); ++i)
                stored.push_back({"inputPoint" + std::to_string(i), {c.points[i].x, c.points[i].y}});
            auto filter = DisplacementFilter::make(photo);
            filter->setDepthImage(depth);
            filter->setControls(setup.controls);
            filter->setCurrentFilterMethod(setup.method);
            filter->setCurvePoints(stored);
            filter->setContrast(1); // the blur's sigma grows with it up to 1
            ASSERT_GE(filter->blurValue(), 2.5f);
            auto render = [](const ImagePtr& image) {
                const img::BitmapPtr bitmap = img::Context().render(image, img::PixelFormat::Lf, img::ColorModel::grey);
                return bitmap ? std::vector<std::uint8_t>(bitmap->data(), bitmap->data() + bitmap->byteCount())
                              : std::vector<std::uint8_t>{};
            };
            const std::vector<std::uint8_t> chain = render(filter->standardFilter()),
                                            expected = render(displacementSteps(*filter, c.points));
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(chain == expected);
        }
    }
}

} // namespace
} // namespace surfkit
