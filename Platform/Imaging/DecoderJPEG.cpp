// JPEG through libjpeg-turbo's TurboJPEG interface, including its DCT scaling for quick thumbnails.
#include <algorithm>
#include <cstring>
#include <memory>

#include <turbojpeg.h>

#include "Platform/Imaging/Decoder.h"
#include "Platform/Imaging/ExifMetadata.h"

namespace platform::imaging::detail {

namespace {

struct TJDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TJHandle = std::unique_ptr<void, TJDeleter>;

struct JPEGHeader {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
};

TJHandle decompressor() {
    TJHandle handle(tjInitDecompress());
    if (!handle) throw std::bad_alloc();
    return handle;
}

JPEGHeader readHeader(void* handle, Bytes bytes, const DecodeLimits& limits) {
    if (bytes.size() > 0xFFFFFFFFu) throwUnsupported("JPEG", "the file is too big");
    JPEGHeader header;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &header.width,
                            &header.height, &header.subsampling, &header.colorspace) != 0)
        throwCorrupt("JPEG", tjGetErrorStr2(handle));
    checkSize("JPEG", header.width, header.height, limits);
    return header;
}

// libjpeg treats a file that ends early as a warning and fills the rest grey; here it is an error. Other warnings
// (stray bytes between markers and the like) are common in camera files and harmless.
bool isTruncation(const char* message) { return message && std::strstr(message, "Premature end") != nullptr; }

BitmapPtr decode(Bytes bytes, const DecodeLimits& limits, int minLongSide) {
    TJHandle handle = decompressor();
    JPEGHeader header = readHeader(handle.get(), bytes, limits);

    int width = header.width, height = header.height;
    if (minLongSide > 0) {
        // Factors come largest first; the last one that keeps the long side at or above the request wins.
        int count = 0;
        tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; i < count; ++i) {
            const auto& f = factors[i];
            if (f.num > f.denom) continue;
            int w = TJSCALED(header.width, f), h = TJSCALED(header.height, f);
            if (std::max(w, h) >= minLongSide && w * static_cast<std::int64_t>(h) < width * static_cast<std::int64_t>(height)) {
                width = w;
                height = h;
            }
        }
    }

    const bool grey = header.colorspace == TJCS_GRAY;
    const bool cmyk = header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK;
    const int pixelFormat = grey ? TJPF_GRAY : (cmyk ? TJPF_CMYK : TJPF_RGB);
    const int decodedChannels = grey ? 1 : (cmyk ? 4 : 3);
    auto bitmap = Bitmap::allocate(width, height, decodedChannels, ComponentType::UInt8,
                                   grey ? ColorModel::grey : ColorModel::sRGB);
    const int flags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), bitmap->mutableData(),
                      width, static_cast<int>(bitmap->bytesPerRow()), height, pixelFormat, flags) != 0) {
        const char* message = tjGetErrorStr2(handle.get());
        if (tjGetErrorCode(handle.get()) == TJERR_FATAL || isTruncation(message)) throwCorrupt("JPEG", message);
    }
    if (!cmyk) return bitmap;

    // Photoshop writes CMYK JPEGs inverted (0 = full ink), as nearly every CMYK JPEG in the wild is.
    auto rgb = Bitmap::allocate(width, height, 3, ComponentType::UInt8, ColorModel::sRGB);
    const std::uint8_t* src = bitmap->data();
    std::uint8_t* dst = rgb->mutableData();
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
        const unsigned k = src[3];
        for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * k + 127) / 255);
    }
    return rgb;
}

} // namespace

ImageProperties jpegProperties(Bytes bytes, const DecodeLimits& limits) {
    TJHandle handle = decompressor();
    JPEGHeader header = readHeader(handle.get(), bytes, limits);
    ImageProperties properties;
    properties.format = ImageFormat::jpeg;
    properties.storedWidth = header.width;
    properties.storedHeight = header.height;
    const bool grey = header.colorspace == TJCS_GRAY;
    properties.channels = grey ? 1 : 3;
    properties.colorModel = grey ? ColorModel::grey : ColorModel::sRGB;
    auto exif = parseExifMetadata(findJPEGExifBlock(bytes));
    properties.orientation = exif.orientation;
    properties.hasEmbeddedThumbnail = !exif.thumbnail.empty();
    return properties;
}

BitmapPtr jpegDecode(Bytes bytes, const DecodeLimits& limits) { return decode(bytes, limits, 0); }

BitmapPtr jpegDecodeScaled(Bytes bytes, int minLongSide, const DecodeLimits& limits) {
    return decode(bytes, limits, minLongSide);
}

} // namespace platform::imaging::detail
