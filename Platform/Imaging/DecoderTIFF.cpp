// TIFF through libtiff, from memory. Grey and RGB images of 8 or 16 bits or 32-bit float keep their depth; every
// other kind (palette, YCbCr, CMYK, bilevel ...) goes through libtiff's RGBA reader as 8-bit.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <tiffio.h>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/Decoder.h"

namespace platform::imaging::detail {

namespace {

// The state behind libtiff's callbacks: the read position, and the text of the first error.
// libtiff keeps its address, so it must stay in place and outlive the TIFF handle.
struct TIFFInput {
    Bytes bytes;
    toff_t position = 0;
    std::string message;
};

tsize_t readProc(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* in = static_cast<TIFFInput*>(h);
    // A seek may leave the position beyond the end; testing that first keeps the subtraction below
    // from wrapping. At the end a read comes back short or as 0, which libtiff takes as a failed
    // read.
    if (size < 0 || in->position >= in->bytes.size()) return 0;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), in->bytes.size() - in->position);
    std::memcpy(buffer, in->bytes.data() + in->position, n);
    in->position += n;
    return static_cast<tsize_t>(n);
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}
// Positions past the end are accepted here and yield nothing when read. Only a sum that would
// overflow toff_t is refused, with the position left as it was.
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* in = static_cast<TIFFInput*>(h);
    toff_t base = whence == SEEK_CUR ? in->position : (whence == SEEK_END ? in->bytes.size() : 0);
    if (offset > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
    in->position = base + offset;
    return in->position;
}
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t h) {
    return static_cast<TIFFInput*>(h)->bytes.size();
}
// Returning 0 tells libtiff that no mapping is available, so it reads through readProc.
int mapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, tdata_t, toff_t) {}

// Keeps the first message, since later ones often only follow from it. The stored text is never
// empty because of the added colon, so one error is enough to close the slot. Text beyond 255
// characters is cut.
int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* in = static_cast<TIFFInput*>(user);
    if (in->message.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof(text), fmt, ap);
        in->message = std::string(module ? module : "") + ": " + text;
    }
    // A nonzero result stops libtiff from passing the error on to its global handler, which would
    // print it.
    return 1;
}
// Warnings are dropped, and the 1 keeps them from the global handler as well.
int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TIFFCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TIFFHandle = std::unique_ptr<TIFF, TIFFCloser>;

// Returns an owning handle or throws, with libtiff's own message when there is one. The handle
// refers back to input, which therefore has to be declared before it.
TIFFHandle open(TIFFInput& input) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &input);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &input);
    // "m": never memory-map; the bytes are already in memory.
    TIFF* tif = TIFFClientOpenExt("memory", "rm", &input, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc, options);
    // libtiff has taken over the handlers by now, so the options can go before the result is
    // tested; that way the failing path frees them too.
    TIFFOpenOptionsFree(options);
    if (!tif) throwCorrupt("TIFF", input.message.empty() ? "the header cannot be read" : input.message);
    return TIFFHandle(tif);
}

struct TIFFLayout {
    // TIFFGetField is variadic and writes through the pointers it is given, so the compiler cannot
    // catch a wrong width: the size tags need 32-bit fields, the tags below 16-bit ones.
    std::uint32_t width = 0, height = 0;
    std::uint16_t bitsPerSample = 1, samplesPerPixel = 1, sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, orientation = 1;
    std::uint16_t extraSamples = 0;
    bool direct = false; // read sample by sample (grey or RGB, 8/16/float)
    int channels = 0;
    ComponentType type = ComponentType::UInt8;
    bool hasAlpha = false;
};

// Settles how the file will be read: direct keeps the stored depth, anything else takes libtiff's
// RGBA reader. The channels, type and alpha set here describe the finished bitmap, while
// samplesPerPixel and bitsPerSample go on describing the file.
TIFFLayout readLayout(TIFF* tif, TIFFInput& input, const DecodeLimits& limits) {
    TIFFLayout l;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        throwCorrupt("TIFF", input.message.empty() ? "the image has no size" : input.message);
    // Besides the limits this guarantees a height of at least 1, which the later clamps of the
    // strip height need.
    checkSize("TIFF", l.width, l.height, limits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    // decodeRGBA indexes a table of nine entries with this value, so it must stay within 1 to 8.
    if (l.orientation < 1 || l.orientation > 8) l.orientation = 1;
    // Without the tag the kind of image is taken from the sample count.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // The array belongs to libtiff and is not read; only the number of extra samples counts.
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &l.extraSamples, &extraTypes);

    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = l.photometric == PHOTOMETRIC_RGB && l.samplesPerPixel >= 3;
    const bool depthOK = (l.sampleFormat == SAMPLEFORMAT_UINT && (l.bitsPerSample == 8 || l.bitsPerSample == 16)) ||
                         (l.sampleFormat == SAMPLEFORMAT_IEEEFP && l.bitsPerSample == 32);
    l.direct = (grey || rgb) && depthOK && l.samplesPerPixel >= 1;
    if (l.direct) {
        const int base = rgb ? 3 : 1;
        // Alpha needs both a spare sample and an ExtraSamples tag. RGB with 5 samples, 2 of them
        // extra, gives 4 channels; RGB with 4 samples and no such tag gives 3, and the fourth is
        // dropped.
        l.hasAlpha = l.samplesPerPixel > base && l.extraSamples > 0;
        l.channels = base + (l.hasAlpha ? 1 : 0);
        l.type = l.bitsPerSample == 8 ? ComponentType::UInt8
                                      : (l.bitsPerSample == 16 ? ComponentType::UInt16 : ComponentType::Float32);
    } else {
        // Signed integers and floats that failed the depth test end here, because the RGBA reader
        // would have to squeeze them into 8 bits.
        if (l.sampleFormat != SAMPLEFORMAT_UINT && l.sampleFormat != SAMPLEFORMAT_VOID)
            throwUnsupported("TIFF", "samples of this number format");
        // The RGBA reader delivers colour even for palette or bilevel files, so this path has 3 or
        // 4 channels and no grey.
        l.hasAlpha = l.extraSamples > 0;
        l.channels = l.hasAlpha ? 4 : 3;
        l.type = ComponentType::UInt8;
    }
    return l;
}

// Samples beyond colour and alpha are dropped, but they pass through the read buffers first, and tiles may be far
// larger than the image: a small header could ask for terabytes that way. Those buffers may take no more than the
// largest image the limits admit (four 32-bit channels a pixel).
void checkBufferSize(std::uint64_t bytes, const DecodeLimits& limits) {
    // A negative limit counts as 0 instead of wrapping to a huge unsigned number. A limit of 100
    // million pixels allows 1.6 GB.
    const std::uint64_t most = static_cast<std::uint64_t>(std::max<std::int64_t>(limits.maxPixels, 0)) * 16;
    if (bytes <= most) return;
    throw ImageCodecError(ImageCodecError::Code::tooLarge, "The TIFF image is too large to open.",
                          "Reading its samples takes " + std::to_string(bytes) + " bytes; at most " +
                              std::to_string(most) + " are accepted.");
}

// How many bytes one stored byte of a strip or tile decodes to at most, for the file's compression. Codecs with no
// small bound of their own (zstd, LZMA, WebP, LERC, JBIG ...) get one far above what any photo compresses to.
std::uint64_t maxExpansion(TIFF* tif, std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // two bytes repeat one byte up to 128 times
    case COMPRESSION_LZW:
        return 5119; // a code of 9 bits or more stands for at most one table's 5119 bytes
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        return 1032; // two one-bit codes copy 258 bytes
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return 2048; // a bit for each 8 x 8 block of 8 or 12-bit samples
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        // One byte can then stand for eight rows: with 216 bytes a row that is 1728. The minimum
        // of 1 keeps the result usable as a divisor.
        return 8 * std::max<std::uint64_t>(TIFFScanlineSize64(tif), 1); // a bit a row
    default:
        return std::uint64_t{1} << 16;
    }
}

// Every strip or tile must lie within the file and be able to decode to what it claims to hold, so that a tiny
// header claiming a large image (within the pixel limits) is refused before any buffer is allocated for it.
void checkStrilesCanHoldTheImage(TIFF* tif, const TIFFInput& input, const TIFFLayout& l) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t expansion = maxExpansion(tif, compression);
    const std::uint64_t fileSize = input.bytes.size();
    const bool tiled = TIFFIsTiled(tif);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint32_t rowsPerStrip = l.height;
    if (!tiled) TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // An absent tag defaults to the largest 32-bit number, meaning one strip for the whole image.
    // Clamping brings that down to the height, rules out a division by zero and keeps the rounding
    // sum below small.
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, l.height);
    const std::uint32_t stripsPerPlane = (l.height + rowsPerStrip - 1) / rowsPerStrip;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        const std::uint64_t stored = TIFFGetStrileByteCount(tif, i);
        // The offset is tested first, so that fileSize - offset cannot wrap.
        if (offset > fileSize || stored > fileSize - offset)
            throwCorrupt("TIFF", "the pixel data lies beyond the end of the file");
        std::uint64_t decoded = 0;
        if (tiled) {
            // Tiles at the right and bottom edges are stored at full size, so each counts whole.
            decoded = TIFFTileSize64(tif);
        } else {
            // With separate planes the strip numbers run on from one plane to the next. At 100
            // rows in strips of 32 there are 4 a plane, so strip 7 is 7 % 4 = 3, starts at row 96
            // and holds 4 rows.
            const std::uint32_t first = (i % stripsPerPlane) * rowsPerStrip;
            decoded = TIFFVStripSize64(tif, std::min(rowsPerStrip, l.height - first));
        }
        // The division rounds down in the file's favour: 30000 bytes of deflate data need at least
        // 30000 / 1032 = 29 stored bytes.
        if (decoded / expansion > stored)
            throwCorrupt("TIFF", "the file is too short for an image of " + std::to_string(l.width) + " x " +
                                     std::to_string(l.height) + " pixels");
    }
}

// Copies the stored samples (any strip or tile layout, contiguous or planar) into one buffer, samples interleaved,
// rows top first in stored order.
std::vector<std::uint8_t> readSamples(TIFF* tif, TIFFInput& input, const TIFFLayout& l, const DecodeLimits& limits) {
    // Only direct layouts come here, with 8, 16 or 32 bits, so the division is exact.
    const std::size_t sampleBytes = l.bitsPerSample / 8;
    const std::size_t spp = l.samplesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(l.width) * spp * sampleBytes;
    checkBufferSize(static_cast<std::uint64_t>(rowBytes) * l.height, limits);
    std::vector<std::uint8_t> all(rowBytes * l.height);
    // With one sample a pixel both layouts are the same, and the simpler contiguous path serves.
    const bool planar = l.planar == PLANARCONFIG_SEPARATE && spp > 1;
    const std::size_t planes = planar ? spp : 1;
    const std::size_t unitSamples = planar ? 1 : spp; // samples per pixel within one chunk
    // Throws, so the code after each call relies on the condition having held.
    auto fail = [&] { throwCorrupt("TIFF", input.message.empty() ? "the pixel data cannot be read" : input.message); };

    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || !tw || !th)
            fail();
        const tmsize_t tileSize = TIFFTileSize(tif);
        // The copy loop indexes the buffer by tw, th and unitSamples. libtiff's own size must
        // cover that product, or the loop would read past the tile.
        if (tileSize <= 0 ||
            static_cast<std::uint64_t>(tileSize) < static_cast<std::uint64_t>(tw) * th * unitSamples * sampleBytes)
            fail();
        checkBufferSize(static_cast<std::uint64_t>(tileSize), limits);
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
        for (std::size_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t ty = 0; ty < l.height; ty += th)
                for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
                    ttile_t index = TIFFComputeTile(tif, tx, ty, 0, static_cast<tsample_t>(plane));
                    if (TIFFReadEncodedTile(tif, index, tile.data(), tileSize) < 0) fail();
                    // Edge tiles reach beyond the image, and only the part inside is copied: at
                    // width 100 with tiles of 64, the second column gives 36 pixels.
                    const std::uint32_t rows = std::min(th, l.height - ty), cols = std::min(tw, l.width - tx);
                    for (std::uint32_t r = 0; r < rows; ++r)
                        for (std::uint32_t c = 0; c < cols; ++c) {
                            const std::uint8_t* src =
                                tile.data() + ((static_cast<std::size_t>(r) * tw + c) * unitSamples) * sampleBytes;
                            // The plane picks the sample within the pixel: for 16-bit RGB, plane 1
                            // of column 10 lands at (10 * 3 + 1) * 2 = 62 bytes into the row. For
                            // contiguous data plane is 0 and the whole pixel is copied.
                            std::uint8_t* dst =
                                all.data() + (ty + r) * rowBytes + ((tx + c) * spp + plane) * sampleBytes;
                            std::memcpy(dst, src, unitSamples * sampleBytes);
                        }
                }
    } else {
        std::uint32_t rowsPerStrip = l.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, l.height);
        const std::size_t stripRowBytes = static_cast<std::size_t>(l.width) * unitSamples * sampleBytes;
        std::vector<std::uint8_t> strip(stripRowBytes * rowsPerStrip);
        for (std::size_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < l.height; y += rowsPerStrip) {
                tstrip_t index = TIFFComputeStrip(tif, y, static_cast<tsample_t>(plane));
                const std::uint32_t rows = std::min(rowsPerStrip, l.height - y);
                // The last strip may hold fewer rows than the buffer has room for, so only those
                // are asked for; getting fewer bytes is an error.
                const tmsize_t want = static_cast<tmsize_t>(stripRowBytes * rows);
                if (TIFFReadEncodedStrip(tif, index, strip.data(), want) < want) fail();
                for (std::uint32_t r = 0; r < rows; ++r) {
                    std::uint8_t* dst = all.data() + (y + r) * rowBytes;
                    const std::uint8_t* src = strip.data() + r * stripRowBytes;
                    // Contiguous strip rows have the same length as rows of the result and go over
                    // in one copy. Planar rows hold one sample a pixel and are spread out below.
                    if (!planar) {
                        std::memcpy(dst, src, stripRowBytes);
                        continue;
                    }
                    for (std::uint32_t x = 0; x < l.width; ++x)
                        std::memcpy(dst + (x * spp + plane) * sampleBytes, src + x * sampleBytes, sampleBytes);
                }
            }
    }
    return all;
}

// Packs the wanted samples of each pixel and leaves the other extras behind: RGB with 6 samples of
// 16 bits and alpha steps 12 bytes in the source and 8 in the bitmap. The destination is indexed
// as one run of pixels, so the bitmap's rows must follow each other without padding.
BitmapPtr decodeDirect(TIFF* tif, TIFFInput& input, const TIFFLayout& l, const DecodeLimits& limits) {
    std::vector<std::uint8_t> samples = readSamples(tif, input, l, limits);
    const int channels = l.channels;
    // Enough to tell the two apart: direct grey has 1 or 2 channels, direct RGB 3 or 4.
    const bool rgb = channels >= 3;
    BitmapBuffer bitmap(static_cast<int>(l.width), static_cast<int>(l.height), channels, l.type,
                        rgb ? ColorModel::sRGB : ColorModel::grey);
    const std::size_t sampleBytes = l.bitsPerSample / 8;
    const std::size_t spp = l.samplesPerPixel;
    const int colourChannels = rgb ? 3 : 1;
    // In such files 0 is white. This implies grey, so only the first sample is flipped and alpha
    // keeps its value.
    const bool invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    const std::size_t pixels = static_cast<std::size_t>(l.width) * l.height;
    const std::uint8_t* src = samples.data();
    std::uint8_t* dst = bitmap.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = src + i * spp * sampleBytes;
        std::uint8_t* q = dst + i * static_cast<std::size_t>(channels) * sampleBytes;
        std::memcpy(q, p, static_cast<std::size_t>(colourChannels) * sampleBytes);
        if (l.hasAlpha) // the first extra sample is the alpha
            std::memcpy(q + colourChannels * sampleBytes, p + colourChannels * sampleBytes, sampleBytes);
        if (!invert) continue;
        if (l.type == ComponentType::UInt8) {
            q[0] = static_cast<std::uint8_t>(255 - q[0]);
        } else if (l.type == ComponentType::UInt16) {
            // The bytes pass through a variable because the pointer is only a byte pointer.
            // libtiff has already put the samples in the machine's byte order, so plain arithmetic
            // works.
            std::uint16_t v;
            std::memcpy(&v, q, 2);
            v = static_cast<std::uint16_t>(65535 - v);
            std::memcpy(q, &v, 2);
        } else {
            float v;
            std::memcpy(&v, q, 4);
            // Takes white as 1.0: a stored 0.25 becomes 0.75, and values outside 0 to 1 are not
            // clipped.
            v = 1.0f - v;
            std::memcpy(q, &v, 4);
        }
    }
    return bitmap.finish();
}

BitmapPtr decodeRGBA(TIFF* tif, TIFFInput& input, const TIFFLayout& l) {
    // libtiff writes its reason here and expects room for 1024 characters.
    char message[1024] = {};
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message))
        throwUnsupported("TIFF", message);
    // Ask for the file's own orientation group so that libtiff flips nothing: the caller turns the image upright.
    static const std::uint16_t group[9] = {ORIENTATION_TOPLEFT,  ORIENTATION_TOPLEFT,  ORIENTATION_TOPRIGHT,
                                           ORIENTATION_BOTRIGHT, ORIENTATION_BOTLEFT,  ORIENTATION_TOPLEFT,
                                           ORIENTATION_TOPRIGHT, ORIENTATION_BOTRIGHT, ORIENTATION_BOTLEFT};
    // Has to stand between Begin, which sets a bottom-left default, and Get, which uses it.
    // Orientations 5 to 8 also swap rows and columns; they share the entries of 1 to 4, and the
    // swap is left to the caller.
    image.req_orientation = group[l.orientation];
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(l.width) * l.height);
    const int ok = TIFFRGBAImageGet(&image, raster.data(), l.width, l.height);
    // Runs before ok is tested, so that a failed read releases libtiff's tables too.
    TIFFRGBAImageEnd(&image);
    if (!ok) throwCorrupt("TIFF", input.message.empty() ? "the pixel data cannot be read" : input.message);

    BitmapBuffer bitmap(static_cast<int>(l.width), static_cast<int>(l.height), l.channels, ComponentType::UInt8,
                        ColorModel::sRGB);
    std::uint8_t* dst = bitmap.data();
    // Each value packs four 8-bit samples, and the macros take them out by shifting, so the order
    // in memory does not matter. Alpha is skipped when the bitmap has 3 channels.
    for (std::uint32_t v : raster) {
        *dst++ = static_cast<std::uint8_t>(TIFFGetR(v));
        *dst++ = static_cast<std::uint8_t>(TIFFGetG(v));
        *dst++ = static_cast<std::uint8_t>(TIFFGetB(v));
        if (l.channels == 4) *dst++ = static_cast<std::uint8_t>(TIFFGetA(v));
    }
    return bitmap.finish();
}

} // namespace

// Looks at the directory alone: the strips and tiles are not checked, so a file can give
// properties here and still be refused by tiffDecode.
ImageProperties tiffProperties(Bytes bytes, const DecodeLimits& limits) {
    // Declared before the handle so that it is destroyed after it, as closing the TIFF may still
    // use the callbacks.
    TIFFInput input{bytes, 0, {}};
    TIFFHandle tif = open(input);
    TIFFLayout l = readLayout(tif.get(), input, limits);
    ImageProperties properties;
    properties.format = ImageFormat::tiff;
    properties.storedWidth = static_cast<int>(l.width);
    properties.storedHeight = static_cast<int>(l.height);
    properties.orientation = l.orientation;
    properties.channels = l.channels;
    properties.componentType = l.type;
    properties.colorModel = l.channels >= 3 ? ColorModel::sRGB : ColorModel::grey;
    properties.hasAlpha = l.hasAlpha;
    return properties;
}

BitmapPtr tiffDecode(Bytes bytes, const DecodeLimits& limits) {
    TIFFInput input{bytes, 0, {}};
    TIFFHandle tif = open(input);
    TIFFLayout l = readLayout(tif.get(), input, limits);
    // Must come before either decoder, since both allocate for the full image at once.
    checkStrilesCanHoldTheImage(tif.get(), input, l);
    return l.direct ? decodeDirect(tif.get(), input, l, limits) : decodeRGBA(tif.get(), input, l);
}

} // namespace platform::imaging::detail
