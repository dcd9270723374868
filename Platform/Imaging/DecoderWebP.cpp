// WebP through libwebp. An animation gives its first frame as it first shows: placed at its offset on the canvas,
// which is transparent elsewhere (blending the first frame over nothing leaves it as it is).
#include <algorithm>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/Decoder.h"
#include "Platform/Imaging/ExifMetadata.h"

namespace platform::imaging::detail {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// The first frame's bitstream (a part of the file's bytes) and where it lies on the canvas.
struct FirstFrame {
    Bytes bitstream;
    int canvasWidth = 0, canvasHeight = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool alpha = false;

    bool coversCanvas() const { return x == 0 && y == 0 && width == canvasWidth && height == canvasHeight; }
};

FirstFrame firstFrame(Bytes bytes, const DecodeLimits& limits) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK)
        throwCorrupt("WebP", "the header cannot be read");
    checkSize("WebP", f.width, f.height, limits);
    FirstFrame frame{bytes, f.width, f.height, 0, 0, f.width, f.height, f.has_alpha != 0};
    if (!f.has_animation) return frame;

    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    WebPIterator iterator;
    if (!demux || !WebPDemuxGetFrame(demux.get(), 1, &iterator))
        throwCorrupt("WebP", "the animation has no frame that can be read");
    frame.bitstream = Bytes(iterator.fragment.bytes, iterator.fragment.size);
    frame.x = iterator.x_offset;
    frame.y = iterator.y_offset;
    frame.width = iterator.width;
    frame.height = iterator.height;
    const bool frameAlpha = iterator.has_alpha != 0;
    WebPDemuxReleaseIterator(&iterator);
    int storedWidth = 0, storedHeight = 0;
    if (!WebPGetInfo(frame.bitstream.data(), frame.bitstream.size(), &storedWidth, &storedHeight) ||
        storedWidth != frame.width || storedHeight != frame.height || frame.x < 0 || frame.y < 0 ||
        frame.width > frame.canvasWidth - frame.x || frame.height > frame.canvasHeight - frame.y)
        throwCorrupt("WebP", "the first frame does not lie on the canvas");
    frame.alpha = frameAlpha || !frame.coversCanvas();
    return frame;
}

// libwebp decodes into a buffer of the whole image, which must exist before a byte of the pixel data is read, and a
// lossless bitstream can pack a plain image of any size into a few bytes, so the file's size bounds nothing. Where
// the image is large for its bitstream, the bitstream is first decoded at a small scale, which takes only row
// buffers: a cut or lying file is refused before the whole image is reserved for it.
void checkBitstreamDecodes(const FirstFrame& frame) {
    constexpr std::uint64_t kPlainRatio = 256; // far beyond what photos compress to
    constexpr int kCheckSide = 64;
    const std::uint64_t imageBytes =
        4 * static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
    if (imageBytes <= kPlainRatio * frame.bitstream.size()) return;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw std::bad_alloc();
    const int longSide = std::max(frame.width, frame.height);
    config.options.use_scaling = 1;
    config.options.scaled_width = std::max(1, frame.width * kCheckSide / longSide);
    config.options.scaled_height = std::max(1, frame.height * kCheckSide / longSide);
    config.output.colorspace = MODE_RGBA;
    const VP8StatusCode status = WebPDecode(frame.bitstream.data(), frame.bitstream.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) throwCorrupt("WebP", "the pixel data cannot be decoded");
}

std::shared_ptr<Bitmap> decodeFrame(const FirstFrame& frame, int channels) {
    BitmapBuffer bitmap(frame.width, frame.height, channels, ComponentType::UInt8, ColorModel::sRGB);
    const Bytes b = frame.bitstream;
    const int stride = static_cast<int>(bitmap.bytesPerRow());
    std::uint8_t* ok = channels == 4 ? WebPDecodeRGBAInto(b.data(), b.size(), bitmap.data(), bitmap.byteCount(), stride)
                                     : WebPDecodeRGBInto(b.data(), b.size(), bitmap.data(), bitmap.byteCount(), stride);
    if (!ok) throwCorrupt("WebP", "the pixel data cannot be decoded");
    return bitmap.finish();
}

} // namespace

ImageProperties webpProperties(Bytes bytes, const DecodeLimits& limits) {
    const FirstFrame frame = firstFrame(bytes, limits);
    ImageProperties properties;
    properties.format = ImageFormat::webp;
    properties.storedWidth = frame.canvasWidth;
    properties.storedHeight = frame.canvasHeight;
    properties.hasAlpha = frame.alpha;
    properties.channels = properties.hasAlpha ? 4 : 3;
    properties.orientation = parseExifMetadata(findWebPExifBlock(bytes)).orientation;
    return properties;
}

BitmapPtr webpDecode(Bytes bytes, const DecodeLimits& limits) {
    const FirstFrame frame = firstFrame(bytes, limits);
    checkBitstreamDecodes(frame);
    const int channels = frame.alpha ? 4 : 3;
    if (frame.coversCanvas()) return decodeFrame(frame, channels);

    BitmapPtr pixels = decodeFrame(frame, 4);
    auto canvas = Bitmap::allocate(frame.canvasWidth, frame.canvasHeight, 4, ComponentType::UInt8, ColorModel::sRGB);
    for (int row = 0; row < frame.height; ++row)
        std::memcpy(canvas->mutableRow(frame.y + row) + 4 * static_cast<std::size_t>(frame.x), pixels->row(row),
                    pixels->bytesPerRow());
    return canvas;
}

} // namespace platform::imaging::detail
