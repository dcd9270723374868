#include "Platform/Imaging/ImageCodec.h"

#include <algorithm>
#include <cstring>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/Decoder.h"
#include "Platform/Imaging/ExifMetadata.h"
#include "Platform/Imaging/ExifOrientation.h"

namespace platform::imaging {

using namespace detail;

std::string_view mimeType(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return "image/png";
    case ImageFormat::jpeg:
        return "image/jpeg";
    case ImageFormat::tiff:
        return "image/tiff";
    case ImageFormat::webp:
        return "image/webp";
    case ImageFormat::heic:
        return "image/heic";
    case ImageFormat::bmp:
        return "image/bmp";
    case ImageFormat::tga:
        return "image/x-tga";
    case ImageFormat::hdr:
        return "image/vnd.radiance";
    case ImageFormat::unknown:
        break;
    }
    return "application/octet-stream";
}

ImageFormat detectImageFormat(std::span<const std::uint8_t> bytes) {
    auto starts = [&](const char* text, std::size_t offset = 0) {
        std::size_t n = std::strlen(text);
        return bytes.size() >= offset + n && std::memcmp(bytes.data() + offset, text, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return ImageFormat::png;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFormat::jpeg;
    if (starts("II*") && bytes.size() >= 4 && bytes[3] == 0) return ImageFormat::tiff;
    if (starts("MM") && bytes.size() >= 4 && bytes[2] == 0 && bytes[3] == 42) return ImageFormat::tiff;
    if (starts("RIFF") && starts("WEBP", 8)) return ImageFormat::webp;
    if (starts("BM")) return ImageFormat::bmp;
    if (starts("#?RADIANCE") || starts("#?RGBE")) return ImageFormat::hdr;
    if (starts("ftyp", 4)) {
        // HEIF brands; the major brand or any compatible brand will do.
        static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif"};
        std::uint32_t boxSize =
            (static_cast<std::uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        std::size_t end = std::min<std::size_t>(bytes.size(), boxSize);
        for (std::size_t pos = 8; pos + 4 <= end; pos += 4) {
            if (pos == 12) continue; // minor version
            for (const char* brand : brands)
                if (std::memcmp(bytes.data() + pos, brand, 4) == 0) return ImageFormat::heic;
        }
    }
    if (detail::looksLikeTGA(bytes)) return ImageFormat::tga;
    return ImageFormat::unknown;
}

namespace {

[[noreturn]] void throwUnknown() {
    throw ImageCodecError(ImageCodecError::Code::unknownFormat,
                          "The file is not an image in a format that can be read.");
}

ImageProperties rawProperties(ImageFormat format, Bytes bytes, const DecodeLimits& limits) {
    switch (format) {
    case ImageFormat::png:
        return pngProperties(bytes, limits);
    case ImageFormat::jpeg:
        return jpegProperties(bytes, limits);
    case ImageFormat::tiff:
        return tiffProperties(bytes, limits);
    case ImageFormat::webp:
        return webpProperties(bytes, limits);
    case ImageFormat::heic:
        return heifProperties(bytes, limits);
    case ImageFormat::bmp:
        return bmpProperties(bytes, limits);
    case ImageFormat::tga:
        return tgaProperties(bytes, limits);
    case ImageFormat::hdr:
        return radianceProperties(bytes, limits);
    case ImageFormat::unknown:
        break;
    }
    throwUnknown();
}

BitmapPtr rawDecode(ImageFormat format, Bytes bytes, const DecodeLimits& limits) {
    switch (format) {
    case ImageFormat::png:
        return pngDecode(bytes, limits);
    case ImageFormat::jpeg:
        return jpegDecode(bytes, limits);
    case ImageFormat::tiff:
        return tiffDecode(bytes, limits);
    case ImageFormat::webp:
        return webpDecode(bytes, limits);
    case ImageFormat::heic:
        return heifDecode(bytes, limits);
    case ImageFormat::bmp:
        return bmpDecode(bytes, limits);
    case ImageFormat::tga:
        return tgaDecode(bytes, limits);
    case ImageFormat::hdr:
        return radianceDecode(bytes, limits);
    case ImageFormat::unknown:
        break;
    }
    throwUnknown();
}

// HEIF images come out of libheif upright already; every other decoder leaves the EXIF orientation to us.
int orientationToApply(ImageFormat format, int orientation) {
    return format == ImageFormat::heic ? 1 : orientation;
}

} // namespace

ImageProperties readImageProperties(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    ImageFormat format = detectImageFormat(bytes);
    ImageProperties properties = rawProperties(format, bytes, limits);
    properties.format = format;
    const bool swap = orientationSwapsSides(orientationToApply(format, properties.orientation));
    properties.width = swap ? properties.storedHeight : properties.storedWidth;
    properties.height = swap ? properties.storedWidth : properties.storedHeight;
    return properties;
}

BitmapPtr decodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    ImageFormat format = detectImageFormat(bytes);
    if (format == ImageFormat::unknown) throwUnknown();
    // The properties come first: they check the size against the limits before anything is allocated.
    ImageProperties properties = rawProperties(format, bytes, limits);
    BitmapPtr bitmap = rawDecode(format, bytes, limits);
    return applyExifOrientation(bitmap, orientationToApply(format, properties.orientation));
}

BitmapPtr decodeImageFile(const std::filesystem::path& path, const DecodeLimits& limits) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = foundation::readFileBytes(path);
    } catch (const foundation::FileError& failure) {
        throw ImageCodecError(ImageCodecError::Code::unreadable,
                              "The image file \"" + path.string() + "\" could not be read.", failure.failureReason());
    }
    return decodeImage(bytes, limits);
}

BitmapPtr decodeThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize, const DecodeLimits& limits) {
    ImageFormat format = detectImageFormat(bytes);
    if (format == ImageFormat::unknown) throwUnknown();
    ImageProperties properties = rawProperties(format, bytes, limits);
    const int orientation = orientationToApply(format, properties.orientation);

    BitmapPtr thumbnail;
    if (format == ImageFormat::jpeg) {
        // The EXIF thumbnail is stored as the camera took it, so it turns with the photo.
        auto exif = parseExifMetadata(findJPEGExifBlock(bytes));
        if (!exif.thumbnail.empty() && detectImageFormat(exif.thumbnail) == ImageFormat::jpeg) {
            try {
                thumbnail = jpegDecode(exif.thumbnail, limits);
            } catch (const ImageCodecError&) {
                thumbnail = nullptr; // a broken embedded thumbnail: make one from the photo instead
            }
        }
        if (!thumbnail) thumbnail = jpegDecodeScaled(bytes, maxPixelSize, limits);
    } else if (format == ImageFormat::heic) {
        thumbnail = heifThumbnail(bytes, limits);
        if (!thumbnail) thumbnail = heifDecode(bytes, limits);
    } else {
        thumbnail = rawDecode(format, bytes, limits);
    }
    return applyExifOrientation(scaleToFit(thumbnail, maxPixelSize), orientation);
}

} // namespace platform::imaging
