#include "Platform/Imaging/EncoderSupport.h"

#include <algorithm>
#include <cmath>

#include "Platform/Imaging/BitmapBuffer.h"

namespace platform::imaging::detail {

void throwEncoding(const char* format, const std::string& reason) {
    throw ImageCodecError(ImageCodecError::Code::encodingFailed,
                          std::string("The image could not be written as ") + format + ".", reason);
}

BitmapPtr opaqueEightBit(const Bitmap& bitmap) {
    const int colour = bitmap.channels() >= 3 ? 3 : 1;
    BitmapBuffer out(bitmap.width(), bitmap.height(), colour, ComponentType::UInt8,
                     colour == 1 ? ColorModel::grey : ColorModel::sRGB);
    std::uint8_t* dst = out.data();
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            for (int c = 0; c < colour; ++c) {
                float v = bitmap.valueAt(x, y, c);
                if (!(v > 0.0f)) v = 0.0f;
                *dst++ = static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
            }
    return out.finish();
}

} // namespace platform::imaging::detail
