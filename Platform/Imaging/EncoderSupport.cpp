#include "Platform/Imaging/EncoderSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::imaging::detail {

void throwEncoding(const char* format, const std::string& reason) {
    throw ImageCodecError(ImageCodecError::Code::encodingFailed,
                          std::string("The image could not be written as ") + format + ".", reason);
}

BitmapPtr integerComponents(const BitmapPtr& bitmap) {
    if (bitmap->componentType() != ComponentType::Float32) return bitmap;
    auto out = Bitmap::allocate(bitmap->width(), bitmap->height(), bitmap->channels(), ComponentType::UInt16,
                                bitmap->colorModel());
    const std::size_t count = bitmap->byteCount() / 4;
    const std::uint8_t* src = bitmap->data();
    auto* dst = reinterpret_cast<std::uint16_t*>(out->mutableData());
    for (std::size_t i = 0; i < count; ++i) {
        float v;
        std::memcpy(&v, src + i * 4, 4);
        if (!(v > 0.0f)) v = 0.0f; // NaN too
        dst[i] = static_cast<std::uint16_t>(std::lround(std::min(v, 1.0f) * 65535.0f));
    }
    return out;
}

BitmapPtr opaqueEightBit(const Bitmap& bitmap) {
    const int colour = bitmap.channels() >= 3 ? 3 : 1;
    auto out = Bitmap::allocate(bitmap.width(), bitmap.height(), colour, ComponentType::UInt8,
                                colour == 1 ? ColorModel::grey : ColorModel::sRGB);
    std::uint8_t* dst = out->mutableData();
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            for (int c = 0; c < colour; ++c) {
                float v = bitmap.valueAt(x, y, c);
                if (!(v > 0.0f)) v = 0.0f;
                *dst++ = static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
            }
    return out;
}

} // namespace platform::imaging::detail
