// PNG through libpng. libpng reports errors by longjmp, so every C++ object the read touches lives in the caller's
// frame and the frame that calls setjmp holds none of its own.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/Decoder.h"
#include "Platform/Imaging/ExifMetadata.h"
#include "Platform/Imaging/PNGSession.h"

namespace platform::imaging::detail {

namespace {

struct PNGInput {
    Bytes bytes;
    std::size_t position = 0;
    // Set while the rows are read: once the last row (of the last pass) is complete, libpng would go on inflating
    // whatever image data follows to check that the stream ends, a thousand bytes for each byte of a hostile file.
    // No more is read then: the read stops with rowsComplete set, and the rows stand.
    bool readingRows = false;
    bool interlaced = false;
    png_uint_32 height = 0;
    bool rowsComplete = false;
};

bool allRowsRead(png_structp png, const PNGInput& input) {
    // libpng counts the rows of the pass it reads; past the last row of an interlaced image it is past pass 6.
    return input.interlaced ? png_get_current_pass_number(png) > 6 : png_get_current_row_number(png) >= input.height;
}

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<PNGInput*>(png_get_io_ptr(png));
    if (input->readingRows && allRowsRead(png, *input)) {
        input->rowsComplete = true;
        png_error(png, "the rows are complete");
    }
    if (count > input->bytes.size() - input->position) png_error(png, "the file ends too early");
    std::memcpy(out, input->bytes.data() + input->position, count);
    input->position += count;
}

// What libpng may allocate for one chunk, and how many ancillary chunks it keeps. libpng only warns about a longer
// ancillary chunk and reads it all the same, so lengths are checked against the file by checkChunks as well.
constexpr png_alloc_size_t kMaxChunkBytes = 8'000'000;
constexpr png_uint_32 kMaxCachedChunks = 1000;

// Ancillary chunks of any length that the decoder does not use (text, colour profiles, palettes of suggestions,
// calibration): libpng skips them unread instead of allocating and inflating them.
constexpr char kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0pCAL\0sCAL";

void limitChunks(png_structp png) {
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, reinterpret_cast<png_const_bytep>(kSkippedChunks),
                                static_cast<int>(sizeof(kSkippedChunks) / 5));
}

std::uint32_t be32(Bytes b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Walks the chunks up to the end chunk and checks each length against the bytes the file holds, so that no
// chunk's claim is ever allocated for; returns the bytes of image data. A file that ends between chunks, or
// within the 12 bytes of the end chunk, is left to libpng, which stops reading after the image data.
std::uint64_t checkChunks(Bytes bytes) {
    constexpr std::size_t kSignature = 8, kFrame = 12; // length, type and CRC around the data
    std::uint64_t imageData = 0;
    std::size_t at = kSignature;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t length = be32(bytes, at);
        const bool end = std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0;
        if (end) break;
        if (length > PNG_UINT_31_MAX || length > bytes.size() - at - kFrame)
            throwCorrupt("PNG", "a chunk claims more bytes than the file holds");
        if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) imageData += length;
        at += kFrame + length;
    }
    return imageData;
}

// Deflate turns one compressed byte into at most 1032 bytes (two one-bit codes for a copy of 258), so image data
// too short to inflate to the stored rows means a cut or lying file; refusing it keeps the pixels unallocated.
void checkImageDataCanHoldTheImage(std::uint64_t imageData, std::uint64_t rowBytes, std::uint32_t height) {
    constexpr std::uint64_t kMaxDeflateRatio = 1032;
    if (rowBytes * height > kMaxDeflateRatio * (imageData + 1))
        throwCorrupt("PNG", "the image data is too short for the image");
}

struct PNGLayout {
    png_uint_32 width = 0, height = 0;
    std::uint64_t storedRowBytes = 0; // as stored, before the transforms
    std::uint64_t imageDataBytes = 0; // of all image data chunks
    int bitDepth = 0, colorType = 0, channels = 0;
    bool hasAlpha = false;
    int orientation = 1;
};

// Stage 1 reads the header (and applies the transforms that give 8 or 16-bit grey, grey + alpha, RGB or RGBA);
// stage 2 reads the rows into the given pointers. Returns false with the session's message set on a libpng error.
bool readHeader(const PNGSession& session, PNGInput& input, PNGLayout& layout) {
    png_structp png = session.png();
    png_infop info = session.info();
    if (setjmp(png_jmpbuf(png))) return false;
    // The size is checked against our own limits after the header, with a clear error; libpng's would only say
    // "Invalid IHDR data".
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    limitChunks(png);
    png_set_read_fn(png, &input, readBytes);
    png_read_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    layout.bitDepth = png_get_bit_depth(png, info);
    layout.colorType = png_get_color_type(png, info);
    layout.storedRowBytes = png_get_rowbytes(png, info);
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif && exifSize > 0)
        layout.orientation = parseExifMetadata({exif, exifSize}).orientation;
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    layout.hasAlpha = (layout.colorType & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    const bool colour = (layout.colorType & PNG_COLOR_MASK_COLOR) != 0;
    layout.channels = (colour ? 3 : 1) + (layout.hasAlpha ? 1 : 0);
    return true;
}

bool readPixels(PNGSession& session, PNGInput& input, png_bytep* rows, std::size_t rowBytes) {
    png_structp png = session.png();
    png_infop info = session.info();
    if (setjmp(png_jmpbuf(png))) return input.rowsComplete;
    png_set_expand(png); // palette to RGB, low-depth grey to 8 bits, tRNS to alpha
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes) {
        session.setMessage("unexpected row layout");
        return false;
    }
    input.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    input.height = png_get_image_height(png, info);
    input.readingRows = true;
    png_read_image(png, rows);
    return true;
}

ImageProperties toProperties(const PNGLayout& layout) {
    ImageProperties properties;
    properties.format = ImageFormat::png;
    properties.storedWidth = static_cast<int>(layout.width);
    properties.storedHeight = static_cast<int>(layout.height);
    properties.orientation = layout.orientation;
    properties.channels = layout.channels;
    properties.componentType = layout.bitDepth == 16 ? ComponentType::UInt16 : ComponentType::UInt8;
    properties.colorModel = layout.channels <= 2 ? ColorModel::grey : ColorModel::sRGB;
    properties.hasAlpha = layout.hasAlpha;
    return properties;
}

void readHeaderOrThrow(const PNGSession& session, PNGInput& input, PNGLayout& layout, const DecodeLimits& limits) {
    const std::uint64_t imageData = checkChunks(input.bytes);
    if (!readHeader(session, input, layout)) throwCorrupt("PNG", session.message());
    layout.imageDataBytes = imageData;
    checkSize("PNG", layout.width, layout.height, limits);
}

} // namespace

ImageProperties pngProperties(Bytes bytes, const DecodeLimits& limits) {
    PNGInput input{bytes};
    PNGSession session;
    PNGLayout layout;
    readHeaderOrThrow(session, input, layout, limits);
    return toProperties(layout);
}

BitmapPtr pngDecode(Bytes bytes, const DecodeLimits& limits) {
    PNGInput input{bytes};
    PNGSession session;
    PNGLayout layout;
    readHeaderOrThrow(session, input, layout, limits);
    checkImageDataCanHoldTheImage(layout.imageDataBytes, layout.storedRowBytes, layout.height);
    ImageProperties properties = toProperties(layout);
    // libpng writes every row (each pass of an interlaced image its own pixels) or stops with an error.
    BitmapBuffer pixels(properties.storedWidth, properties.storedHeight, properties.channels, properties.componentType,
                        properties.colorModel);
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 y = 0; y < layout.height; ++y)
        rows[y] = pixels.row(static_cast<int>(y));
    if (!readPixels(session, input, rows.data(), pixels.bytesPerRow())) throwCorrupt("PNG", session.message());
    return pixels.finish();
}

} // namespace platform::imaging::detail
