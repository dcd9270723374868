// Helpers shared by the per-format decoders.
#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/Decoder.h"

namespace platform::imaging::detail {

// Does not return; callers go on as if the check had passed once they are beyond it. The first
// text names the format, the reason is passed on as the detail.
void throwCorrupt(const char* format, const std::string& reason) {
    throw ImageCodecError(ImageCodecError::Code::corrupt,
                          std::string("The ") + format + " image is damaged or incomplete.", reason);
}

void throwUnsupported(const char* format, const std::string& reason) {
    throw ImageCodecError(ImageCodecError::Code::unsupported,
                          std::string("This kind of ") + format + " image is not supported.", reason);
}

// Takes 64-bit sides so that unsigned 32-bit sizes from a header arrive unchanged instead of
// turning negative. The product is formed only when both sides are already within maxSide.
void checkSize(const char* format, std::int64_t width, std::int64_t height, const DecodeLimits& limits) {
    if (width <= 0 || height <= 0) throwCorrupt(format, "the image has no pixels");
    if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels) {
        // The megapixel figure is cut, not rounded: a limit of 2,500,000 pixels reads as 2.
        throw ImageCodecError(ImageCodecError::Code::tooLarge,
                              std::string("The ") + format + " image is too large to open.",
                              "It has " + std::to_string(width) + " x " + std::to_string(height) + " pixels; at most " +
                                  std::to_string(limits.maxSide) + " pixels a side and " +
                                  std::to_string(limits.maxPixels / 1'000'000) + " megapixels are accepted.");
    }
}

// Only shrinks. A null bitmap, a limit of zero or less, or an image that already fits gives back
// the same pointer, not a copy.
BitmapPtr scaleToFit(const BitmapPtr& bitmap, int maxPixelSize) {
    if (!bitmap || maxPixelSize <= 0) return bitmap;
    const int w = bitmap->width();
    const int h = bitmap->height();
    const int longSide = std::max(w, h);
    if (longSide <= maxPixelSize) return bitmap;
    const double scale = static_cast<double>(maxPixelSize) / longSide;
    // 4000 x 3000 with a limit of 1000 scales by 0.25 to 1000 x 750. The floor of 1 matters for
    // thin images: 10000 x 2 at 100 would round the short side to 0.
    const int outW = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int outH = std::max(1, static_cast<int>(std::lround(h * scale)));

    int depth = CV_8U;
    if (bitmap->componentType() == ComponentType::UInt16) depth = CV_16U;
    if (bitmap->componentType() == ComponentType::Float32) depth = CV_32F;
    const int type = CV_MAKETYPE(depth, bitmap->channels());
    BitmapBuffer out(outW, outH, bitmap->channels(), bitmap->componentType(), bitmap->colorModel());
    // Both matrices wrap existing memory without copying. The const_cast is needed because cv::Mat
    // takes a mutable pointer; src is only read.
    cv::Mat src(h, w, type, const_cast<std::uint8_t*>(bitmap->data()), bitmap->bytesPerRow());
    cv::Mat dst(outH, outW, type, out.data(), out.bytesPerRow());
    // dst already has the size and type that resize would create, so it writes straight into out.
    // A mismatch would make OpenCV allocate a new matrix and leave out unfilled.
    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_AREA);
    return out.finish();
}

} // namespace platform::imaging::detail
