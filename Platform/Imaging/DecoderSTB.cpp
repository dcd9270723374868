// BMP through stb_image, compiled here with internal linkage so that no other user of the header in the program
// can clash with it.
#include <climits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 30000
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/Decoder.h"

namespace platform::imaging::detail {

namespace {

struct Info {
    int width = 0, height = 0, channels = 0;
};

Info info(Bytes bytes, const DecodeLimits& limits) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throwUnsupported("BMP", "the file is too big");
    Info i;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &i.width, &i.height, &i.channels))
        throwCorrupt("BMP", "the header cannot be read");
    checkSize("BMP", i.width, i.height, limits);
    return i;
}

std::uint32_t le32(Bytes b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// stb_image reads missing bytes as zeros, so a BMP cut short would decode to a partly black image. For the
// uncompressed layouts the length the pixels need is known: a shorter file is refused as incomplete.
void checkBMPLength(Bytes b, const Info& i) {
    if (b.size() < 30) throwCorrupt("BMP", "the file ends too early");
    const std::uint32_t dataOffset = le32(b, 10);
    const std::uint32_t headerSize = le32(b, 14);
    std::uint32_t bitsPerPixel = 0, compression = 0;
    if (headerSize == 12) {
        bitsPerPixel = b[24] | (b[25] << 8);
    } else {
        if (b.size() < 34) throwCorrupt("BMP", "the file ends too early");
        bitsPerPixel = b[28] | (b[29] << 8);
        compression = le32(b, 30);
    }
    if (compression != 0 && compression != 3 && compression != 6) return; // run-length coded: length unknown
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(bitsPerPixel) * static_cast<std::uint64_t>(i.width) + 31) / 32 * 4;
    if (static_cast<std::uint64_t>(dataOffset) + rowBytes * static_cast<std::uint64_t>(i.height) > b.size())
        throwCorrupt("BMP", "the file ends too early");
}

struct STBFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

} // namespace

ImageProperties bmpProperties(Bytes bytes, const DecodeLimits& limits) {
    Info i = info(bytes, limits);
    ImageProperties properties;
    properties.format = ImageFormat::bmp;
    properties.storedWidth = i.width;
    properties.storedHeight = i.height;
    properties.channels = i.channels;
    properties.hasAlpha = i.channels == 2 || i.channels == 4;
    properties.componentType = ComponentType::UInt8;
    properties.colorModel = i.channels <= 2 ? ColorModel::grey : ColorModel::sRGB;
    return properties;
}

BitmapPtr bmpDecode(Bytes bytes, const DecodeLimits& limits) {
    Info i = info(bytes, limits);
    int w = 0, h = 0, n = 0;
    const int length = static_cast<int>(bytes.size());
    checkBMPLength(bytes, i);
    std::unique_ptr<stbi_uc, STBFree> pixels(stbi_load_from_memory(bytes.data(), length, &w, &h, &n, i.channels));
    if (!pixels || w != i.width || h != i.height) throwCorrupt("BMP", "the pixel data cannot be decoded");
    BitmapBuffer bitmap(w, h, i.channels, ComponentType::UInt8, i.channels <= 2 ? ColorModel::grey : ColorModel::sRGB);
    std::memcpy(bitmap.data(), pixels.get(), bitmap.byteCount());
    return bitmap.finish();
}

} // namespace platform::imaging::detail
