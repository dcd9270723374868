// PNG writing through libpng into a byte sink. As in the reader, libpng's longjmp lands in a frame that owns no C++
// objects.
#include <csetjmp>
#include <exception>

#include <png.h>
#include <zlib.h>

#include "Platform/Foundation/MemorySink.h"
#include "Platform/Imaging/EncoderSupport.h"
#include "Platform/Imaging/PNGSession.h"

namespace platform::imaging {

namespace {

using detail::PNGSession;

struct PNGOutput {
    foundation::ByteSink* sink = nullptr;
    PNGSession* session = nullptr;

    // False (with the failure kept by the session) when the sink refuses the bytes.
    bool put(png_bytep data, png_size_t length) {
        try {
            sink->write(data, length);
            return true;
        } catch (...) {
            session->keep(std::current_exception());
            return false;
        }
    }
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    if (!static_cast<PNGOutput*>(png_get_io_ptr(png))->put(data, length)) png_error(png, "the bytes could not be written");
}
void flush(png_structp) {}

bool write(const PNGSession& session, PNGOutput& out, const Bitmap& bitmap, png_bytep* rows,
           PNGCompression compression) {
    png_structp png = session.png();
    png_infop info = session.info();
    if (setjmp(png_jmpbuf(png))) return false;
    static const int colourTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_write_fn(png, &out, writeBytes, flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width()), static_cast<png_uint_32>(bitmap.height()),
                 bitmap.componentType() == ComponentType::UInt16 ? 16 : 8, colourTypes[bitmap.channels()],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    switch (compression) {
    case PNGCompression::fast:
        // Previews and temporary files: speed matters more than size.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_SUB);
        break;
    case PNGCompression::standard:
        png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
        break;
    case PNGCompression::smooth:
        // After the up filter, smooth rows are long runs of small differences, which run-length matching finds
        // without the search of the default strategy (or the trial of every filter on every row).
        png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
        png_set_compression_strategy(png, Z_RLE);
        png_set_filter(png, 0, PNG_FILTER_UP);
        break;
    }
    png_write_info(png, info);
    if (bitmap.componentType() == ComponentType::UInt16) png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void encodePNG(const Bitmap& source, foundation::ByteSink& sink, PNGCompression compression) {
    if (source.width() == 0 || source.height() == 0) detail::throwEncoding("PNG", "the image has no pixels");
    // Float pixels are written as 16-bit; the aliasing pointer does not own the caller's bitmap.
    BitmapPtr bitmap = detail::integerComponents(BitmapPtr(BitmapPtr{}, &source));
    PNGSession session(PNGSession::Direction::write);
    PNGOutput out{&sink, &session};
    std::vector<png_bytep> rows(static_cast<std::size_t>(bitmap->height()));
    for (int y = 0; y < bitmap->height(); ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(bitmap->row(y));
    if (!write(session, out, *bitmap, rows.data(), compression)) {
        session.rethrowKeptFailure();
        detail::throwEncoding("PNG", session.message());
    }
}

std::vector<std::uint8_t> encodePNG(const Bitmap& bitmap, PNGCompression compression) {
    foundation::MemorySink sink;
    encodePNG(bitmap, sink, compression);
    return sink.take();
}

} // namespace platform::imaging
