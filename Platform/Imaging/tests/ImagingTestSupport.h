// Small builders and readers shared by the imaging tests.
#pragma once

#include "Platform/Imaging/Avx2.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Context.h"
#include "Platform/Imaging/Image.h"

#include <cstring>
#include <functional>
#include <vector>

namespace platform::imaging::testing {

// A float bitmap from values given top row first.
inline BitmapPtr floatBitmap(int width, int height, int channels, const std::vector<float>& values,
                             ColorModel model = ColorModel::sRGB) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return Bitmap::make(width, height, channels, ComponentType::Float32, model, std::move(bytes));
}

// A float bitmap whose value at engine coordinates (x, y-up) is f(x, y, channel).
inline BitmapPtr generated(int width, int height, int channels, const std::function<float(int, int, int)>& f) {
    std::vector<float> values;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                values.push_back(f(x, height - 1 - row, c));
    return floatBitmap(width, height, channels, values);
}

inline ImagePtr imageOf(const BitmapPtr& bitmap) {
    return Image::fromBitmap(bitmap);
}

// Rendered pixels as floats, indexed by engine coordinates relative to the rect's corner (y-up).
struct Pixels {
    BitmapPtr bitmap;
    float at(int x, int y, int c = 0) const { return bitmap->valueAt(x, bitmap->height() - 1 - y, c); }
    int width() const { return bitmap->width(); }
    int height() const { return bitmap->height(); }
};

inline Pixels renderRGBA(const ImagePtr& image, const Rect& rect, Context context = Context()) {
    return {context.render(image, rect, PixelFormat::RGBAf, ColorModel::sRGB)};
}
inline Pixels renderRGBA(const ImagePtr& image) {
    return renderRGBA(image, image->extent());
}

inline std::vector<std::uint8_t> bytesOf(const BitmapPtr& bitmap) {
    return std::vector<std::uint8_t>(bitmap->data(), bitmap->data() + bitmap->byteCount());
}

// A deterministic pseudo-random value in 0...1.
inline float noise(int x, int y, int c = 0) {
    unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffff) / 65535.0f;
}

// Runs the body with the vector loops the processor has and, where there are any, once more with the scalar code
// alone, passing the name of the road taken.
inline void forEachVectorRoad(const std::function<void(const char* road)>& body) {
#if LUMATEX_AVX2
    struct Restore {
        ~Restore() { detail::avx2Allowed() = true; }
    } restore;
    body(detail::haveAvx2() ? "AVX2" : "scalar");
    if (!detail::haveAvx2()) return;
    detail::avx2Allowed() = false;
    body("scalar");
#else
    body("scalar");
#endif
}

} // namespace platform::imaging::testing
