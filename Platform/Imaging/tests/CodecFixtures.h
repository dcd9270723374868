// Test images made at test time: small bitmaps, hand-built EXIF blocks and headers, and files written directly with
// the codec libraries (never with the code under test where the point is to check that code).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <libheif/heif.h>
#include <turbojpeg.h>
#include <zlib.h>

#include "Platform/Imaging/Bitmap.h"

namespace codec_fixtures {

using platform::imaging::Bitmap;
using platform::imaging::BitmapPtr;
using platform::imaging::ColorModel;
using platform::imaging::ComponentType;
using Bytes = std::vector<std::uint8_t>;

struct RGB {
    std::uint8_t r, g, b;
};
constexpr RGB kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// Four solid quadrants: red top left, green top right, blue bottom left, white bottom right. Blocks of 16 pixels
// and more survive JPEG compression well enough to be told apart.
inline std::shared_ptr<Bitmap> quadrants(int width = 64, int height = 32, int channels = 3) {
    auto bitmap = Bitmap::allocate(width, height, channels, ComponentType::UInt8, ColorModel::sRGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            RGB c = y < height / 2 ? (x < width / 2 ? kRed : kGreen) : (x < width / 2 ? kBlue : kWhite);
            std::uint8_t* p = bitmap->mutableRow(y) + x * channels;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            if (channels == 4) p[3] = static_cast<std::uint8_t>(x * 3 + 1); // an alpha ramp, never fully clear
        }
    return bitmap;
}

inline BitmapPtr solid(int width, int height, RGB c) {
    auto bitmap = Bitmap::allocate(width, height, 3, ComponentType::UInt8, ColorModel::sRGB);
    for (int i = 0; i < width * height; ++i) {
        bitmap->mutableData()[3 * i] = c.r;
        bitmap->mutableData()[3 * i + 1] = c.g;
        bitmap->mutableData()[3 * i + 2] = c.b;
    }
    return bitmap;
}

// A JPEG written by TurboJPEG itself (4:4:4, quality 95).
inline Bytes turboJPEG(const Bitmap& rgb) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), rgb.width(), static_cast<int>(rgb.bytesPerRow()), rgb.height(),
                rgb.channels() == 1 ? TJPF_GRAY : TJPF_RGB, &buffer, &size,
                rgb.channels() == 1 ? TJSAMP_GRAY : TJSAMP_444, 95, 0);
    Bytes bytes(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return bytes;
}

// A HEIC of the RGB or RGBA bitmap written by libheif, stored turned so that it shows upright after the given EXIF
// orientation (libheif writes it as rotation and mirror properties); empty when there is no HEVC encoder here.
inline Bytes heic(const Bitmap& image, int orientation = 1) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return {};
    const bool alpha = image.channels() == 4;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* raw = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw);
    heif_image_add_plane(raw, heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + y * stride, image.row(y), image.bytesPerRow());
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_context_encode_image(ctx, raw, encoder, options, nullptr);
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* user) {
        auto* out = static_cast<Bytes*>(user);
        out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    Bytes bytes;
    heif_context_write(ctx, &writer, &bytes);
    heif_encoding_options_free(options);
    heif_image_release(raw);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return bytes;
}

// libheif cannot write a depth image, but it writes alpha as an auxiliary image whose type is a URN of the same
// length as the depth URN: renaming it turns the alpha plane into a depth map (stored as disparity samples).
inline Bytes alphaAsDepth(Bytes heicWithAlpha) {
    const std::string alpha = "urn:mpeg:hevc:2015:auxid:1";
    auto at = std::search(heicWithAlpha.begin(), heicWithAlpha.end(), alpha.begin(), alpha.end());
    if (at == heicWithAlpha.end()) return {};
    *(at + static_cast<std::ptrdiff_t>(alpha.size()) - 1) = '2';
    return heicWithAlpha;
}

inline void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putBE32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// "Exif\0\0" and a little-endian TIFF structure: IFD0 with the orientation, and IFD1 pointing at a JPEG thumbnail
// when one is given.
inline Bytes exifBlock(int orientation, const Bytes& thumbnail = {}) {
    Bytes tiff = {'I', 'I', 42, 0};
    put32(tiff, 8);
    put16(tiff, 1); // IFD0: one entry
    put16(tiff, 0x0112);
    put16(tiff, 3); // SHORT
    put32(tiff, 1);
    put16(tiff, static_cast<std::uint16_t>(orientation));
    put16(tiff, 0);
    const std::uint32_t ifd1 = thumbnail.empty() ? 0 : 8 + 2 + 12 + 4;
    put32(tiff, ifd1);
    if (!thumbnail.empty()) {
        const std::uint32_t data = ifd1 + 2 + 2 * 12 + 4;
        put16(tiff, 2);
        put16(tiff, 0x0201); // JPEGInterchangeFormat
        put16(tiff, 4);      // LONG
        put32(tiff, 1);
        put32(tiff, data);
        put16(tiff, 0x0202); // JPEGInterchangeFormatLength
        put16(tiff, 4);
        put32(tiff, 1);
        put32(tiff, static_cast<std::uint32_t>(thumbnail.size()));
        put32(tiff, 0);
        tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    }
    // Sized first: inserting into a six-byte vector trips a false array-bounds warning of g++ 12 when inlined.
    Bytes block(6 + tiff.size());
    std::memcpy(block.data(), "Exif\0\0", 6);
    std::copy(tiff.begin(), tiff.end(), block.begin() + 6);
    return block;
}

// The JPEG with a segment of the marker and payload right after its start marker.
inline Bytes withSegment(const Bytes& jpeg, std::uint8_t marker, const Bytes& payload) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t length = payload.size() + 2;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The JPEG with an APP1 segment holding the EXIF block right after its start marker.
inline Bytes withExif(const Bytes& jpeg, const Bytes& exif) {
    return withSegment(jpeg, 0xE1, exif);
}

// The JPEG with an APP1 segment holding the XMP packet right after its start marker.
inline Bytes withXMP(const Bytes& jpeg, const std::string& xmp) {
    const std::string identifier("http://ns.adobe.com/xap/1.0/\0", 29);
    Bytes payload(identifier.begin(), identifier.end());
    payload.insert(payload.end(), xmp.begin(), xmp.end());
    return withSegment(jpeg, 0xE1, payload);
}

// An XMP packet of one description with the given namespace declarations, attributes and content.
inline std::string xmpPacket(const std::string& description, const std::string& content = {}) {
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' " +
           description + ">" + content + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// A grey 8-bit JPEG of w x h whose left half holds `left` and right half `right` (blocks of 8 keep them exact).
inline Bytes greyHalvesJPEG(int w, int h, std::uint8_t left, std::uint8_t right) {
    auto grey = Bitmap::allocate(w, h, 1, ComponentType::UInt8, ColorModel::grey);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey->mutableRow(y)[x] = x < w / 2 ? left : right;
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, grey->data(), w, w, h, TJPF_GRAY, &buffer, &size, TJSAMP_GRAY, 100, 0);
    Bytes bytes(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return bytes;
}

// A multi-picture JPEG: the first image with an MPF index (little-endian) right after its start marker, listing
// it and the further images, which follow it in the file. Each further image has its MP type code.
inline Bytes multiPictureJPEG(const Bytes& first, const std::vector<std::pair<std::uint32_t, Bytes>>& further) {
    const std::uint32_t count = static_cast<std::uint32_t>(further.size() + 1);
    auto index = [&](std::uint32_t firstSize) {
        Bytes b = {'M', 'P', 'F', 0, 'I', 'I', 42, 0};
        put32(b, 8); // the IFD follows the header
        put16(b, 3);
        const std::uint32_t entries = 8 + 2 + 3 * 12 + 4; // from the TIFF header
        auto tag = [&](std::uint16_t id, std::uint16_t type, std::uint32_t n, std::uint32_t value) {
            put16(b, id);
            put16(b, type);
            put32(b, n);
            put32(b, value);
        };
        tag(0xB000, 7, 4, 0x30303130); // MPF version "0100"
        tag(0xB001, 4, 1, count);
        tag(0xB002, 7, 16 * count, entries);
        put32(b, 0);
        auto entry = [&](std::uint32_t type, std::uint32_t size, std::uint32_t offset) {
            put32(b, type);
            put32(b, size);
            put32(b, offset);
            put32(b, 0);
        };
        entry(0x030000, firstSize, 0);                // the baseline primary image
        std::uint32_t offset = firstSize - 2 - 4 - 4; // the TIFF header lies after the start, marker, length, "MPF\0"
        for (const auto& [type, image] : further) {
            entry(type, static_cast<std::uint32_t>(image.size()), offset);
            offset += static_cast<std::uint32_t>(image.size());
        }
        return b;
    };
    const std::uint32_t firstSize = static_cast<std::uint32_t>(withSegment(first, 0xE2, index(0)).size());
    Bytes out = withSegment(first, 0xE2, index(firstSize));
    for (const auto& entry : further)
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

// Headers that claim a size of width x height and hold no pixels to speak of.
inline Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes chunk = {'I', 'H', 'D', 'R'};
    putBE32(chunk, width);
    putBE32(chunk, height);
    chunk.insert(chunk.end(), {8, 2, 0, 0, 0});
    putBE32(b, 13);
    b.insert(b.end(), chunk.begin(), chunk.end());
    putBE32(b, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    // A short image data chunk and the end, so that the file is whole apart from its missing pixels.
    for (Bytes c :
         {Bytes{'I', 'D', 'A', 'T', 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, Bytes{'I', 'E', 'N', 'D'}}) {
        putBE32(b, static_cast<std::uint32_t>(c.size() - 4));
        b.insert(b.end(), c.begin(), c.end());
        putBE32(b, static_cast<std::uint32_t>(crc32(0, c.data(), static_cast<uInt>(c.size()))));
    }
    return b;
}

inline Bytes jpegHeader(std::uint16_t width, std::uint16_t height) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    for (int i = 0; i < 64; ++i)
        b.push_back(1); // quantisation table 0
    b.insert(b.end(),
             {0xFF, 0xC0, 0x00, 0x0B, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
              static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// A minimal uncompressed 8-bit grey TIFF header with one strip at offset 8 (whose bytes are missing).
inline Bytes tiffHeader(std::uint32_t width, std::uint32_t height) {
    Bytes b = {'I', 'I', 42, 0};
    put32(b, 8 + 4); // the IFD follows four bytes of "strip"
    put32(b, 0);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1}, {262, 3, 1},
                             {273, 4, 8},     {277, 3, 1},      {278, 4, height}, {279, 4, 4}};
    put16(b, static_cast<std::uint16_t>(std::size(entries)));
    for (const Entry& e : entries) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, 1);
        if (e.type == 3) {
            put16(b, static_cast<std::uint16_t>(e.value));
            put16(b, 0);
        } else {
            put32(b, e.value);
        }
    }
    put32(b, 0);
    return b;
}

// A 24-bit BMP (rows bottom first, padded to four bytes) of the bitmap's RGB values; width and height in the header
// may be overridden to claim another size.
inline Bytes bmp(const Bitmap& rgb, std::int32_t claimWidth = 0, std::int32_t claimHeight = 0) {
    const int w = rgb.width(), h = rgb.height();
    const std::uint32_t rowBytes = (3 * w + 3) / 4 * 4;
    Bytes b = {'B', 'M'};
    put32(b, 54 + rowBytes * h);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(claimWidth ? claimWidth : w));
    put32(b, static_cast<std::uint32_t>(claimHeight ? claimHeight : h));
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);
    put32(b, rowBytes * h);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = rgb.row(y) + 3 * x;
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
        for (std::uint32_t pad = 3 * w; pad < rowBytes; ++pad)
            b.push_back(0);
    }
    return b;
}

// A flat (not run-length coded) Radiance file of RGBE pixels, rows top first.
inline Bytes radiance(int width, int height, const std::vector<std::uint8_t>& rgbe, const std::string& sizeLine = {}) {
    std::string header =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" +
        (sizeLine.empty() ? "-Y " + std::to_string(height) + " +X " + std::to_string(width) : sizeLine) + "\n";
    Bytes b(header.begin(), header.end());
    b.insert(b.end(), rgbe.begin(), rgbe.end());
    return b;
}

// A TGA of an 8-bit RGB or RGBA bitmap: true colour (BGR or BGRA), rows bottom first unless topFirst, each row one
// run-length packet of raw pixels when runLength (image type 10) else uncompressed (type 2); the header may claim
// another size.
inline Bytes tga(const Bitmap& rgb, bool runLength = false, bool topFirst = false, std::uint16_t claimWidth = 0,
                 std::uint16_t claimHeight = 0) {
    const int w = rgb.width(), h = rgb.height(), n = rgb.channels();
    Bytes b = {0, 0, static_cast<std::uint8_t>(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, claimWidth ? claimWidth : static_cast<std::uint16_t>(w));
    put16(b, claimHeight ? claimHeight : static_cast<std::uint16_t>(h));
    b.push_back(static_cast<std::uint8_t>(8 * n));
    b.push_back(static_cast<std::uint8_t>((n == 4 ? 8 : 0) | (topFirst ? 0x20 : 0)));
    for (int r = 0; r < h; ++r) {
        const int y = topFirst ? r : h - 1 - r;
        if (runLength) b.push_back(static_cast<std::uint8_t>(w - 1)); // a raw packet of w pixels
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = rgb.row(y) + n * x;
            b.insert(b.end(), {p[2], p[1], p[0]});
            if (n == 4) b.push_back(p[3]);
        }
    }
    return b;
}

inline Bytes truncated(const Bytes& bytes) {
    return Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2);
}

// The bytes with a run of garbage written over them from offset on.
inline Bytes corrupted(Bytes bytes, std::size_t offset, std::size_t count = 24) {
    for (std::size_t i = offset; i < offset + count && i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0xFF - i);
    return bytes;
}

// The colour of a pixel of an 8-bit RGB(A) bitmap is within tolerance of c.
inline bool near(const Bitmap& bitmap, int x, int y, RGB c, int tolerance = 40) {
    const std::uint8_t* p = bitmap.row(y) + x * bitmap.channels();
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

} // namespace codec_fixtures
