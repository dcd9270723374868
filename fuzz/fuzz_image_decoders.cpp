// Images come from users and other programs: any bytes must decode, or fail with an ImageCodecError, within the
// limits. The first byte picks the entry point so that one corpus reaches every decoder and every path.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Imaging/DepthData.h"
#include "Platform/Imaging/ExifMetadata.h"
#include "Platform/Imaging/ImageCodec.h"

using namespace platform::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    // Small limits keep each run fast; the size checks are the same code at any limit.
    const DecodeLimits limits{4096, 4'000'000};
    try {
        switch (data[0] % 5) {
        case 0:
            (void)decodeImage(bytes, limits);
            break;
        case 1:
            (void)readImageProperties(bytes, limits);
            break;
        case 2:
            (void)decodeThumbnail(bytes, 64, limits);
            break;
        case 3:
            (void)readDisparityImage(bytes, limits);
            break;
        default:
            (void)parseExifMetadata(bytes);
            (void)findJPEGExifBlock(bytes);
            (void)findWebPExifBlock(bytes);
            break;
        }
    } catch (const ImageCodecError&) {
    }
    return 0;
}
