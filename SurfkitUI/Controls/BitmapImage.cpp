#include "SurfkitUI/Controls/BitmapImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace surfkit::ui {

namespace img = platform::imaging;

QImage imageOf(const img::BitmapPtr& bitmap) {
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) return {};
    const int w = bitmap->width(), h = bitmap->height(), channels = bitmap->channels();
    const auto type = bitmap->componentType();
    const bool grey = channels <= 2;
    QImage::Format format = QImage::Format_Invalid;
    if (type == img::ComponentType::UInt8)
        format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888;
    else
        format = grey ? QImage::Format_Grayscale16 : QImage::Format_RGBA64;
    // Grey and RGBA bitmaps of 8 or 16 bits are laid out as the image wants them: the image reads the bitmap's own
    // pixels, which it keeps alive (a map at full size is tens of megabytes; a copy for the interface doubled it).
    // Bitmaps are immutable once shared, and an image made this way copies them before any write of its own.
    const bool sameLayout = type != img::ComponentType::Float32 && (channels == 1 || channels == 4);
    if (sameLayout && bitmap->bytesPerRow() % 4 == 0 && reinterpret_cast<std::uintptr_t>(bitmap->data()) % 4 == 0) {
        auto* kept = new img::BitmapPtr(bitmap);
        QImage shared(
            bitmap->data(), w, h, qsizetype(bitmap->bytesPerRow()), format,
            [](void* held) { delete static_cast<img::BitmapPtr*>(held); }, kept);
        if (!shared.isNull()) return shared;
        delete kept;
        return {};
    }
    QImage image(w, h, format);
    if (image.isNull()) return {};
    const int outChannels = grey ? 1 : 4;
    const std::size_t componentSize = type == img::ComponentType::UInt8 ? 1 : 2;
    // The other common kinds go row by row without looking at each component: rows of unaligned length are copied
    // as they are, 8-bit RGB gains an opaque alpha.
    if (sameLayout) {
        const std::size_t rowBytes = std::size_t(w) * outChannels * componentSize;
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), bitmap->row(y), rowBytes);
        return image;
    }
    if (type == img::ComponentType::UInt8 && channels == 3) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = bitmap->row(y);
            uchar* out = image.scanLine(y);
            for (int x = 0; x < w; ++x, row += 3, out += 4) {
                out[0] = row[0];
                out[1] = row[1];
                out[2] = row[2];
                out[3] = 255;
            }
        }
        return image;
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = bitmap->row(y);
        uchar* out = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < outChannels; ++c) {
                // Colour without alpha gets an opaque alpha; grey drops its alpha.
                const bool alpha = c == 3;
                const int source = alpha ? (channels == 4 ? 3 : -1) : std::min(c, channels - 1);
                switch (type) {
                case img::ComponentType::UInt8:
                    out[x * outChannels + c] = source < 0 ? 255 : row[x * channels + source];
                    break;
                case img::ComponentType::UInt16: {
                    std::uint16_t value = 65535;
                    if (source >= 0) std::memcpy(&value, row + (x * channels + source) * 2, 2);
                    std::memcpy(out + (x * outChannels + c) * 2, &value, 2);
                    break;
                }
                case img::ComponentType::Float32: {
                    float value = 1;
                    if (source >= 0) std::memcpy(&value, row + (x * channels + source) * 4, 4);
                    const auto level = static_cast<std::uint16_t>(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f);
                    std::memcpy(out + (x * outChannels + c) * 2, &level, 2);
                    break;
                }
                }
            }
        }
    }
    return image;
}

} // namespace surfkit::ui
