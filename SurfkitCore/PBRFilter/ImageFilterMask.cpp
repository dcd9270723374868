#include "SurfkitCore/PBRFilter/ImageFilterMask.h"

#include <cstdlib>
#include <system_error>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/Context.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"

namespace surfkit {

namespace fnd = platform::foundation;
namespace img = platform::imaging;

namespace {

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

img::BitmapPtr decodeBytes(const std::vector<std::uint8_t>& bytes) {
    try {
        return img::decodeImage(bytes);
    } catch (const std::exception&) {
        return nullptr;
    }
}

img::BitmapPtr decodeFile(const std::filesystem::path& path) {
    try {
        return img::decodeImageFile(path);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool isDefaultCrop(const std::optional<Crop>& crop) {
    return crop && sameControlPoints(crop->cropPoints, Crop::defaultCrop());
}

// The stored quality is a percentage; nothing stored (or nonsense) means 84 %, and more than 100 % is 100 %.
double jpegQuality() {
    double percent = fnd::UserDefaults::standard().doubleValue(ImageFilterMask::jpegQualityKey);
    if (!(percent > 0)) return 0.84;
    return std::min(percent * 0.01, 1.0);
}

} // namespace

std::vector<img::Point> enginePoints(const Crop& crop) {
    std::vector<img::Point> points;
    points.reserve(crop.cropPoints.size());
    for (const auto& point : crop.cropPoints)
        points.push_back({point.vector.x, point.vector.y});
    return points;
}

ImageFilterMask::ImageFilterMask(FilterImageFile imageMask, std::weak_ptr<PBRImageProvider> imageProvider,
                                 std::optional<Crop> crop, ColorModel colorSpace)
    : imageMask_(std::move(imageMask)), imageProvider_(std::move(imageProvider)), crop_(std::move(crop)),
      colorSpace_(colorSpace) {}

ImageFilterMask::ImageFilterMask(BitmapPtr cgImage, std::optional<Crop> crop, ColorModel colorSpace)
    : imageMask_(std::nullopt, true), crop_(std::move(crop)), colorSpace_(colorSpace), cgImage_(std::move(cgImage)) {}

ImageFilterMask::ImageFilterMask(FilterImageFile imageMask, ColorModel colorSpace)
    : imageMask_(std::move(imageMask)), colorSpace_(colorSpace) {}

const std::filesystem::path& ImageFilterMask::supportPath() {
    // Without any home folder there is no support folder: masks are then looked up nowhere rather than in a
    // shared folder such as /tmp that other users could fill.
    static const std::filesystem::path path = fnd::applicationSupportFolder().value_or(std::filesystem::path());
    return path;
}

const std::filesystem::path& ImageFilterMask::maskPath() {
    static const std::filesystem::path path =
        supportPath().empty() ? std::filesystem::path() : supportPath() / masksFolderName;
    return path;
}

FilterImageFile ImageFilterMask::imageMask() const {
    std::lock_guard lock(mutex_);
    return imageMask_;
}

void ImageFilterMask::setImageMask(FilterImageFile imageMask) {
    std::lock_guard lock(mutex_);
    imageMask_ = std::move(imageMask);
}

bool ImageFilterMask::isEdited() const {
    std::lock_guard lock(mutex_);
    return isEdited_;
}

void ImageFilterMask::setEdited(bool edited) {
    std::lock_guard lock(mutex_);
    isEdited_ = edited;
}

std::shared_ptr<PBRImageProvider> ImageFilterMask::imageProvider() const {
    std::lock_guard lock(mutex_);
    return imageProvider_.lock();
}

void ImageFilterMask::setImageProvider(std::weak_ptr<PBRImageProvider> imageProvider) {
    std::lock_guard lock(mutex_);
    imageProvider_ = std::move(imageProvider);
}

std::optional<Crop> ImageFilterMask::crop() const {
    std::lock_guard lock(mutex_);
    return crop_;
}

void ImageFilterMask::setCrop(std::optional<Crop> crop) {
    std::lock_guard lock(mutex_);
    crop_ = std::move(crop);
    ciImage_ = nullptr;
}

img::ColorModel ImageFilterMask::colorSpace() const {
    std::lock_guard lock(mutex_);
    return colorSpace_;
}

void ImageFilterMask::setColorSpace(ColorModel colorSpace) {
    std::lock_guard lock(mutex_);
    colorSpace_ = colorSpace;
}

std::filesystem::path ImageFilterMask::url() const {
    std::lock_guard lock(mutex_);
    if (auto provider = imageProvider_.lock(); provider && provider->documentWrapper() && provider->documentURL())
        return provider->imageURL(imageMask_.filename);
    return maskPath() / imageMask_.filename;
}

img::BitmapPtr ImageFilterMask::cgImage() const {
    std::lock_guard lock(mutex_);
    return cgImageLocked();
}

img::BitmapPtr ImageFilterMask::cgImageLocked() const {
    if (!imageMask_.use) return nullptr;
    if (!cgImage_) cgImage_ = loadBitmapLocked();
    return cgImage_;
}

img::BitmapPtr ImageFilterMask::loadBitmapLocked() const {
    // The name comes from the document: only a plain file name is looked up, and only inside the document or the
    // Masks folder, so a document cannot make the program read "../../x" or an absolute path from elsewhere. An
    // empty name denotes no file (and would otherwise name the Masks folder itself).
    if (!fnd::FileWrapper::isValidMemberName(imageMask_.filename)) return nullptr;
    img::BitmapPtr found;
    auto provider = imageProvider_.lock();
    auto wrapper = provider ? provider->documentWrapper() : nullptr;
    auto child = wrapper ? wrapper->fileWrapper(imageMask_.filename) : nullptr;
    if (child && child->regularFileContents()) {
        // Bytes in the package that do not decode are the answer; no other place is tried.
        found = decodeBytes(*child->regularFileContents());
        if (!found) return nullptr;
        img::BitmapPtr bitmap = makeCGImage(found);
        encoded_ = child;
        encodedBitmap_ = bitmap;
        encodedName_ = imageMask_.filename;
        return bitmap;
    } else if (std::filesystem::path location = url(); isFile(location)) {
        found = decodeFile(location);
    }
    return found ? makeCGImage(found) : nullptr;
}

void ImageFilterMask::setCGImage(BitmapPtr image) {
    std::lock_guard lock(mutex_);
    cgImage_ = std::move(image);
}

img::ImagePtr ImageFilterMask::ciImage() const {
    std::lock_guard lock(mutex_);
    return ciImageLocked();
}

img::ImagePtr ImageFilterMask::ciImageLocked() const {
    if (!imageMask_.use) return nullptr;
    img::BitmapPtr bitmap = cgImageLocked();
    if (!bitmap) return nullptr;
    if (ciImage_) return ciImage_;
    img::ImagePtr image = img::Image::fromBitmap(bitmap);
    if (imageMask_.mode && *imageMask_.mode == cropMode && crop_)
        ciImage_ = img::croppedBy(image, enginePoints(*crop_));
    else
        ciImage_ = image;
    return ciImage_;
}

void ImageFilterMask::setCIImage(ImagePtr image) {
    std::lock_guard lock(mutex_);
    ciImage_ = std::move(image);
}

bool ImageFilterMask::useCrop() const {
    std::lock_guard lock(mutex_);
    return imageMask_.mode.has_value();
}

void ImageFilterMask::setUseCrop(bool useCrop) {
    std::lock_guard lock(mutex_);
    if (useCrop && !imageMask_.mode) {
        imageMask_.mode = cropMode;
        ciImage_ = nullptr;
    } else if (!useCrop && imageMask_.mode) {
        imageMask_.mode.reset();
        ciImage_ = nullptr;
    }
}

void ImageFilterMask::useImage(const ImagePtr& image) {
    std::lock_guard lock(mutex_);
    if (!image) return;
    if (auto bitmap = img::makeBitmap(image, colorSpace_)) cgImage_ = bitmap;
}

void ImageFilterMask::blend(const ImagePtr& with) {
    std::lock_guard lock(mutex_);
    ImagePtr mask = ciImage_;
    if (!mask || !with) return;
    const img::Rect m = mask->extent();
    auto scaledToMask = [&](const ImagePtr& image) -> ImagePtr {
        const img::Rect g = image->extent();
        if (g.isEmpty() || g.isInfinite()) return nullptr;
        return image->transformed(img::AffineTransform::scale(m.width / g.width, m.height / g.height));
    };
    ImagePtr scaled = scaledToMask(with);
    if (crop_) {
        if (ImagePtr corrected = img::croppedBy(with, enginePoints(*crop_))) scaled = scaledToMask(corrected);
    }
    if (!scaled) return;
    if (ImagePtr blended = img::softLightBlend(mask, scaled)) {
        if (auto bitmap = img::makeBitmap(blended, colorSpace_)) cgImage_ = bitmap;
    }
}

void ImageFilterMask::clearImage() {
    std::lock_guard lock(mutex_);
    cgImage_ = nullptr;
    ciImage_ = nullptr;
}

img::BitmapPtr ImageFilterMask::makeCGImage(const BitmapPtr& from) const {
    if (!from) return nullptr;
    const bool grey = colorSpace() != ColorModel::sRGB;
    img::BitmapPtr drawn =
        img::Context().render(img::Image::fromBitmap(from), grey ? img::PixelFormat::L8 : img::PixelFormat::RGBA8,
                              grey ? ColorModel::grey : ColorModel::sRGB);
    if (!drawn) return from;
    if (grey) return drawn;
    // Three 8-bit channels: the colour of each pixel without its alpha.
    auto rgb = img::Bitmap::allocate(drawn->width(), drawn->height(), 3, img::ComponentType::UInt8, ColorModel::sRGB);
    const std::size_t pixels = std::size_t(drawn->width()) * std::size_t(drawn->height());
    const std::uint8_t* in = drawn->data();
    std::uint8_t* out = rgb->mutableData();
    for (std::size_t i = 0; i < pixels; ++i) {
        out[3 * i] = in[4 * i];
        out[3 * i + 1] = in[4 * i + 1];
        out[3 * i + 2] = in[4 * i + 2];
    }
    return rgb;
}

void ImageFilterMask::recrop(const std::optional<Crop>& from, const std::optional<Crop>& to, img::Size sourceSize) {
    std::lock_guard lock(mutex_);
    img::BitmapPtr bitmap = cgImageLocked();
    if (!bitmap || !to) return;
    ImagePtr q = img::Image::fromBitmap(bitmap);
    ImagePtr result;
    if (from) {
        img::BitmapPtr canvas = img::grayscaleCanvas({sourceSize.width + 2, sourceSize.height + 2}, 0.5);
        ImagePtr surround = chain::clamp(img::Image::fromBitmap(canvas));
        ImagePtr projected = img::project(q, {0, 0, sourceSize.width, sourceSize.height}, enginePoints(*from));
        if (!surround || !projected) return;
        // Back in the photo's frame, which starts at the origin like the projection's rectangle: cropping anywhere
        // else would move the mask against the photo.
        result = projected->composited(surround)->cropped({0, 0, sourceSize.width, sourceSize.height});
    } else {
        result = q;
    }
    if (!isDefaultCrop(to)) result = img::croppedBy(result, enginePoints(*to));
    if (!result) return;
    if (auto redrawn = img::makeBitmap(result, ColorModel::grey)) {
        cgImage_ = redrawn;
        isEdited_ = true;
    }
}

fnd::FileWrapperPtr ImageFilterMask::fileWrapper() const {
    std::lock_guard lock(mutex_);
    img::BitmapPtr bitmap = cgImageLocked();
    if (!bitmap) return nullptr;
    if (!encoded_ || encodedBitmap_.lock() != bitmap || encodedName_ != imageMask_.filename) {
        std::vector<std::uint8_t> data;
        try {
            data = fnd::pathExtension(imageMask_.filename) == "jpg"
                       ? img::encodeJPEG(*bitmap, jpegQuality())
                       : img::encodePNG(*bitmap, img::PNGCompression::smooth);
        } catch (const std::exception&) {
            return nullptr;
        }
        if (data.empty()) return nullptr;
        encoded_ = fnd::FileWrapper::regularFileWithContents(std::move(data));
        encodedBitmap_ = bitmap;
        encodedName_ = imageMask_.filename;
    }
    auto wrapper = fnd::FileWrapper::regularFileWithContents(*encoded_->regularFileContents());
    wrapper->setFilename(imageMask_.filename);
    wrapper->setPreferredFilename(fnd::lastPathComponent(imageMask_.filename));
    return wrapper;
}

} // namespace surfkit
