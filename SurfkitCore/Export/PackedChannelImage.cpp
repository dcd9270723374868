#include "SurfkitCore/Export/PackedChannelImage.h"

#include <array>

#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/BitmapBuffer.h"

namespace surfkit {

namespace {

using platform::imaging::Bitmap;
using platform::imaging::BitmapPtr;

template <std::size_t N> BitmapPtr interleaved(int width, int height, const std::array<PlaneBytes, N>& planes) {
    if (width <= 0 || height <= 0) return nullptr;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    std::array<std::size_t, N> rowBytes{};
    for (std::size_t p = 0; p < N; ++p) {
        rowBytes[p] = planes[p].size() / h;
        if (rowBytes[p] < w) return nullptr;
    }
    platform::imaging::BitmapBuffer bitmap(width, height, static_cast<int>(N), platform::imaging::ComponentType::UInt8,
                                           platform::imaging::ColorModel::sRGB);
    platform::foundation::parallelFor(h, 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            std::uint8_t* out = bitmap.row(static_cast<int>(y));
            for (std::size_t p = 0; p < N; ++p) {
                const std::uint8_t* in = planes[p].data() + y * rowBytes[p];
                for (std::size_t x = 0; x < w; ++x)
                    out[x * N + p] = in[x];
            }
        }
    });
    return bitmap.finish();
}

} // namespace

BitmapPtr packedImage(int width, int height, PlaneBytes red, PlaneBytes green, PlaneBytes blue) {
    return interleaved<3>(width, height, {red, green, blue});
}

BitmapPtr packedImage(int width, int height, PlaneBytes red, PlaneBytes green, PlaneBytes blue, PlaneBytes alpha) {
    return interleaved<4>(width, height, {red, green, blue, alpha});
}

} // namespace surfkit
