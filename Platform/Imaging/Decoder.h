// Codec internals (platform::imaging::detail): the per-format decoders behind ImageCodec.h, and the helpers they share.
// Each decoder checks the stored size against the limits before it allocates pixels (and, where it can, that the
// file's bytes can hold the image its header claims: by the least its compression spends on it, or by decoding a
// small version first), and reports bad input as ImageCodecError; none applies the EXIF orientation itself
// (ImageCodec.cpp does that once for all of them), except HEIF, whose own rotation and mirror properties libheif
// applies.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/ImageCodec.h"

namespace platform::imaging::detail {

using Bytes = std::span<const std::uint8_t>;

[[noreturn]] void throwCorrupt(const char* format, const std::string& reason);
[[noreturn]] void throwUnsupported(const char* format, const std::string& reason);

// Refuses sizes that are not positive or exceed the limits (ImageCodecError::tooLarge / corrupt).
void checkSize(const char* format, std::int64_t width, std::int64_t height, const DecodeLimits& limits);

// Scales a bitmap down so that its longer side is at most maxPixelSize (area averaging); returns it unchanged when
// it already fits or maxPixelSize <= 0.
BitmapPtr scaleToFit(const BitmapPtr& bitmap, int maxPixelSize);

// Properties fill format, stored size, channels, type, model, alpha, orientation and thumbnail presence; the upright
// size is derived by the caller.
ImageProperties pngProperties(Bytes bytes, const DecodeLimits& limits);
BitmapPtr pngDecode(Bytes bytes, const DecodeLimits& limits);

ImageProperties jpegProperties(Bytes bytes, const DecodeLimits& limits);
BitmapPtr jpegDecode(Bytes bytes, const DecodeLimits& limits);
// Decodes at the smallest DCT scale whose longer side is still at least minLongSide (the full size when none is).
BitmapPtr jpegDecodeScaled(Bytes bytes, int minLongSide, const DecodeLimits& limits);

ImageProperties tiffProperties(Bytes bytes, const DecodeLimits& limits);
BitmapPtr tiffDecode(Bytes bytes, const DecodeLimits& limits);

ImageProperties webpProperties(Bytes bytes, const DecodeLimits& limits);
BitmapPtr webpDecode(Bytes bytes, const DecodeLimits& limits);

ImageProperties heifProperties(Bytes bytes, const DecodeLimits& limits);
BitmapPtr heifDecode(Bytes bytes, const DecodeLimits& limits);
// The first thumbnail image stored with the primary image, or null when it has none.
BitmapPtr heifThumbnail(Bytes bytes, const DecodeLimits& limits);

// BMP (stb_image).
ImageProperties bmpProperties(Bytes bytes, const DecodeLimits& limits);
BitmapPtr bmpDecode(Bytes bytes, const DecodeLimits& limits);

// TGA (stb_image). The format has no signature: a header whose fields all fit one of its image kinds is taken for
// one, after every format that has a signature.
bool looksLikeTGA(Bytes bytes);
ImageProperties tgaProperties(Bytes bytes, const DecodeLimits& limits);
BitmapPtr tgaDecode(Bytes bytes, const DecodeLimits& limits);

// Radiance RGBE, our own reader.
ImageProperties radianceProperties(Bytes bytes, const DecodeLimits& limits);
BitmapPtr radianceDecode(Bytes bytes, const DecodeLimits& limits);

} // namespace platform::imaging::detail
