// Synthetic photos, renders and comparisons shared by the map filter tests; settings and data folders of the
// test run point into a temporary folder of its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/Foundation/tests/TestHome.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Context.h"
#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"

namespace surfkit::testing {

namespace img = platform::imaging;

inline const std::filesystem::path& testHome() {
    static const platform::foundation::testing::TestHome home("lumatex-filter-tests");
    return home.path();
}
// Before main, so that the per-process settings are read from the test folder.
inline const bool testHomeReady = !testHome().empty();

// An 8-bit RGBA photo with colour gradients, a few bright blobs and a darker band: every map has something to do.
inline img::BitmapPtr photo(int width, int height, std::uint32_t seed = 1) {
    auto bitmap = img::Bitmap::allocate(width, height, 4, img::ComponentType::UInt8, img::ColorModel::sRGB);
    std::uint8_t* p = bitmap->mutableData();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            double blob = 0.5 + 0.5 * std::sin(u * 17.0 + seed) * std::cos(v * 11.0 - seed);
            double band = (y / 7 + x / 9 + int(seed)) % 5 == 0 ? 0.6 : 1.0;
            double r = (0.25 + 0.6 * u * blob) * band, g = (0.2 + 0.5 * v + 0.2 * blob) * band,
                   b = (0.15 + 0.4 * (1 - u) * blob) * band;
            auto byte = [](double c) { return std::uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
            std::uint8_t* px = p + (std::size_t(y) * width + x) * 4;
            px[0] = byte(r);
            px[1] = byte(g);
            px[2] = byte(b);
            px[3] = 255;
        }
    }
    return bitmap;
}

// An 8-bit grey bitmap whose value at (x, y), rows top first, is f(x, y).
template <typename F> img::BitmapPtr greyBitmap(int width, int height, F f) {
    auto bitmap = img::Bitmap::allocate(width, height, 1, img::ComponentType::UInt8, img::ColorModel::grey);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->mutableData()[std::size_t(y) * width + x] = std::uint8_t(std::clamp(f(x, y), 0.0, 1.0) * 255 + 0.5);
    return bitmap;
}

inline img::BitmapPtr renderFloat(const img::ImagePtr& image) {
    return image ? img::Context().render(image, img::PixelFormat::RGBAf, img::ColorModel::sRGB) : nullptr;
}

// The largest difference of any channel between two images over their extents; infinity when either is missing
// or the extents differ.
inline double maxDifference(const img::ImagePtr& a, const img::ImagePtr& b) {
    if (!a || !b || a->extent() != b->extent()) return INFINITY;
    auto ra = renderFloat(a), rb = renderFloat(b);
    if (!ra || !rb) return INFINITY;
    const float* pa = reinterpret_cast<const float*>(ra->data());
    const float* pb = reinterpret_cast<const float*>(rb->data());
    double worst = 0;
    for (std::size_t i = 0; i < ra->byteCount() / sizeof(float); ++i)
        worst = std::max(worst, double(std::fabs(pa[i] - pb[i])));
    return worst;
}

inline double maxDifference(const img::BitmapPtr& a, const img::BitmapPtr& b) {
    if (!a || !b || a->width() != b->width() || a->height() != b->height() || a->channels() != b->channels())
        return INFINITY;
    double worst = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x)
            for (int c = 0; c < a->channels(); ++c)
                worst = std::max(worst, double(std::fabs(a->valueAt(x, y, c) - b->valueAt(x, y, c))));
    return worst;
}

inline std::vector<std::uint8_t> bytesOf(const img::BitmapPtr& bitmap) {
    return std::vector<std::uint8_t>(bitmap->data(), bitmap->data() + bitmap->byteCount());
}

// A painted grey mask in use, rising along the rows and down the columns by `slope`.
inline ImageFilterMaskPtr paintedMask(int width, int height, double slope = 0.3) {
    auto mask = std::make_shared<ImageFilterMask>(
        greyBitmap(width, height, [&](int x, int y) { return 0.2 + slope * double(x + 2 * y) / width; }), std::nullopt,
        img::ColorModel::grey);
    auto record = mask->imageMask();
    record.use = true;
    mask->setImageMask(record);
    return mask;
}

} // namespace surfkit::testing
