// WebP through libwebp (still images; an animation gives its first frame's canvas as libwebp decodes it).
#include <webp/decode.h>

#include "Platform/Imaging/Decoder.h"
#include "Platform/Imaging/ExifMetadata.h"

namespace platform::imaging::detail {

namespace {

WebPBitstreamFeatures features(Bytes bytes, const DecodeLimits& limits) {
    WebPBitstreamFeatures f;
    VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &f);
    if (status != VP8_STATUS_OK) throwCorrupt("WebP", "the header cannot be read");
    checkSize("WebP", f.width, f.height, limits);
    return f;
}

} // namespace

ImageProperties webpProperties(Bytes bytes, const DecodeLimits& limits) {
    WebPBitstreamFeatures f = features(bytes, limits);
    ImageProperties properties;
    properties.format = ImageFormat::webp;
    properties.storedWidth = f.width;
    properties.storedHeight = f.height;
    properties.hasAlpha = f.has_alpha != 0;
    properties.channels = properties.hasAlpha ? 4 : 3;
    properties.orientation = parseExifMetadata(findWebPExifBlock(bytes)).orientation;
    return properties;
}

BitmapPtr webpDecode(Bytes bytes, const DecodeLimits& limits) {
    WebPBitstreamFeatures f = features(bytes, limits);
    const int channels = f.has_alpha ? 4 : 3;
    auto bitmap = Bitmap::allocate(f.width, f.height, channels, ComponentType::UInt8, ColorModel::sRGB);
    const int stride = static_cast<int>(bitmap->bytesPerRow());
    std::uint8_t* ok = channels == 4
                           ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), bitmap->mutableData(), bitmap->byteCount(), stride)
                           : WebPDecodeRGBInto(bytes.data(), bytes.size(), bitmap->mutableData(), bitmap->byteCount(), stride);
    if (!ok) throwCorrupt("WebP", "the pixel data cannot be decoded");
    return bitmap;
}

} // namespace platform::imaging::detail
