// The codec layer: decodes photos and maps from bytes or files into Bitmaps (upright, by their EXIF orientation),
// reads their size and properties without decoding the pixels, makes thumbnails, and encodes PNG, JPEG and TIFF.
// Every decoder refuses images above a pixel limit, and headers whose claim the file's bytes cannot back, and turns
// truncated or corrupt input into an ImageCodecError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/ByteSink.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Imaging/Bitmap.h"

namespace platform::imaging {

enum class ImageFormat { unknown, png, jpeg, tiff, webp, heic, bmp, hdr, tga };

// The MIME type of a format ("image/png" ...); "application/octet-stream" for unknown.
std::string_view mimeType(ImageFormat format);

// The format named by the first bytes of a file (its signature; for TGA, which has none, a header that fits the
// format); unknown when none matches.
ImageFormat detectImageFormat(std::span<const std::uint8_t> bytes);

// Raised by every decoder and encoder. The code tells the kind of failure; the description names it for people.
class ImageCodecError : public platform::foundation::Error {
public:
    enum class Code { unknownFormat = 1, corrupt, tooLarge, unsupported, unreadable, encodingFailed };

    ImageCodecError(Code code, const std::string& description, const std::string& reason = {})
        : Error("ImageCodecError", static_cast<int>(code), description, reason), code_(code) {}
    Code codeValue() const noexcept { return code_; }

private:
    Code code_;
};

// What a decoder accepts. An image whose stored size exceeds either bound is refused before any pixel buffer is
// allocated. The defaults are the limits of the whole system.
struct DecodeLimits {
    static constexpr int kMaxSide = 30000;
    static constexpr std::int64_t kMaxPixels = 400'000'000;

    int maxSide = kMaxSide;
    std::int64_t maxPixels = kMaxPixels;
};

// What is known of an image without decoding its pixels.
struct ImageProperties {
    ImageFormat format = ImageFormat::unknown;
    int storedWidth = 0; // as the pixels are stored in the file
    int storedHeight = 0;
    int orientation = 1; // EXIF orientation 1...8; 1 when the file gives none
    int width = 0;       // upright, after the orientation is applied
    int height = 0;
    int channels = 0; // of the Bitmap the decoder makes
    ComponentType componentType = ComponentType::UInt8;
    ColorModel colorModel = ColorModel::sRGB;
    bool hasAlpha = false;
    bool hasEmbeddedThumbnail = false;
    bool hasDepthImage = false;
};

// Reads format, size and the other properties. Throws ImageCodecError (unknown format, corrupt header, too large).
ImageProperties readImageProperties(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

// Decodes the first image of the bytes, upright. Throws ImageCodecError; never returns null.
BitmapPtr decodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
BitmapPtr decodeImageFile(const std::filesystem::path& path, const DecodeLimits& limits = {});

// A small image of the first image: the thumbnail stored in the file when there is one, otherwise one made from the
// image (by a scaled decode where the format allows it) whose longer side is at most maxPixelSize. An embedded
// thumbnail larger than maxPixelSize is scaled down too. maxPixelSize <= 0 means no bound. Upright. Throws
// ImageCodecError.
BitmapPtr decodeThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize, const DecodeLimits& limits = {});

// Encoder settings. PNG: fast is for previews and temporary files (little compression), standard for saved files,
// smooth for saved files of smooth content such as painted masks (about five times faster than standard on those,
// for about a tenth more size; poor on photos).
enum class PNGCompression { fast, standard, smooth };

// Encoders take any Bitmap and write through a byte sink (a file, memory), or give the bytes. PNG and TIFF keep 8 or
// 16 bits per channel (float is written as 16-bit PNG, or as float TIFF); JPEG writes 8-bit grey or RGB and drops
// alpha. quality runs from 0 (smallest) to 1 (best); values outside are clamped and NaN counts as 1. Throw
// ImageCodecError (encodingFailed) when the library refuses, and the sink's own error when the sink fails. A sink
// starts empty; after a failure it holds part of an image.
void encodePNG(const Bitmap& bitmap, foundation::ByteSink& sink, PNGCompression compression = PNGCompression::standard);
void encodeJPEG(const Bitmap& bitmap, foundation::ByteSink& sink, double quality);
void encodeTIFF(const Bitmap& bitmap, foundation::ByteSink& sink);
std::vector<std::uint8_t> encodePNG(const Bitmap& bitmap, PNGCompression compression = PNGCompression::standard);
std::vector<std::uint8_t> encodeJPEG(const Bitmap& bitmap, double quality);
std::vector<std::uint8_t> encodeTIFF(const Bitmap& bitmap);

} // namespace platform::imaging
