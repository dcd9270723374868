// PNG through libpng. libpng reports errors by longjmp, so every C++ object the read touches lives in the caller's
// frame and the frame that calls setjmp holds none of its own.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "Platform/Imaging/Decoder.h"
#include "Platform/Imaging/ExifMetadata.h"

namespace platform::imaging::detail {

namespace {

struct PNGInput {
    Bytes bytes;
    std::size_t position = 0;
    char message[256] = {};
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<PNGInput*>(png_get_io_ptr(png));
    if (count > input->bytes.size() - input->position) png_error(png, "the file ends too early");
    std::memcpy(out, input->bytes.data() + input->position, count);
    input->position += count;
}

void onError(png_structp png, png_const_charp message) {
    auto* input = static_cast<PNGInput*>(png_get_error_ptr(png));
    std::strncpy(input->message, message ? message : "", sizeof(input->message) - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct PNGRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PNGRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct PNGLayout {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, channels = 0;
    bool hasAlpha = false;
    int orientation = 1;
};

// Stage 1 reads the header (and applies the transforms that give 8 or 16-bit grey, grey + alpha, RGB or RGBA);
// stage 2 reads the rows into the given pointers. Returns false with input.message set on a libpng error.
bool readHeader(PNGRead& read, PNGInput& input, PNGLayout& layout) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    // The size is checked against our own limits after the header, with a clear error; libpng's would only say
    // "Invalid IHDR data".
    png_set_user_limits(read.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_read_fn(read.png, &input, readBytes);
    png_read_info(read.png, read.info);
    layout.width = png_get_image_width(read.png, read.info);
    layout.height = png_get_image_height(read.png, read.info);
    layout.bitDepth = png_get_bit_depth(read.png, read.info);
    layout.colorType = png_get_color_type(read.png, read.info);
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(read.png, read.info, &exifSize, &exif) && exif && exifSize > 0)
        layout.orientation = parseExifMetadata({exif, exifSize}).orientation;
    const bool trns = png_get_valid(read.png, read.info, PNG_INFO_tRNS) != 0;
    layout.hasAlpha = (layout.colorType & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    const bool colour = (layout.colorType & PNG_COLOR_MASK_COLOR) != 0;
    layout.channels = (colour ? 3 : 1) + (layout.hasAlpha ? 1 : 0);
    return true;
}

bool readPixels(PNGRead& read, PNGInput& input, png_bytep* rows, std::size_t rowBytes) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_set_expand(read.png); // palette to RGB, low-depth grey to 8 bits, tRNS to alpha
    if (png_get_bit_depth(read.png, read.info) == 16) png_set_swap(read.png);
    png_set_interlace_handling(read.png);
    png_read_update_info(read.png, read.info);
    if (png_get_rowbytes(read.png, read.info) != rowBytes) {
        std::strncpy(input.message, "unexpected row layout", sizeof(input.message) - 1);
        return false;
    }
    png_read_image(read.png, rows);
    return true;
}

void begin(PNGRead& read, PNGInput& input) {
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, onError, onWarning);
    if (read.png) read.info = png_create_info_struct(read.png);
    if (!read.png || !read.info) throw std::bad_alloc();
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

void readHeaderOrThrow(PNGRead& read, PNGInput& input, PNGLayout& layout, const DecodeLimits& limits) {
    begin(read, input);
    if (!readHeader(read, input, layout)) throwCorrupt("PNG", input.message);
    checkSize("PNG", layout.width, layout.height, limits);
}

} // namespace

ImageProperties pngProperties(Bytes bytes, const DecodeLimits& limits) {
    PNGInput input{bytes};
    PNGRead read;
    PNGLayout layout;
    readHeaderOrThrow(read, input, layout, limits);
    return toProperties(layout);
}

BitmapPtr pngDecode(Bytes bytes, const DecodeLimits& limits) {
    PNGInput input{bytes};
    PNGRead read;
    PNGLayout layout;
    readHeaderOrThrow(read, input, layout, limits);
    ImageProperties properties = toProperties(layout);
    auto bitmap = Bitmap::allocate(properties.storedWidth, properties.storedHeight, properties.channels,
                                   properties.componentType, properties.colorModel);
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = bitmap->mutableRow(static_cast<int>(y));
    if (!readPixels(read, input, rows.data(), bitmap->bytesPerRow())) throwCorrupt("PNG", input.message);
    return bitmap;
}

} // namespace platform::imaging::detail
