// Damaged and hostile files: each decoder must refuse them with an ImageCodecError, quickly, and without reserving
// memory that the file's own bytes cannot account for.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include "CodecFixtures.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/Foundation/tests/GuardedFIFO.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/tests/IndependentPNGReaders.h"

using namespace platform::imaging;
using namespace codec_fixtures;

namespace {

// A Radiance file whose scanlines are run-length coded: per scanline the mark 2, 2, width, then each of the four
// channels as runs (128 + n, value) of repeats and counts of literal bytes.
Bytes radianceRunLength(int width, int height, const std::vector<std::uint8_t>& rgbe) {
    Bytes b = radiance(width, height, {});
    for (int y = 0; y < height; ++y) {
        b.insert(b.end(), {2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)});
        for (int c = 0; c < 4; ++c) {
            auto at = [&](int x) { return rgbe[(static_cast<std::size_t>(y) * width + x) * 4 + c]; };
            int x = 0;
            while (x < width) {
                int run = 1;
                while (x + run < width && run < 127 && at(x + run) == at(x))
                    ++run;
                if (run >= 3) {
                    b.insert(b.end(), {static_cast<std::uint8_t>(128 + run), at(x)});
                    x += run;
                    continue;
                }
                int literal = 1;
                while (x + literal < width && literal < 127 &&
                       !(x + literal + 2 < width && at(x + literal) == at(x + literal + 1) &&
                         at(x + literal) == at(x + literal + 2)))
                    ++literal;
                b.push_back(static_cast<std::uint8_t>(literal));
                for (int i = 0; i < literal; ++i)
                    b.push_back(at(x + i));
                x += literal;
            }
        }
    }
    return b;
}

// RGBE pixels with long runs and short literal stretches in every channel.
std::vector<std::uint8_t> radiancePixels(int width, int height) {
    std::vector<std::uint8_t> rgbe;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgbe.insert(rgbe.end(), {static_cast<std::uint8_t>(x < width / 2 ? 200 : 128 + (x * 7) % 64),
                                     static_cast<std::uint8_t>(64 + y), static_cast<std::uint8_t>((x * 13) % 256),
                                     static_cast<std::uint8_t>(x % 5 == 0 ? 0 : 127 + y % 3)});
    return rgbe;
}

// A JPEG written by TurboJPEG, progressive when asked.
Bytes turboJPEG(const Bitmap& rgb, bool progressive) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), rgb.width(), static_cast<int>(rgb.bytesPerRow()), rgb.height(), TJPF_RGB, &buffer,
                &size, TJSAMP_420, 90, progressive ? TJFLAG_PROGRESSIVE : 0);
    Bytes bytes(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return bytes;
}

std::size_t markerAt(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    return jpeg.size();
}

// The JPEG cut scanBytes into its (first) scan's data, with an end marker after the cut when endMarker is set, and
// its frame header claiming width x height when those are given.
Bytes cutJPEG(Bytes jpeg, std::size_t scanBytes, bool endMarker, std::uint16_t width = 0, std::uint16_t height = 0) {
    if (width) {
        const std::size_t sof = std::min(markerAt(jpeg, 0xC0), markerAt(jpeg, 0xC2));
        jpeg[sof + 5] = static_cast<std::uint8_t>(height >> 8);
        jpeg[sof + 6] = static_cast<std::uint8_t>(height);
        jpeg[sof + 7] = static_cast<std::uint8_t>(width >> 8);
        jpeg[sof + 8] = static_cast<std::uint8_t>(width);
    }
    const std::size_t sos = markerAt(jpeg, 0xDA);
    const std::size_t data = sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
    jpeg.resize(data + scanBytes);
    if (endMarker) jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

std::size_t statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return std::stoull(line.substr(std::string(name).size())) * 1024;
    return 0;
}

// Decodes the bytes, which must be refused, and exits with 0 when the decoding reserved less than `most` bytes of
// address space (the growth of VmPeak over what the process held before). Run in a death-test child: its peak
// starts where the child stands, so the figure is the decoding's own.
[[noreturn]] void exitWithReservation(const Bytes& bytes, std::size_t most) {
    const std::size_t before = statusField("VmSize:");
    bool refused = false;
    try {
        decodeImage(bytes);
    } catch (const ImageCodecError&) {
        refused = true;
    }
    const std::size_t peak = statusField("VmPeak:");
    const std::size_t grew = peak > before ? peak - before : 0;
    std::fprintf(stderr, "%s, reserved %zu MiB\n", refused ? "refused" : "accepted", grew >> 20);
    std::exit(refused && grew < most ? 0 : 1);
}

// The PNG with a chunk of the given type and data put right after its header chunk; its length field may claim
// more than the data it holds.
Bytes withChunk(const Bytes& png, const char* type, const Bytes& data, std::uint32_t claimedLength = 0) {
    const std::size_t afterHeader = 8 + 12 + 13;
    Bytes chunk(type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    Bytes out(png.begin(), png.begin() + afterHeader);
    putBE32(out, claimedLength ? claimedLength : static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    putBE32(out, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    out.insert(out.end(), png.begin() + afterHeader, png.end());
    return out;
}

// A text chunk of a few hundred bytes whose length claims 1.6 GB, in an otherwise whole image.
Bytes pngWithLyingTextChunk() {
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    text.resize(400, 'x');
    return withChunk(encodePNG(*quadrants(8, 8)), "tEXt", text, 1'600'000'000);
}

// The level of a test image's channel c at (x, y).
std::uint8_t patternLevel(int x, int y, int c) {
    return static_cast<std::uint8_t>(x * 7 + y * 13 + c * 50);
}

// A size x size RGBA PNG of patternLevel, interlaced or not, whose zlib stream goes on past the image's rows with
// extraBytes of a deflate block that only ever repeats (258 bytes for every 13 bits), cut off without its end. A
// reader that inflates past the rows inflates about 160 times extraBytes and then finds the data missing. With no
// extra bytes the file is whole.
Bytes pngWithImageDataPastItsRows(int size, bool interlaced, std::size_t extraBytes) {
    struct Pass {
        int x0, y0, dx, dy;
    };
    const std::vector<Pass> passes = interlaced
                                         ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                         : std::vector<Pass>{{0, 0, 1, 1}};
    Bytes raw;
    for (const Pass& pass : passes)
        for (int y = pass.y0; y < size; y += pass.dy) {
            if (pass.x0 >= size) continue;
            raw.push_back(0); // no filter
            for (int x = pass.x0; x < size; x += pass.dx)
                for (int c = 0; c < 4; ++c)
                    raw.push_back(patternLevel(x, y, c));
        }
    z_stream z{};
    deflateInit(&z, 9);
    Bytes stream(deflateBound(&z, static_cast<uLong>(raw.size())) + 64);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    // The rows, then the stream's end, or a byte boundary with the stream still open.
    deflate(&z, extraBytes == 0 ? Z_FINISH : Z_SYNC_FLUSH);
    stream.resize(stream.size() - z.avail_out);
    deflateEnd(&z);
    // A block of fixed codes (not the last: bits 0, then 1 0) of copies of 258 bytes at distance 1: the length code
    // 285 (11000101) and the distance code 0 (00000), each sent from its first bit.
    std::uint32_t bits = 0b010;
    int count = extraBytes == 0 ? 0 : 3;
    auto put = [&](std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bits |= ((code >> i) & 1u) << count;
            if (++count == 8) {
                stream.push_back(static_cast<std::uint8_t>(bits));
                bits = 0;
                count = 0;
            }
        }
    };
    for (const std::size_t end = stream.size() + extraBytes; stream.size() < end;) {
        put(0b11000101, 8);
        put(0, 5);
    }
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::uint8_t* data, std::size_t length) {
        Bytes c(type, type + 4);
        c.insert(c.end(), data, data + length);
        putBE32(png, static_cast<std::uint32_t>(length));
        png.insert(png.end(), c.begin(), c.end());
        putBE32(png, static_cast<std::uint32_t>(crc32(0, c.data(), static_cast<uInt>(c.size()))));
    };
    Bytes header;
    putBE32(header, static_cast<std::uint32_t>(size));
    putBE32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    chunk("IHDR", header.data(), header.size());
    for (std::size_t at = 0; at < stream.size(); at += 65536)
        chunk("IDAT", stream.data() + at, std::min<std::size_t>(65536, stream.size() - at));
    chunk("IEND", nullptr, 0);
    return png;
}

enum class TIFFKind { grey, rgb16, palette, tiledRGBA };

// A side x side TIFF of one value, written by libtiff, deflated unless it is plain grey, in one strip or one tile.
Bytes smallTIFF(TIFFKind kind, int side = 16) {
    char path[] = "/tmp/lumatex-codec-XXXXXX";
    close(mkstemp(path));
    TIFF* tif = TIFFOpen(path, "w");
    const int samples = kind == TIFFKind::rgb16 ? 3 : (kind == TIFFKind::tiledRGBA ? 4 : 1);
    const int bits = kind == TIFFKind::rgb16 ? 16 : 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, kind == TIFFKind::grey ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE);
    const std::uint16_t photometric[] = {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB, PHOTOMETRIC_PALETTE, PHOTOMETRIC_RGB};
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric[static_cast<int>(kind)]);
    std::vector<std::uint16_t> map(256, 40000);
    if (kind == TIFFKind::palette) TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    if (kind == TIFFKind::tiledRGBA) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side * side * samples * bits / 8), 77);
    if (kind == TIFFKind::tiledRGBA) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, side);
        TIFFWriteTile(tif, pixels.data(), 0, 0, 0, 0);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 65535); // one strip, however tall the image is said to be
        TIFFWriteEncodedStrip(tif, 0, pixels.data(), static_cast<tmsize_t>(pixels.size()));
    }
    TIFFClose(tif);
    Bytes bytes = platform::foundation::readFileBytes(path);
    unlink(path);
    return bytes;
}

// The little-endian TIFF with the values of the given tags of its first directory replaced.
Bytes withTIFFTags(Bytes tiff, std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> tags) {
    auto get16 = [&](std::size_t at) { return static_cast<std::uint16_t>(tiff[at] | (tiff[at + 1] << 8)); };
    const std::size_t ifd = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (static_cast<std::size_t>(tiff[7]) << 24);
    for (std::size_t e = 0; e < get16(ifd); ++e) {
        const std::size_t entry = ifd + 2 + 12 * e;
        for (auto [tag, value] : tags) {
            if (get16(entry) != tag) continue;
            const int bytes = get16(entry + 2) == 3 ? 2 : 4;
            for (int i = 0; i < bytes; ++i)
                tiff[entry + 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    return tiff;
}

// A TIFF of a few hundred bytes whose one strip or tile is said to hold side x side pixels.
Bytes claimingTIFF(TIFFKind kind, std::uint32_t side) {
    if (kind == TIFFKind::tiledRGBA)
        return withTIFFTags(smallTIFF(kind), {{256, side}, {257, side}, {322, side}, {323, side}});
    return withTIFFTags(smallTIFF(kind), {{256, side}, {257, side}});
}

// A lossless WebP of the RGB bitmap, in the simple container.
Bytes webpLosslessRGB(const Bitmap& rgb) {
    std::uint8_t* out = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGB(rgb.data(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerRow()), &out);
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

// Its image chunk ("VP8L" with the chunk header).
Bytes webpImageChunk(const Bitmap& rgb) {
    const Bytes file = webpLosslessRGB(rgb);
    return Bytes(file.begin() + 12, file.end());
}

void put24(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 3; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putChunk(Bytes& b, const char* type, const Bytes& payload) {
    b.insert(b.end(), type, type + 4);
    put32(b, static_cast<std::uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() % 2) b.push_back(0);
}

struct AnimationFrame {
    int x, y; // even
    BitmapPtr image;
};

// An animated WebP (extended container, animation flag, loop forever) whose frames are lossless images.
Bytes webpAnimation(int canvasWidth, int canvasHeight, const std::vector<AnimationFrame>& frames) {
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    Bytes header = {0x02, 0, 0, 0};
    put24(header, static_cast<std::uint32_t>(canvasWidth - 1));
    put24(header, static_cast<std::uint32_t>(canvasHeight - 1));
    putChunk(out, "VP8X", header);
    putChunk(out, "ANIM", {255, 255, 255, 255, 0, 0});
    for (const AnimationFrame& f : frames) {
        Bytes frame;
        put24(frame, static_cast<std::uint32_t>(f.x / 2));
        put24(frame, static_cast<std::uint32_t>(f.y / 2));
        put24(frame, static_cast<std::uint32_t>(f.image->width() - 1));
        put24(frame, static_cast<std::uint32_t>(f.image->height() - 1));
        put24(frame, 100); // milliseconds
        frame.push_back(0);
        const Bytes image = webpImageChunk(*f.image);
        frame.insert(frame.end(), image.begin(), image.end());
        putChunk(out, "ANMF", frame);
    }
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

// A 30-byte lossless WebP whose header claims 16383 x 16383 pixels and whose bitstream stops after a few bytes.
Bytes webpClaimingHeader() {
    Bytes out = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 10, 0, 0, 0, 0x2F};
    put32(out, 16382u | (16382u << 14));
    out.insert(out.end(), {0, 0, 0, 0, 0});
    return out;
}

struct Case {
    const char* name;
    Bytes bytes;
};

void expectRefused(const Bytes& bytes, ImageCodecError::Code code = ImageCodecError::Code::corrupt) {
    try {
        decodeImage(bytes);
        ADD_FAILURE() << "accepted";
    } catch (const ImageCodecError& e) {
        EXPECT_EQ(e.codeValue(), code) << e.failureReason();
    }
}

} // namespace

TEST(CodecRadiance, runLengthScanlinesDecodeLikeFlatOnes) {
    const int w = 300, h = 3; // wider than one run of 127
    const auto rgbe = radiancePixels(w, h);
    const Bytes coded = radianceRunLength(w, h, rgbe);
    ASSERT_LT(coded.size(), radiance(w, h, rgbe).size());
    // White space may end the resolution line, as stb_image read it.
    for (const Bytes& file : {coded, radiance(w, h, rgbe), radiance(w, h, rgbe, "-Y 3 +X 300 \r")}) {
        BitmapPtr image = decodeImage(file);
        ASSERT_EQ(image->width(), w);
        ASSERT_EQ(image->height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &rgbe[(static_cast<std::size_t>(y) * w + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    const float expected = p[3] == 0 ? 0.0f : std::ldexp(static_cast<float>(p[c]), p[3] - 136);
                    ASSERT_EQ(image->valueAt(x, y, c), expected) << x << "," << y << "," << c;
                }
            }
    }
}

// A file cut anywhere, the 49-byte file that is a header and the mark of a first scanline, and scanlines whose runs
// hold no pixel or run past the scanline's end are errors.
TEST(CodecRadiance, cutFilesAndBadRunsAreErrors) {
    const Bytes whole = radianceRunLength(40, 2, radiancePixels(40, 2));
    const std::size_t header = radiance(40, 2, {}).size();
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_THROW(decodeImage(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))),
                     ImageCodecError);
    }

    Bytes mark = radiance(8, 8, {2, 2, 0, 8});
    EXPECT_EQ(mark.size(), 49u);
    expectRefused(mark);

    Bytes zeroRun = whole;
    zeroRun[header + 4] = 0; // the first count of the first channel
    expectRefused(zeroRun);
    Bytes zeroRepeat = whole;
    zeroRepeat[header + 4] = 128; // a repeat of no pixels
    expectRefused(zeroRepeat);
    Bytes overrun = whole;
    overrun[header + 4] = 128 + 127; // a repeat longer than the 40 pixels left
    expectRefused(overrun);
    Bytes wrongWidth = whole;
    wrongWidth[header + 3] = 39;
    expectRefused(wrongWidth);
}

// A JPEG cut in its pixel data is refused whether or not an end marker follows the cut, for the photo and for its
// thumbnail; libjpeg alone would fill the missing rows grey.
TEST(CodecJPEG, cutFilesAreRefused) {
    auto photo = quadrants(640, 320);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Bytes whole = turboJPEG(*photo, progressive);
        BitmapPtr decoded = decodeImage(whole);
        EXPECT_TRUE(near(*decoded, 630, 310, kWhite));
        const std::size_t scan = whole.size() - markerAt(whole, 0xDA);
        for (bool endMarker : {true, false}) {
            const Bytes cut = cutJPEG(whole, scan / 3, endMarker);
            expectRefused(cut);
            EXPECT_THROW(decodeThumbnail(cut, 64), ImageCodecError);
        }
    }
}

// A header of a few hundred bytes claiming 20000 x 20000 pixels (within the limits), with a scan of a few bytes
// and an end marker: Huffman data needs at least a bit for each 8 x 8 block, so the file cannot hold that image.
TEST(CodecJPEG, aHeaderClaimingMoreBlocksThanTheFileHoldsIsRefused) {
    const Bytes tiny = cutJPEG(turboJPEG(*solid(16, 16, kBlue), false), 4, true, 20000, 20000);
    EXPECT_LT(tiny.size(), 700u);
    EXPECT_EQ(readImageProperties(tiny).width, 20000);
    expectRefused(tiny);
    EXPECT_THROW(decodeThumbnail(tiny, 160), ImageCodecError);
}

// Tiny files whose headers claim large images within the pixel limits are refused before the pixels, or the
// libraries' own buffers for them, are reserved.
TEST(CodecLimits, tinyHeadersReserveNoMoreThanTheirBytesCanBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::size_t most = 128u << 20;
    const Case files[] = {
        {"jpeg", cutJPEG(turboJPEG(*solid(16, 16, kBlue), false), 4, true, 20000, 20000)},
        {"progressive jpeg", cutJPEG(turboJPEG(*solid(16, 16, kBlue), true), 4, true, 20000, 20000)},
        {"png text chunk", pngWithLyingTextChunk()},
        {"png image data", pngHeader(20000, 20000)},
        {"tiff grey", claimingTIFF(TIFFKind::grey, 20000)},
        {"tiff 16-bit rgb", claimingTIFF(TIFFKind::rgb16, 20000)},
        {"tiff palette", claimingTIFF(TIFFKind::palette, 20000)},
        {"tiff tile", claimingTIFF(TIFFKind::tiledRGBA, 16384)},
        {"webp", webpClaimingHeader()},
        {"hdr", radiance(20000, 20000, {2, 2, 0x4E, 0x20})},
    };
    for (const Case& c : files) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(exitWithReservation(c.bytes, most), ::testing::ExitedWithCode(0), "");
    }
}

// Chunk lengths are checked against the file, and image data too short to inflate to the rows its header claims is
// refused; the chunks the decoder does not use are skipped, whatever their size.
TEST(CodecPNG, chunkLengthsAndImageDataAreCheckedAgainstTheFile) {
    const Bytes lying = pngWithLyingTextChunk();
    EXPECT_LT(lying.size(), 700u);
    expectRefused(lying);
    expectRefused(pngHeader(20000, 20000));

    auto rgba = quadrants(64, 32, 4);
    const Bytes plain = encodePNG(*rgba);
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    text.resize(9'000'000, 'x'); // above what libpng allocates for a chunk
    for (const Bytes& file : {withChunk(plain, "tEXt", text), withChunk(plain, "iCCP", {'p', 0, 0, 1, 2, 3}),
                              withChunk(plain, "quUx", {1, 2, 3})}) {
        BitmapPtr decoded = decodeImage(file);
        ASSERT_EQ(decoded->byteCount(), rgba->byteCount());
        EXPECT_EQ(std::memcmp(decoded->data(), rgba->data(), rgba->byteCount()), 0);
    }
}

// Once every row (of every pass) is complete the decoder inflates no more: 2 MB of image data past the rows of a
// 64 x 64 image would inflate to a third of a gigabyte, and here it is cut off, which only a reader that goes on
// inflating finds. Whole files of every size, down to those whose later passes are empty, decode as they did.
TEST(CodecPNG, imageDataPastTheLastRowIsNotInflated) {
    struct Case {
        int size;
        std::size_t extraBytes;
    };
    for (const Case c :
         {Case{64, 2'000'000}, Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{7, 0}, Case{9, 0}, Case{64, 0}}) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.size << " x " << c.size << (interlaced ? " interlaced" : "") << ", "
                                              << c.extraBytes << " bytes more");
            const Bytes file = pngWithImageDataPastItsRows(c.size, interlaced, c.extraBytes);
            if (c.extraBytes == 0) {
                EXPECT_TRUE(platform::imaging::testing::strictLibpngDecodes(file)) << "not whole";
            }
            BitmapPtr decoded;
            try {
                decoded = decodeImage(file);
            } catch (const ImageCodecError& error) {
                ADD_FAILURE() << error.what();
                continue;
            }
            ASSERT_EQ(decoded->width(), c.size);
            ASSERT_EQ(decoded->height(), c.size);
            ASSERT_EQ(decoded->channels(), 4);
            for (int y = 0; y < c.size; ++y)
                for (int x = 0; x < c.size; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(decoded->row(y)[4 * x + ch], patternLevel(x, y, ch)) << x << "," << y << " " << ch;
        }
    }
}

// A FIFO or a device named as a photo is refused at once: never waited on, nor read for ever.
TEST(CodecFiles, onlyRegularFilesAreDecoded) {
    char pattern[] = "/tmp/lumatex-codec-files-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    {
        platform::foundation::testing::GuardedFIFO fifo(folder / "photo.jpg");
        std::filesystem::create_symlink("/dev/null", folder / "device.png");
        for (const auto& path : {fifo.path(), folder / "device.png"}) {
            SCOPED_TRACE(path.string());
            try {
                decodeImageFile(path);
                ADD_FAILURE() << "decoded";
            } catch (const ImageCodecError& error) {
                EXPECT_EQ(error.codeValue(), ImageCodecError::Code::unreadable);
                EXPECT_EQ(error.failureReason(), platform::foundation::FileDescriptor::notARegularFileReason);
            }
        }
        EXPECT_FALSE(fifo.wasNeeded()) << "the decoder waited on the FIFO";
    }
    std::filesystem::remove_all(folder);
}

// Each strip or tile must decode from the bytes it has in the file: the claims of tiny headers are refused, and
// the same files at their true size decode.
TEST(CodecTIFF, stripsAndTilesMustBeBackedByTheirBytes) {
    for (TIFFKind kind : {TIFFKind::grey, TIFFKind::rgb16, TIFFKind::palette, TIFFKind::tiledRGBA}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const Bytes claim = claimingTIFF(kind, kind == TIFFKind::tiledRGBA ? 16384 : 20000);
        EXPECT_LT(claim.size(), 2000u); // the palette takes 1536
        EXPECT_EQ(readImageProperties(claim).width, kind == TIFFKind::tiledRGBA ? 16384 : 20000);
        expectRefused(claim);
        BitmapPtr small = decodeImage(smallTIFF(kind));
        EXPECT_EQ(small->width(), 16);
        EXPECT_NEAR(small->valueAt(15, 15, 0), kind == TIFFKind::palette ? 40000 / 65535.0f : 77 / 255.0f, 0.01f);
    }
    // A strip that lies past the end of the file.
    const Bytes grey = smallTIFF(TIFFKind::grey);
    expectRefused(withTIFFTags(grey, {{273, static_cast<std::uint32_t>(grey.size())}}));
    // Deflate at its best (one value throughout) stays within what a deflated strip may hold.
    const Bytes flat = smallTIFF(TIFFKind::rgb16, 1024);
    EXPECT_GT(1024 * 1024 * 6 / flat.size(), 900u);
    EXPECT_EQ(decodeImage(flat)->width(), 1024);
}

TEST(CodecWebP, aHeaderClaimingALargeImageOverAFewBytesIsRefused) {
    const Bytes tiny = webpClaimingHeader();
    EXPECT_EQ(tiny.size(), 30u);
    EXPECT_EQ(readImageProperties(tiny).width, 16383);
    expectRefused(tiny);
    // A plain image packs into a few hundred bytes, and still decodes.
    const Bytes plain = webpLosslessRGB(*solid(1024, 1024, kGreen));
    EXPECT_LT(plain.size(), 4u * 1024 * 1024 / 256);
    BitmapPtr decoded = decodeImage(plain);
    EXPECT_TRUE(near(*decoded, 1023, 1023, kGreen, 0));
}

// An animation gives its first frame, at its place on the otherwise transparent canvas.
TEST(CodecWebP, anAnimationGivesItsFirstFrame) {
    const Bytes partial = webpAnimation(32, 16, {{8, 4, solid(16, 8, kRed)}, {0, 0, solid(32, 16, kGreen)}});
    ImageProperties properties = readImageProperties(partial);
    EXPECT_EQ(properties.width, 32);
    EXPECT_TRUE(properties.hasAlpha);
    BitmapPtr first = decodeImage(partial);
    ASSERT_EQ(first->width(), 32);
    ASSERT_EQ(first->height(), 16);
    ASSERT_EQ(first->channels(), 4);
    for (auto [x, y] : {std::pair{8, 4}, {23, 11}}) {
        EXPECT_TRUE(near(*first, x, y, kRed, 0)) << x << "," << y;
        EXPECT_EQ(first->row(y)[4 * x + 3], 255);
    }
    for (auto [x, y] : {std::pair{0, 0}, {7, 4}, {24, 11}, {8, 12}})
        EXPECT_EQ(first->row(y)[4 * x + 3], 0);
    EXPECT_EQ(decodeThumbnail(partial, 16)->width(), 16);

    // A first frame that covers the canvas without transparency gives an opaque image.
    const Bytes covering = webpAnimation(32, 16, {{0, 0, solid(32, 16, kBlue)}, {8, 4, solid(16, 8, kRed)}});
    EXPECT_FALSE(readImageProperties(covering).hasAlpha);
    BitmapPtr opaque = decodeImage(covering);
    ASSERT_EQ(opaque->channels(), 3);
    EXPECT_TRUE(near(*opaque, 16, 8, kBlue, 0));
}
