#include "Platform/Imaging/ImageConversions.h"

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MemorySink.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/Context.h"
#include "Platform/Imaging/ImageCodec.h"

#include <cmath>
#include <cstring>

namespace platform::imaging {

std::optional<Size> fittedSize(Size size, int maxSize) {
    if (maxSize == 0) return std::nullopt;
    const double m = maxSize;
    if (maxSize < 0 || (size.width <= m && size.height <= m)) return size;
    if (size.width > size.height) return Size{m, m / (size.width / size.height)};
    return Size{m / (size.height / size.width), m};
}

BitmapPtr resampled(const BitmapPtr& bitmap, Size size) {
    if (!bitmap) return nullptr;
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return bitmap;
    int w = int(size.width), h = int(size.height);
    if (w < 1 || h < 1 || bitmap->width() < 1 || bitmap->height() < 1) return bitmap;
    ImagePtr image = resized(Image::fromBitmap(bitmap), Size{double(w), double(h)});
    if (!image) return bitmap;
    PixelFormat format;
    bool grey = bitmap->channels() <= 2;
    switch (bitmap->componentType()) {
    case ComponentType::UInt8:
        format = grey ? (bitmap->hasAlpha() ? PixelFormat::LA8 : PixelFormat::L8) : PixelFormat::RGBA8;
        break;
    case ComponentType::UInt16:
        format = grey ? (bitmap->hasAlpha() ? PixelFormat::LA16 : PixelFormat::L16) : PixelFormat::RGBA16;
        break;
    default:
        format = grey ? PixelFormat::Lf : PixelFormat::RGBAf;
        break;
    }
    BitmapPtr out = Context().render(image, Rect{0, 0, double(w), double(h)}, format, bitmap->colorModel());
    return out ? out : bitmap;
}

BitmapPtr resizedRGBA8(const BitmapPtr& bitmap, Size size) {
    if (!bitmap || !std::isfinite(size.width) || !std::isfinite(size.height)) return nullptr;
    if (size.width < 1 || size.height < 1 || size.width > IRect::infinite || size.height > IRect::infinite)
        return nullptr;
    int w = int(size.width), h = int(size.height);
    ImagePtr image = Image::fromBitmap(bitmap);
    if (bitmap->width() != w || bitmap->height() != h) image = resized(image, Size{double(w), double(h)});
    if (!image) return nullptr;
    return Context().render(image, Rect{0, 0, double(w), double(h)}, PixelFormat::RGBA8, ColorModel::sRGB);
}

BitmapPtr downScaleTo(const BitmapPtr& bitmap, int maxSize) {
    if (!bitmap) return nullptr;
    auto target = fittedSize(Size{double(bitmap->width()), double(bitmap->height())}, maxSize);
    if (!target || (target->width == bitmap->width() && target->height == bitmap->height())) return bitmap;
    return resampled(bitmap, *target);
}

ImagePtr imageFromBitmap(const BitmapPtr& bitmap, int maxSize) {
    return Image::fromBitmap(downScaleTo(bitmap, maxSize));
}

ImagePtr resized(const ImagePtr& image, Size size) {
    if (!image || image->pixelExtent().isInfinite() || image->pixelExtent().empty()) return nullptr;
    Rect e = image->extent();
    double scale = size.height / e.height;
    double aspect = size.width / (e.width * scale);
    ImagePtr out = lanczosScale(image, scale, aspect);
    if (!out) return nullptr;
    // Cropped at the result's own corner: an image whose extent does not start at the origin keeps all its
    // pixels instead of losing the part that a crop at (0, 0) would cut away.
    Rect o = out->extent();
    return out->cropped(Rect{o.x, o.y, std::floor(size.width), std::floor(size.height)});
}

ImagePtr downScaleTo(const ImagePtr& image, int maxSize) {
    if (!image) return nullptr;
    Rect e = image->extent();
    auto target = fittedSize(Size{e.width, e.height}, maxSize);
    if (!target || (target->width == e.width && target->height == e.height)) return image;
    return resized(image, *target);
}

BitmapPtr makeBitmap(const ImagePtr& image, ColorModel colorModel) {
    if (!image) return nullptr;
    PixelFormat format = colorModel == ColorModel::linearGrey ? PixelFormat::LA16
                         : colorModel == ColorModel::grey     ? PixelFormat::LA8
                                                              : PixelFormat::RGBA8;
    return Context().render(image, format, colorModel);
}

double jpegCompressionFactor(double quality) {
    return quality > 0 ? quality * 0.01 : 0.84;
}

namespace {

constexpr const char* logCategory = "ImageConversions";

template <class Encode> std::optional<std::vector<std::uint8_t>> encoded(const BitmapPtr& bitmap, Encode encode) {
    if (!bitmap) return std::nullopt;
    foundation::MemorySink sink;
    try {
        encode(*bitmap, sink);
    } catch (const std::exception& failure) {
        foundation::logWarning(logCategory, std::string("An image could not be encoded: ") + failure.what());
        return std::nullopt;
    }
    return sink.take();
}

// Encodes straight into the temporary file of an atomic write of path.
template <class Encode> bool written(const BitmapPtr& bitmap, const std::filesystem::path& path, Encode encode) {
    if (!bitmap) return false;
    try {
        foundation::AtomicFile file(path);
        encode(*bitmap, file.sink());
        file.commit();
        return true;
    } catch (const std::exception& failure) {
        foundation::logWarning(logCategory,
                               "The image \"" + path.string() + "\" could not be written: " + failure.what());
        return false;
    }
}

auto jpegEncoder(const foundation::UserDefaults& defaults) {
    double factor = jpegCompressionFactor(defaults.doubleValue(jpgQualityDefaultsKey));
    return [factor](const Bitmap& b, foundation::ByteSink& sink) { encodeJPEG(b, sink, factor); };
}

void pngEncoder(const Bitmap& b, foundation::ByteSink& sink) {
    encodePNG(b, sink);
}

} // namespace

std::optional<std::vector<std::uint8_t>> jpegData(const BitmapPtr& bitmap, const foundation::UserDefaults& defaults) {
    return encoded(bitmap, jpegEncoder(defaults));
}

std::optional<std::vector<std::uint8_t>> jpegData(const BitmapPtr& bitmap) {
    return jpegData(bitmap, foundation::UserDefaults::standard());
}

std::optional<std::vector<std::uint8_t>> pngData(const BitmapPtr& bitmap) {
    return encoded(bitmap, pngEncoder);
}

std::optional<std::vector<std::uint8_t>> pngData(const BitmapPtr& bitmap, PNGCompression compression) {
    return encoded(bitmap,
                   [compression](const Bitmap& b, foundation::ByteSink& sink) { encodePNG(b, sink, compression); });
}

std::optional<std::vector<std::uint8_t>> tiffData(const BitmapPtr& bitmap) {
    return encoded(bitmap, [](const Bitmap& b, foundation::ByteSink& sink) { encodeTIFF(b, sink); });
}

bool jpegWrite(const BitmapPtr& bitmap, const std::filesystem::path& path) {
    return written(bitmap, path, jpegEncoder(foundation::UserDefaults::standard()));
}

bool pngWrite(const BitmapPtr& bitmap, const std::filesystem::path& path) {
    return written(bitmap, path, pngEncoder);
}

BitmapPtr grayscaleCanvas(Size size, double gray) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0 ||
        size.width > IRect::infinite || size.height > IRect::infinite)
        return nullptr;
    int w = int(size.width), h = int(size.height);
    auto bitmap = Bitmap::allocate(w, h, 1, ComponentType::UInt8, ColorModel::grey);
    std::uint8_t level = std::uint8_t(std::lround(std::clamp(gray, 0.0, 1.0) * 255.0));
    std::memset(bitmap->mutableData(), level, bitmap->byteCount());
    return bitmap;
}

std::vector<std::uint8_t> channelData(const BitmapPtr& bitmap) {
    if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return {};
    const std::size_t stride = (std::size_t(bitmap->width()) + 15) / 16 * 16;
    std::vector<std::uint8_t> data(stride * std::size_t(bitmap->height()), 0);
    BitmapPtr grey = bitmap;
    if (bitmap->channels() != 1 || bitmap->componentType() != ComponentType::UInt8) {
        // Drawn over black without alpha, as a grey context without alpha would.
        ImagePtr image = Image::fromBitmap(bitmap);
        ImagePtr black = Image::fromBitmap(grayscaleCanvas(Size{double(bitmap->width()), double(bitmap->height())}, 0));
        grey = Context().render(image->composited(black), PixelFormat::L8, ColorModel::grey);
        if (!grey) return {};
    }
    for (int y = 0; y < grey->height(); ++y)
        std::memcpy(data.data() + stride * std::size_t(y), grey->row(y), std::size_t(grey->width()));
    return data;
}

BitmapPtr alphaOnly(const BitmapPtr& bitmap) {
    if (!bitmap || !bitmap->hasAlpha()) return nullptr;
    auto out = Bitmap::allocate(bitmap->width(), bitmap->height(), 1, ComponentType::UInt8, ColorModel::grey);
    const int alpha = bitmap->channels() - 1;
    for (int y = 0; y < bitmap->height(); ++y) {
        std::uint8_t* row = out->mutableRow(y);
        for (int x = 0; x < bitmap->width(); ++x)
            row[x] = std::uint8_t(std::clamp(bitmap->valueAt(x, y, alpha), 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    return out;
}

namespace {

// The normalised crop (top-left, top-right, bottom-right, bottom-left) in the pixels of a w x h frame; none unless
// it has four corners.
std::optional<Quadrilateral> quadrilateral(double w, double h, const std::vector<Point>& crop) {
    if (crop.size() != 4) return std::nullopt;
    auto pixels = [&](const Point& p) { return Point{p.x * w, p.y * h}; };
    return Quadrilateral{pixels(crop[0]), pixels(crop[1]), pixels(crop[2]), pixels(crop[3])};
}

} // namespace

ImagePtr croppedBy(const ImagePtr& image, const std::vector<Point>& crop) {
    if (!image) return nullptr;
    Rect e = image->extent();
    auto quad = quadrilateral(e.width, e.height, crop);
    ImagePtr out = quad ? perspectiveCorrection(image, *quad) : nullptr;
    if (!out) return nullptr;
    Rect o = out->extent();
    return out->clampedToExtent()->cropped(Rect{o.x, o.y, o.width - 1, o.height - 1});
}

ImagePtr project(const ImagePtr& image, const Rect& frame, const std::vector<Point>& crop) {
    auto quad = quadrilateral(frame.width, frame.height, crop);
    ImagePtr out = image && quad ? perspectiveTransform(image, *quad) : nullptr;
    if (!out) return nullptr;
    Rect o = out->extent();
    return out->clampedToExtent()->cropped(Rect{o.x + 1, o.y + 1, o.width - 2, o.height - 2});
}

ImagePtr tileImage(const ImagePtr& image, int count) {
    if (!image || count < 1) return image;
    Rect e = image->extent();
    // Scaled about the image's own corner and cropped there, so an image away from the origin gets the same
    // preview as one at the origin, moved with it.
    const double f = 1.0 / count;
    ImagePtr out = affineTile(image, AffineTransform{f, 0, 0, f, e.x * (1 - f), e.y * (1 - f)});
    if (!out) return image;
    ImagePtr cropped = out->cropped(e);
    return cropped ? cropped : image;
}

ImagePtr affineTransformImage(const ImagePtr& image) {
    if (!image) return nullptr;
    Rect e = image->extent();
    ImagePtr out = affineTile(image, AffineTransform::translation(e.width / 2, e.height / 2));
    if (!out) return image;
    return out->cropped(e);
}

} // namespace platform::imaging
