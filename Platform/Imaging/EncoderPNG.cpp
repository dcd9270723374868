// PNG writing through libpng. As in the reader, libpng's longjmp lands in a frame that owns no C++ objects.
#include <csetjmp>
#include <cstring>

#include <png.h>
#include <zlib.h>

#include "Platform/Imaging/EncoderSupport.h"

namespace platform::imaging {

namespace {

struct PNGOutput {
    std::vector<std::uint8_t>* bytes = nullptr;
    char message[256] = {};
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PNGOutput*>(png_get_io_ptr(png));
    out->bytes->insert(out->bytes->end(), data, data + length);
}
void flush(png_structp) {}
void onError(png_structp png, png_const_charp message) {
    auto* out = static_cast<PNGOutput*>(png_get_error_ptr(png));
    std::strncpy(out->message, message ? message : "", sizeof(out->message) - 1);
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

struct PNGWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PNGWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool write(PNGWrite& w, PNGOutput& out, const Bitmap& bitmap, png_bytep* rows, PNGCompression compression) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    static const int colourTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_write_fn(w.png, &out, writeBytes, flush);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(bitmap.width()), static_cast<png_uint_32>(bitmap.height()),
                 bitmap.componentType() == ComponentType::UInt16 ? 16 : 8, colourTypes[bitmap.channels()],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (compression == PNGCompression::fast) {
        // Previews and temporary files: speed matters more than size.
        png_set_compression_level(w.png, 1);
        png_set_filter(w.png, 0, PNG_FILTER_SUB);
    } else {
        png_set_compression_level(w.png, Z_DEFAULT_COMPRESSION);
    }
    png_write_info(w.png, w.info);
    if (bitmap.componentType() == ComponentType::UInt16) png_set_swap(w.png);
    png_write_image(w.png, rows);
    png_write_end(w.png, nullptr);
    return true;
}

} // namespace

std::vector<std::uint8_t> encodePNG(const Bitmap& source, PNGCompression compression) {
    if (source.width() == 0 || source.height() == 0) detail::throwEncoding("PNG", "the image has no pixels");
    // Float pixels are written as 16-bit; the aliasing pointer does not own the caller's bitmap.
    BitmapPtr bitmap = detail::integerComponents(BitmapPtr(BitmapPtr{}, &source));
    std::vector<std::uint8_t> bytes;
    PNGOutput out{&bytes};
    PNGWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, onError, onWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) throw std::bad_alloc();
    std::vector<png_bytep> rows(static_cast<std::size_t>(bitmap->height()));
    for (int y = 0; y < bitmap->height(); ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(bitmap->row(y));
    if (!write(w, out, *bitmap, rows.data(), compression)) detail::throwEncoding("PNG", out.message);
    return bytes;
}

} // namespace platform::imaging
