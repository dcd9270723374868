// JPEG writing through TurboJPEG into a byte sink.
#include <algorithm>
#include <cmath>
#include <memory>

#include <turbojpeg.h>

#include "Platform/Foundation/MemorySink.h"
#include "Platform/Imaging/EncoderSupport.h"

namespace platform::imaging {

void encodeJPEG(const Bitmap& source, foundation::ByteSink& sink, double quality) {
    if (source.width() == 0 || source.height() == 0) detail::throwEncoding("JPEG", "the image has no pixels");
    // Callers pass user settings through: keep the factor within 0...1 whatever they hold.
    if (std::isnan(quality)) quality = 1.0;
    quality = std::clamp(quality, 0.0, 1.0);
    const int tjQuality = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);

    BitmapPtr eight;
    const bool direct = source.componentType() == ComponentType::UInt8 &&
                        (source.channels() == 1 || source.channels() == 3 || source.channels() == 4);
    if (!direct) eight = detail::opaqueEightBit(source);
    const Bitmap& bitmap = direct ? source : *eight;
    const int pixelFormat = bitmap.channels() == 1 ? TJPF_GRAY : (bitmap.channels() == 4 ? TJPF_RGBX : TJPF_RGB);
    const int subsampling = bitmap.channels() == 1 ? TJSAMP_GRAY : (quality >= 0.9 ? TJSAMP_444 : TJSAMP_420);

    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    if (!handle) throw std::bad_alloc();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int result =
        tjCompress2(handle.get(), bitmap.data(), bitmap.width(), static_cast<int>(bitmap.bytesPerRow()),
                    bitmap.height(), pixelFormat, &buffer, &size, subsampling, tjQuality, TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, tjFree);
    if (result != 0) detail::throwEncoding("JPEG", tjGetErrorStr2(handle.get()));
    sink.write(buffer, size);
}

std::vector<std::uint8_t> encodeJPEG(const Bitmap& bitmap, double quality) {
    foundation::MemorySink sink;
    encodeJPEG(bitmap, sink, quality);
    return sink.take();
}

} // namespace platform::imaging
