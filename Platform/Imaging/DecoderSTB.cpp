// BMP and TGA through stb_image, compiled here with internal linkage so that no other user of the header in the
// program can clash with it.
#include <climits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
// stb_image refuses to load a picture with a longer side than this whatever DecodeLimits says, so
// raising maxSide past 30000 changes nothing for BMP and TGA unless this goes up too.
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

// Reads only the header, and sets the conditions the rest of the file leans on: the byte count
// fits an int, which decoded casts to without a check of its own, and both sides are positive and
// within the limits.
Info info(const char* format, Bytes bytes, const DecodeLimits& limits) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throwUnsupported(format, "the file is too big");
    Info i;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &i.width, &i.height, &i.channels))
        throwCorrupt(format, "the header cannot be read");
    checkSize(format, i.width, i.height, limits);
    return i;
}

// Low byte first: 0x34 0x12 gives 0x1234. Neither byte is checked against the size, so the caller
// must know that at + 1 lies inside b.
std::uint16_t le16(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The fields of a TGA header (18 bytes; the format has no signature in front).
struct TGAHeader {
    std::uint8_t idLength, colorMapType, imageType;
    std::uint16_t colorMapLength;
    std::uint8_t colorMapBits;
    std::uint16_t width, height;
    std::uint8_t bitsPerPixel;
};
constexpr std::size_t tgaHeaderSize = 18;

// Picks the fields by their byte offsets, skipping the first colour map index, the origin and the
// descriptor byte. The last index read is 16, so b must hold at least 17 bytes.
TGAHeader tgaHeader(Bytes b) {
    return {b[0], b[1], b[2], le16(b, 5), b[7], le16(b, 12), le16(b, 14), b[16]};
}

// As for BMP: an uncompressed TGA cut short would decode with black rows, so it is refused as incomplete.
void checkTGALength(Bytes b) {
    const TGAHeader h = tgaHeader(b);
    if (h.imageType >= 9) return; // run-length coded: length unknown
    // Entry and pixel sizes round up to whole bytes, so 15 bits take (15 + 7) / 8 = 2. A 100 x 50
    // image of 24 bits with no id or colour map needs 18 + 15000 = 15018 bytes.
    const std::uint64_t colorMap = h.colorMapType ? std::uint64_t(h.colorMapLength) * ((h.colorMapBits + 7) / 8) : 0;
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height * ((h.bitsPerPixel + 7) / 8);
    if (tgaHeaderSize + h.idLength + colorMap + pixels > b.size()) throwCorrupt("TGA", "the file ends too early");
}

// Relies on stb_image's channel counts: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA. That is why an
// even count means alpha.
ImageProperties propertiesOf(ImageFormat format, const Info& i) {
    ImageProperties properties;
    properties.format = format;
    properties.storedWidth = i.width;
    properties.storedHeight = i.height;
    properties.channels = i.channels;
    properties.hasAlpha = i.channels == 2 || i.channels == 4;
    properties.componentType = ComponentType::UInt8;
    properties.colorModel = i.channels <= 2 ? ColorModel::grey : ColorModel::sRGB;
    return properties;
}

// The top byte is widened to unsigned before the shift, because a value of 128 or more shifted by
// 24 would run into the sign bit of an int.
std::uint32_t le32(Bytes b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// stb_image reads missing bytes as zeros, so a BMP cut short would decode to a partly black image. For the
// uncompressed layouts the length the pixels need is known: a shorter file is refused as incomplete.
void checkBMPLength(Bytes b, const Info& i) {
    // Covers the highest index read before the header kind is known to need more, the bit count at
    // 28 and 29.
    if (b.size() < 30) throwCorrupt("BMP", "the file ends too early");
    const std::uint32_t dataOffset = le32(b, 10);
    const std::uint32_t headerSize = le32(b, 14);
    std::uint32_t bitsPerPixel = 0, compression = 0;
    // The 12-byte header stores width and height in 16 bits each, which puts the bit count at 24.
    // It has no compression field, so compression stays 0.
    if (headerSize == 12) {
        bitsPerPixel = b[24] | (b[25] << 8);
    } else {
        if (b.size() < 34) throwCorrupt("BMP", "the file ends too early");
        bitsPerPixel = b[28] | (b[29] << 8);
        compression = le32(b, 30);
    }
    // 3 and 6 only add colour masks; their pixels are still stored uncompressed, so the length can
    // be computed as for 0.
    if (compression != 0 && compression != 3 && compression != 6) return; // run-length coded: length unknown
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, 16 bytes.
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(bitsPerPixel) * static_cast<std::uint64_t>(i.width) + 31) / 32 * 4;
    if (static_cast<std::uint64_t>(dataOffset) + rowBytes * static_cast<std::uint64_t>(i.height) > b.size())
        throwCorrupt("BMP", "the file ends too early");
}

// The pixels come from stb_image's allocator and must go back through it, on the throwing path
// too.
struct STBFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

// Call only after info has accepted the same bytes. Asking for i.channels makes stb_image deliver
// that many bytes a pixel, which the single copy needs to fill the bitmap; the size is compared
// with the checked one before anything is allocated from it.
BitmapPtr decoded(const char* format, Bytes bytes, const Info& i) {
    int w = 0, h = 0, n = 0;
    const int length = static_cast<int>(bytes.size());
    std::unique_ptr<stbi_uc, STBFree> pixels(stbi_load_from_memory(bytes.data(), length, &w, &h, &n, i.channels));
    if (!pixels || w != i.width || h != i.height) throwCorrupt(format, "the pixel data cannot be decoded");
    BitmapBuffer bitmap(w, h, i.channels, ComponentType::UInt8, i.channels <= 2 ? ColorModel::grey : ColorModel::sRGB);
    std::memcpy(bitmap.data(), pixels.get(), bitmap.byteCount());
    return bitmap.finish();
}

} // namespace

ImageProperties bmpProperties(Bytes bytes, const DecodeLimits& limits) {
    return propertiesOf(ImageFormat::bmp, info("BMP", bytes, limits));
}

BitmapPtr bmpDecode(Bytes bytes, const DecodeLimits& limits) {
    const Info i = info("BMP", bytes, limits);
    checkBMPLength(bytes, i);
    return decoded("BMP", bytes, i);
}

// Accepts a file only when its type, colour map and depths fit together. Types 9, 10 and 11 are
// the run-length forms of 1, 2 and 3 and obey the same rules.
bool looksLikeTGA(Bytes bytes) {
    if (bytes.size() < tgaHeaderSize) return false;
    const TGAHeader h = tgaHeader(bytes);
    if (h.width == 0 || h.height == 0 || h.colorMapType > 1) return false;
    switch (h.imageType) {
    case 1: // colour-mapped
    case 9:
        return h.colorMapType == 1 && (h.bitsPerPixel == 8 || h.bitsPerPixel == 16) &&
               (h.colorMapBits == 15 || h.colorMapBits == 16 || h.colorMapBits == 24 || h.colorMapBits == 32);
    case 2: // true colour
    case 10:
        return h.colorMapType == 0 &&
               (h.bitsPerPixel == 15 || h.bitsPerPixel == 16 || h.bitsPerPixel == 24 || h.bitsPerPixel == 32);
    case 3: // grey
    case 11:
        return h.colorMapType == 0 && (h.bitsPerPixel == 8 || h.bitsPerPixel == 16);
    default:
        return false;
    }
}

ImageProperties tgaProperties(Bytes bytes, const DecodeLimits& limits) {
    return propertiesOf(ImageFormat::tga, info("TGA", bytes, limits));
}

BitmapPtr tgaDecode(Bytes bytes, const DecodeLimits& limits) {
    const Info i = info("TGA", bytes, limits);
    checkTGALength(bytes);
    return decoded("TGA", bytes, i);
}

} // namespace platform::imaging::detail
