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

TEST(ChainSteps, DisplacementWithAnIdentityCurveIsItsStepsWithTheCurve) {
    const ImagePtr photo = img::Image::fromBitmap(testing::photo(40, 28, 3));
    for (const CurveCase& c : curveCases()) {
        if (c.points.empty()) continue; // a curve as the map stores it has points
        SCOPED_TRACE(c.what);
        std::vector<ControlPoint> stored;
        for (std::size_t i = 0; i < c.points.size(); ++i)
            stored.push_back({"inputPoint" + std::to_string(i), {c.points[i].x, c.points[i].y}});
        auto filter = DisplacementFilter::make(photo);
        filter->setControls({{"Gamma", "Gamma", "", "", "0.6"}, {"Height", "Loft", "", "", "0.2"}});
        filter->setCurvePoints(stored);
        const img::BitmapPtr map = filter->filteredImage(0);
        const img::BitmapPtr expected = filter->renderBitmap(displacementSteps(*filter, c.points));
        ASSERT_TRUE(map);
        ASSERT_TRUE(expected);
        EXPECT_EQ(std::vector<std::uint8_t>(map->data(), map->data() + map->byteCount()),
                  std::vector<std::uint8_t>(expected->data(), expected->data() + expected->byteCount()));
    }
}

} // namespace
} // namespace surfkit
