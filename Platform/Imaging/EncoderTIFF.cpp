// TIFF writing through libtiff into a byte sink: LZW with a horizontal predictor, alpha as unassociated extra sample.
// libtiff seeks back to fill in offsets but never reads what it wrote when it writes one directory, as here.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include <tiffio.h>

#include "Platform/Foundation/MemorySink.h"
#include "Platform/Imaging/EncoderSupport.h"

namespace platform::imaging {

namespace {

struct TIFFOutput {
    foundation::ByteSink* sink = nullptr;
    std::string message;
    // The first failure of the sink, thrown to the caller as it was once libtiff has given up.
    std::exception_ptr failure;

    template <class Step> bool attempt(Step step) {
        if (failure) return false;
        try {
            step();
            return true;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }
};

tsize_t readProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}
tsize_t writeProc(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* out = static_cast<TIFFOutput*>(h);
    if (size < 0) return 0;
    return out->attempt([&] { out->sink->write(buffer, static_cast<std::size_t>(size)); }) ? size : 0;
}
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* out = static_cast<TIFFOutput*>(h);
    toff_t base = whence == SEEK_CUR ? out->sink->position() : (whence == SEEK_END ? out->sink->size() : 0);
    if (offset > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
    return out->attempt([&] { out->sink->seek(base + offset); }) ? base + offset : static_cast<toff_t>(-1);
}
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t h) {
    return static_cast<TIFFOutput*>(h)->sink->size();
}
int mapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, tdata_t, toff_t) {}
int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* out = static_cast<TIFFOutput*>(user);
    if (out->message.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof(text), fmt, ap);
        out->message = std::string(module ? module : "") + ": " + text;
    }
    return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

} // namespace

void encodeTIFF(const Bitmap& bitmap, foundation::ByteSink& sink) {
    if (bitmap.width() == 0 || bitmap.height() == 0) detail::throwEncoding("TIFF", "the image has no pixels");
    TIFFOutput out{&sink, {}, {}};
    auto fail = [&out] {
        if (out.failure) std::rethrow_exception(out.failure);
        detail::throwEncoding("TIFF", out.message);
    };
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &out);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &out);
    TIFF* raw = TIFFClientOpenExt("memory", "wm", &out, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!raw) fail();
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(raw, TIFFClose);

    const int channels = bitmap.channels();
    const bool isFloat = bitmap.componentType() == ComponentType::Float32;
    const std::uint16_t bits = static_cast<std::uint16_t>(bitmap.componentSize() * 8);
    TIFFSetField(raw, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(bitmap.width()));
    TIFFSetField(raw, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(bitmap.height()));
    TIFFSetField(raw, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(channels));
    TIFFSetField(raw, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(raw, TIFFTAG_SAMPLEFORMAT, isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(raw, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(raw, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(raw, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(raw, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(raw, TIFFTAG_PREDICTOR, isFloat ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    if (bitmap.hasAlpha()) {
        std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(raw, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), extra);
    }
    TIFFSetField(raw, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(raw, 0));

    std::vector<std::uint8_t> row(bitmap.bytesPerRow());
    for (int y = 0; y < bitmap.height(); ++y) {
        // libtiff may encode in place (the predictor does), so it gets a copy of the row.
        std::memcpy(row.data(), bitmap.row(y), row.size());
        if (TIFFWriteScanline(raw, row.data(), static_cast<std::uint32_t>(y), 0) < 0) fail();
    }
    if (!TIFFWriteDirectory(raw)) fail();
    tif.reset();
    if (out.failure) std::rethrow_exception(out.failure);
}

std::vector<std::uint8_t> encodeTIFF(const Bitmap& bitmap) {
    foundation::MemorySink sink;
    encodeTIFF(bitmap, sink);
    return sink.take();
}

} // namespace platform::imaging
