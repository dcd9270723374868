#include "Platform/Imaging/Bitmap.h"

#include <cstring>
#include <stdexcept>

namespace platform::imaging {

namespace {

std::size_t sizeOf(ComponentType type) {
    switch (type) {
    case ComponentType::UInt8: return 1;
    case ComponentType::UInt16: return 2;
    case ComponentType::Float32: return 4;
    }
    return 1;
}

void check(int width, int height, int channels) {
    if (width < 0 || height < 0) throw std::invalid_argument("Bitmap: negative size");
    if (channels < 1 || channels > 4) throw std::invalid_argument("Bitmap: channels must be 1 to 4");
}

} // namespace

std::size_t Bitmap::componentSize() const { return sizeOf(type_); }

BitmapPtr Bitmap::make(int width, int height, int channels, ComponentType type, ColorModel model,
                       std::vector<std::uint8_t> pixels) {
    check(width, height, channels);
    std::size_t expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(channels) * sizeOf(type);
    if (pixels.size() != expected) throw std::invalid_argument("Bitmap: pixel buffer has the wrong size");
    return BitmapPtr(new Bitmap(width, height, channels, type, model, std::move(pixels)));
}

std::shared_ptr<Bitmap> Bitmap::allocate(int width, int height, int channels, ComponentType type, ColorModel model) {
    check(width, height, channels);
    std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                       static_cast<std::size_t>(channels) * sizeOf(type);
    return std::shared_ptr<Bitmap>(new Bitmap(width, height, channels, type, model, std::vector<std::uint8_t>(size)));
}

std::shared_ptr<Bitmap> Bitmap::allocateUninitialised(int width, int height, int channels, ComponentType type,
                                                      ColorModel model) {
    check(width, height, channels);
    std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                       static_cast<std::size_t>(channels) * sizeOf(type);
    return std::shared_ptr<Bitmap>(new Bitmap(width, height, channels, type, model, size));
}

float Bitmap::valueAt(int x, int y, int channel) const {
    const std::uint8_t* p = row(y) + bytesPerPixel() * static_cast<std::size_t>(x) + componentSize() * channel;
    switch (type_) {
    case ComponentType::UInt8: return *p / 255.0f;
    case ComponentType::UInt16: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v / 65535.0f;
    }
    case ComponentType::Float32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
    return 0.0f;
}

} // namespace platform::imaging
