#include "Platform/Imaging/ExifOrientation.h"

#include <cstring>

#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/BitmapBuffer.h"

namespace platform::imaging {

bool orientationSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

BitmapPtr applyExifOrientation(const BitmapPtr& bitmap, int orientation) {
    if (!bitmap || orientation <= 1 || orientation > 8) return bitmap;
    return orientedCopy(*bitmap, orientation);
}

std::shared_ptr<Bitmap> orientedCopy(const Bitmap& input, int orientation) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    const Bitmap* bitmap = &input;
    const int w = bitmap->width();
    const int h = bitmap->height();
    const bool swap = orientationSwapsSides(orientation);
    const int outW = swap ? h : w;
    const int outH = swap ? w : h;
    BitmapBuffer out(outW, outH, bitmap->channels(), bitmap->componentType(), bitmap->colorModel());
    const std::size_t pixel = bitmap->bytesPerPixel();

    // For each destination pixel (x, y), the stored pixel it shows.
    auto source = [&](int x, int y, int& sx, int& sy) {
        switch (orientation) {
        case 2:
            sx = w - 1 - x;
            sy = y;
            break;
        case 3:
            sx = w - 1 - x;
            sy = h - 1 - y;
            break;
        case 4:
            sx = x;
            sy = h - 1 - y;
            break;
        case 5:
            sx = y;
            sy = x;
            break;
        case 6:
            sx = y;
            sy = h - 1 - x;
            break;
        case 7:
            sx = w - 1 - y;
            sy = h - 1 - x;
            break;
        case 8:
            sx = w - 1 - y;
            sy = x;
            break;
        default:
            sx = x;
            sy = y;
            break;
        }
    };
    platform::foundation::parallelFor(static_cast<std::size_t>(outH), 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            std::uint8_t* dst = out.row(static_cast<int>(y));
            for (int x = 0; x < outW; ++x) {
                int sx = 0, sy = 0;
                source(x, static_cast<int>(y), sx, sy);
                std::memcpy(dst + pixel * static_cast<std::size_t>(x),
                            bitmap->row(sy) + pixel * static_cast<std::size_t>(sx), pixel);
            }
        }
    });
    return out.finish();
}

} // namespace platform::imaging
