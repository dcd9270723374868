#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include <tiffio.h>
#include <tuple>
#include <webp/encode.h>

#include <unistd.h>

#include "CodecFixtures.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/DepthData.h"
#include "Platform/Imaging/ImageCodec.h"

using namespace platform::imaging;
using namespace codec_fixtures;

// x265, which writes the HEIC fixtures, keeps a few buffers for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

namespace {

Bytes webpLossless(const Bitmap& rgba) {
    std::uint8_t* out = nullptr;
    std::size_t size =
        WebPEncodeLosslessRGBA(rgba.data(), rgba.width(), rgba.height(), static_cast<int>(rgba.bytesPerRow()), &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

// The same WebP in the extended container with an EXIF chunk (the "Exif\0\0" prefix dropped, as WebP stores it).
Bytes webpWithExif(const Bytes& simple, int width, int height, const Bytes& exif) {
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x08, 0, 0, 0};
    for (int side : {width - 1, height - 1})
        for (int i = 0; i < 3; ++i)
            out.push_back(static_cast<std::uint8_t>(side >> (8 * i)));
    out.insert(out.end(), simple.begin() + 12, simple.end()); // the image chunk
    const Bytes tiff(exif.begin() + 6, exif.end());
    out.insert(out.end(), {'E', 'X', 'I', 'F'});
    put32(out, static_cast<std::uint32_t>(tiff.size()));
    out.insert(out.end(), tiff.begin(), tiff.end());
    if (tiff.size() % 2) out.push_back(0);
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

// A tiled, planar 16-bit RGB TIFF written by libtiff: the layout our encoder never writes.
Bytes tiledPlanarTIFF(int w, int h, const std::function<std::uint16_t(int x, int y, int c)>& value) {
    char path[] = "/tmp/lumatex-codec-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<std::uint16_t> tile(16 * 16);
    for (int c = 0; c < 3; ++c)
        for (int ty = 0; ty < h; ty += 16)
            for (int tx = 0; tx < w; tx += 16) {
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        tile[y * 16 + x] = (tx + x < w && ty + y < h) ? value(tx + x, ty + y, c) : 0;
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<tsample_t>(c));
            }
    TIFFClose(tif);
    Bytes bytes = platform::foundation::readFileBytes(path);
    unlink(path);
    return bytes;
}

// A palette TIFF (which the RGBA reader handles) of w x h, index (x + 2y) % 4, with the given orientation tag.
Bytes paletteTIFF(int w, int h, int orientation) {
    char path[] = "/tmp/lumatex-codec-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    std::vector<std::uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    red[0] = 65535, green[1] = 65535, blue[2] = 65535, red[3] = green[3] = blue[3] = 65535;
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<std::uint8_t>((x + 2 * y) % 4);
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tif);
    Bytes bytes = platform::foundation::readFileBytes(path);
    unlink(path);
    return bytes;
}

struct Case {
    const char* name;
    Bytes bytes;
};

// One valid file of every format, each a few dozen pixels.
std::vector<Case> validFiles() {
    auto rgba = quadrants(64, 32, 4);
    std::vector<Case> cases = {
        {"png", encodePNG(*rgba)},   {"jpeg", turboJPEG(*quadrants())},
        {"tiff", encodeTIFF(*rgba)}, {"webp", webpLossless(*rgba)},
        {"bmp", bmp(*quadrants())},  {"hdr", radiance(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 128))},
        {"tga", tga(*quadrants())},
    };
    Bytes h = heic(*quadrants());
    if (!h.empty()) cases.push_back({"heic", h});
    return cases;
}

} // namespace

TEST(CodecFormat, signaturesNameTheFormat) {
    for (const Case& c : validFiles()) {
        ImageFormat format = detectImageFormat(c.bytes);
        EXPECT_NE(format, ImageFormat::unknown) << c.name;
        EXPECT_EQ(readImageProperties(c.bytes).format, format) << c.name;
    }
    EXPECT_EQ(detectImageFormat(Bytes{'G', 'I', 'F', '8', '9', 'a'}), ImageFormat::unknown);
    EXPECT_EQ(detectImageFormat(Bytes{}), ImageFormat::unknown);
    try {
        decodeImage(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        FAIL() << "no error for bytes of no format";
    } catch (const ImageCodecError& e) {
        EXPECT_EQ(e.codeValue(), ImageCodecError::Code::unknownFormat);
    }
}

// Stored quadrants: red top left, green top right, blue bottom left, white bottom right. Each orientation names
// the colours that must appear at the top left, top right and bottom left of the upright image.
TEST(CodecJPEG, everyExifOrientationIsTurnedUpright) {
    struct Expected {
        int orientation;
        RGB topLeft, topRight, bottomLeft;
    };
    const Expected table[] = {
        {1, kRed, kGreen, kBlue}, {2, kGreen, kRed, kWhite}, {3, kWhite, kBlue, kGreen}, {4, kBlue, kWhite, kRed},
        {5, kRed, kBlue, kGreen}, {6, kBlue, kRed, kWhite},  {7, kWhite, kGreen, kBlue}, {8, kGreen, kWhite, kRed},
    };
    const Bytes plain = turboJPEG(*quadrants(64, 32));
    for (const Expected& e : table) {
        SCOPED_TRACE(e.orientation);
        const Bytes jpeg = withExif(plain, exifBlock(e.orientation));
        const bool sideways = e.orientation >= 5;

        ImageProperties properties = readImageProperties(jpeg);
        EXPECT_EQ(properties.orientation, e.orientation);
        EXPECT_EQ(properties.storedWidth, 64);
        EXPECT_EQ(properties.width, sideways ? 32 : 64);
        EXPECT_EQ(properties.height, sideways ? 64 : 32);

        BitmapPtr image = decodeImage(jpeg);
        ASSERT_EQ(image->width(), properties.width);
        ASSERT_EQ(image->height(), properties.height);
        const int w = image->width(), h = image->height();
        EXPECT_TRUE(near(*image, 2, 2, e.topLeft));
        EXPECT_TRUE(near(*image, w - 3, 2, e.topRight));
        EXPECT_TRUE(near(*image, 2, h - 3, e.bottomLeft));
    }
}

TEST(CodecPNG, alphaGreyAndSixteenBitsComeBackExactly) {
    // RGBA and RGB, 8-bit.
    for (int channels : {3, 4}) {
        auto source = quadrants(40, 20, channels);
        BitmapPtr image = decodeImage(encodePNG(*source));
        EXPECT_EQ(image->channels(), channels);
        EXPECT_EQ(image->hasAlpha(), channels == 4);
        EXPECT_EQ(image->colorModel(), ColorModel::sRGB);
        ASSERT_EQ(image->byteCount(), source->byteCount());
        EXPECT_EQ(std::memcmp(image->data(), source->data(), source->byteCount()), 0);
    }
    // 16-bit grey keeps every bit of its values.
    auto grey = Bitmap::allocate(300, 2, 1, ComponentType::UInt16, ColorModel::grey);
    auto* values = reinterpret_cast<std::uint16_t*>(grey->mutableData());
    for (int i = 0; i < 600; ++i)
        values[i] = static_cast<std::uint16_t>(i * 109 + 7);
    BitmapPtr image = decodeImage(encodePNG(*grey));
    EXPECT_EQ(image->componentType(), ComponentType::UInt16);
    EXPECT_EQ(image->colorModel(), ColorModel::grey);
    ASSERT_EQ(image->byteCount(), grey->byteCount());
    EXPECT_EQ(std::memcmp(image->data(), grey->data(), grey->byteCount()), 0);
}

TEST(CodecTIFF, sixteenBitGreyAndColourKeepTheirValues) {
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        auto source = Bitmap::allocate(37, 5, channels, ComponentType::UInt16,
                                       channels == 1 ? ColorModel::grey : ColorModel::sRGB);
        auto* values = reinterpret_cast<std::uint16_t*>(source->mutableData());
        for (std::size_t i = 0; i < source->byteCount() / 2; ++i)
            values[i] = static_cast<std::uint16_t>(i * 997);
        BitmapPtr image = decodeImage(encodeTIFF(*source));
        EXPECT_EQ(image->channels(), channels);
        EXPECT_EQ(image->componentType(), ComponentType::UInt16);
        ASSERT_EQ(image->byteCount(), source->byteCount());
        EXPECT_EQ(std::memcmp(image->data(), source->data(), source->byteCount()), 0);
    }
}

TEST(CodecTIFF, tiledPlanarFilesAreReassembled) {
    auto value = [](int x, int y, int c) { return static_cast<std::uint16_t>(x * 1000 + y * 10 + c); };
    BitmapPtr image = decodeImage(tiledPlanarTIFF(40, 20, value));
    ASSERT_EQ(image->width(), 40);
    ASSERT_EQ(image->height(), 20);
    ASSERT_EQ(image->channels(), 3);
    for (int y : {0, 7, 16, 19})
        for (int x : {0, 15, 16, 39})
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::lround(image->valueAt(x, y, c) * 65535.0f), value(x, y, c)) << x << "," << y;
}

TEST(CodecTIFF, otherKindsGoThroughTheRGBAReaderAndTurnUpright) {
    // Stored rows: red green blue white / blue white red green.
    const RGB colours[4] = {kRed, kGreen, kBlue, kWhite};
    struct Expected {
        int orientation, width;
        int topLeft, topRight, bottomLeft; // palette indices
    };
    for (const Expected& e : {Expected{1, 4, 0, 3, 2}, Expected{2, 4, 3, 0, 1}, Expected{3, 4, 1, 2, 3},
                              Expected{4, 4, 2, 1, 0}, Expected{6, 2, 2, 0, 1}, Expected{8, 2, 3, 1, 0}}) {
        SCOPED_TRACE(e.orientation);
        BitmapPtr image = decodeImage(paletteTIFF(4, 2, e.orientation));
        ASSERT_EQ(image->width(), e.width);
        ASSERT_EQ(image->channels(), 3);
        EXPECT_TRUE(near(*image, 0, 0, colours[e.topLeft], 0));
        EXPECT_TRUE(near(*image, image->width() - 1, 0, colours[e.topRight], 0));
        EXPECT_TRUE(near(*image, 0, image->height() - 1, colours[e.bottomLeft], 0));
    }
}

TEST(CodecOtherFormats, webpBmpAndRadianceDecode) {
    auto rgba = quadrants(64, 32, 4);
    BitmapPtr webp = decodeImage(webpLossless(*rgba));
    ASSERT_EQ(webp->byteCount(), rgba->byteCount());
    EXPECT_EQ(std::memcmp(webp->data(), rgba->data(), rgba->byteCount()), 0);
    // WebP keeps its EXIF orientation in a chunk of its own.
    BitmapPtr turned = decodeImage(webpWithExif(webpLossless(*rgba), 64, 32, exifBlock(8)));
    ASSERT_EQ(turned->width(), 32);
    EXPECT_TRUE(near(*turned, 1, 1, kGreen, 0));

    // 5 pixels wide: rows padded to 16 bytes, stored bottom first.
    auto rgb = quadrants(6, 4, 3);
    BitmapPtr fromBMP = decodeImage(bmp(*rgb));
    ASSERT_EQ(fromBMP->byteCount(), rgb->byteCount());
    EXPECT_EQ(std::memcmp(fromBMP->data(), rgb->data(), rgb->byteCount()), 0);

    // TGA: stored bottom first or top first, uncompressed or run-length coded, with or without alpha.
    const auto rgbaSmall = quadrants(6, 4, 4);
    for (const auto& [bitmap, runLength, topFirst] :
         {std::tuple{rgb, false, false}, std::tuple{rgb, true, false}, std::tuple{rgbaSmall, false, true},
          std::tuple{rgbaSmall, true, true}}) {
        SCOPED_TRACE(testing::Message() << bitmap->channels() << " channels, run-length " << runLength);
        const Bytes bytes = tga(*bitmap, runLength, topFirst);
        EXPECT_EQ(detectImageFormat(bytes), ImageFormat::tga);
        EXPECT_EQ(mimeType(ImageFormat::tga), "image/x-tga");
        BitmapPtr fromTGA = decodeImage(bytes);
        ASSERT_EQ(fromTGA->channels(), bitmap->channels());
        ASSERT_EQ(fromTGA->byteCount(), bitmap->byteCount());
        EXPECT_EQ(std::memcmp(fromTGA->data(), bitmap->data(), bitmap->byteCount()), 0);
    }

    // RGBE (128, 64, 32, exponent 129): mantissa / 256 * 2^(129 - 128).
    BitmapPtr hdr = decodeImage(radiance(2, 1, {128, 64, 32, 129, 0, 0, 0, 0}));
    EXPECT_EQ(hdr->componentType(), ComponentType::Float32);
    EXPECT_FLOAT_EQ(hdr->valueAt(0, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(hdr->valueAt(0, 0, 1), 0.5f);
    EXPECT_FLOAT_EQ(hdr->valueAt(0, 0, 2), 0.25f);
    EXPECT_FLOAT_EQ(hdr->valueAt(1, 0, 0), 0.0f);
}

TEST(CodecHEIF, decodesAndHasNoDepthUnlessStored) {
    Bytes bytes = heic(*quadrants(64, 64));
    if (bytes.empty()) GTEST_SKIP() << "libheif has no HEVC encoder here";
    ImageProperties properties = readImageProperties(bytes);
    EXPECT_EQ(properties.format, ImageFormat::heic);
    EXPECT_EQ(properties.width, 64);
    EXPECT_FALSE(properties.hasDepthImage);
    BitmapPtr image = decodeImage(bytes);
    ASSERT_EQ(image->width(), 64);
    EXPECT_TRUE(near(*image, 4, 4, kRed));
    EXPECT_TRUE(near(*image, 60, 60, kWhite));
    EXPECT_EQ(readDisparityImage(bytes), nullptr);
    EXPECT_EQ(readDisparityImage(encodePNG(*quadrants())), nullptr);
}

TEST(CodecDamage, truncatedAndCorruptFilesGiveErrors) {
    for (const Case& c : validFiles()) {
        SCOPED_TRACE(c.name);
        // Past every signature (12 bytes for WebP, the whole ftyp box for HEIF), into the headers.
        const std::size_t offset = std::string(c.name) == "heic" ? 32 : 12;
        for (const Bytes& bad :
             {truncated(c.bytes), corrupted(c.bytes, offset), Bytes(c.bytes.begin(), c.bytes.begin() + 16)})
            EXPECT_THROW(decodeImage(bad), ImageCodecError);
    }
}

TEST(CodecLimits, enormousHeadersAreRefusedBeforeDecoding) {
    const Case claims[] = {
        {"png", pngHeader(100000, 100000)},
        {"png wide", pngHeader(40000, 10)},
        {"jpeg", jpegHeader(65000, 65000)},
        {"tiff", tiffHeader(1000000, 1000000)},
        {"tiff 500 MP", tiffHeader(25000, 20000)},
        {"bmp", bmp(*solid(2, 2, kRed), 100000, 100000)},
        {"tga", tga(*solid(2, 2, kRed), false, false, 60000, 60000)},
        {"hdr", radiance(1, 1, {0, 0, 0, 0}, "-Y 60000 +X 60000")},
    };
    for (const Case& c : claims) {
        SCOPED_TRACE(c.name);
        for (auto call : {+[](const Bytes& b) { readImageProperties(b); }, +[](const Bytes& b) { decodeImage(b); },
                          +[](const Bytes& b) { decodeThumbnail(b, 160); }}) {
            try {
                call(c.bytes);
                ADD_FAILURE() << "accepted";
            } catch (const ImageCodecError& e) {
                EXPECT_EQ(e.codeValue(), ImageCodecError::Code::tooLarge) << e.failureReason();
            }
        }
    }
}

// A grey 8-bit TIFF of w x h whose pixels carry `samples` samples (the extra ones unspecified), in strips or, when
// tileSide is set, in tiles of that side.
Bytes wideSampleTIFF(int w, int h, int samples, int tileSide = 0) {
    char path[] = "/tmp/lumatex-codec-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    std::vector<std::uint16_t> extra(static_cast<std::size_t>(samples - 1), EXTRASAMPLE_UNSPECIFIED);
    if (samples > 1) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, samples - 1, extra.data());
    if (tileSide) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSide);
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSide) * tileSide * samples, 90);
        for (int ty = 0; ty < h; ty += tileSide)
            for (int tx = 0; tx < w; tx += tileSide)
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * samples, 90);
        for (int y = 0; y < h; ++y)
            TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    Bytes bytes = platform::foundation::readFileBytes(path);
    unlink(path);
    return bytes;
}

// The pixel count is within the limits, but the samples a pixel stores (or tiles far larger than the image) would
// make the read buffers exceed what the largest admitted image takes.
TEST(CodecLimits, tiffReadBuffersStayWithinTheLimits) {
    const DecodeLimits small{64, 4096}; // 64 KiB of read buffers
    const Case files[] = {
        {"1000 samples a pixel", wideSampleTIFF(32, 32, 1000)},
        {"tiles of 512 for a 16 x 16 image", wideSampleTIFF(16, 16, 1, 512)},
    };
    for (const Case& c : files) {
        SCOPED_TRACE(c.name);
        try {
            decodeImage(c.bytes, small);
            ADD_FAILURE() << "accepted";
        } catch (const ImageCodecError& e) {
            EXPECT_EQ(e.codeValue(), ImageCodecError::Code::tooLarge) << e.failureReason();
        }
        BitmapPtr decoded = decodeImage(c.bytes);
        EXPECT_EQ(decoded->componentType(), ComponentType::UInt8);
        EXPECT_EQ(decoded->row(decoded->height() - 1)[0], 90);
    }
    // An ordinary grey image with alpha of the same size still decodes under the small limits.
    EXPECT_EQ(decodeImage(wideSampleTIFF(32, 32, 2), small)->channels(), 2);
}

TEST(CodecLimits, everyDecoderHonoursTheGivenLimits) {
    const DecodeLimits sides{50, 1'000'000}; // 64 x 32 is too wide
    const DecodeLimits pixels{1000, 2000};   // 64 x 32 is too many pixels
    for (const Case& c : validFiles()) {
        if (std::string(c.name) == "hdr") continue; // 4 x 2
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(decodeImage(c.bytes));
        for (const DecodeLimits& limits : {sides, pixels}) {
            try {
                decodeImage(c.bytes, limits);
                ADD_FAILURE() << "accepted";
            } catch (const ImageCodecError& e) {
                EXPECT_EQ(e.codeValue(), ImageCodecError::Code::tooLarge);
            }
        }
    }
}

TEST(CodecThumbnail, embeddedThumbnailIsPreferredAndTurned) {
    // The embedded thumbnail is magenta, unlike the photo, so its use shows.
    const Bytes thumbnail = turboJPEG(*solid(32, 16, {255, 0, 255}));
    const Bytes jpeg = withExif(turboJPEG(*quadrants(640, 320)), exifBlock(6, thumbnail));
    EXPECT_TRUE(readImageProperties(jpeg).hasEmbeddedThumbnail);
    BitmapPtr small = decodeThumbnail(jpeg, 160);
    EXPECT_EQ(small->width(), 16);
    EXPECT_EQ(small->height(), 32);
    EXPECT_TRUE(near(*small, 8, 16, {255, 0, 255}));
    // Bounded by maxPixelSize even when the stored thumbnail is larger.
    EXPECT_EQ(decodeThumbnail(jpeg, 20)->height(), 20);
}

TEST(CodecThumbnail, withoutEmbeddedOneTheImageIsScaledDown) {
    const Bytes jpeg = turboJPEG(*quadrants(640, 320));
    for (int maxSize : {100, 160, 333}) {
        BitmapPtr small = decodeThumbnail(jpeg, maxSize);
        EXPECT_EQ(small->width(), maxSize);
        EXPECT_EQ(small->height(), (maxSize + 1) / 2);
        EXPECT_TRUE(near(*small, 2, 2, kRed));
        EXPECT_TRUE(near(*small, small->width() - 3, small->height() - 3, kWhite));
    }
    EXPECT_EQ(decodeThumbnail(jpeg, 0)->width(), 640);
    EXPECT_EQ(decodeThumbnail(jpeg, 1000)->width(), 640);
    BitmapPtr png = decodeThumbnail(encodePNG(*quadrants(64, 32, 4)), 16);
    EXPECT_EQ(png->width(), 16);
    EXPECT_EQ(png->height(), 8);
    EXPECT_EQ(png->channels(), 4);
}

TEST(CodecFile, readsFilesAndReportsMissingOnes) {
    char path[] = "/tmp/lumatex-codec-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    Bytes png = encodePNG(*quadrants());
    platform::foundation::writeFileAtomically(path, png);
    EXPECT_EQ(decodeImageFile(path)->width(), 64);
    unlink(path);
    try {
        decodeImageFile(path);
        FAIL() << "no error for a missing file";
    } catch (const ImageCodecError& e) {
        EXPECT_EQ(e.codeValue(), ImageCodecError::Code::unreadable);
    }
}
