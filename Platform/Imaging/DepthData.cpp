#include "Platform/Imaging/DepthData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/DecoderHEIF.h"
#include "Platform/Imaging/ExifMetadata.h"
#include "Platform/Imaging/ExifOrientation.h"
#include "Platform/Imaging/JPEGDepth.h"

namespace platform::imaging {

using namespace detail;

float disparityFromSample(float sample, const DepthRepresentation& r) {
    using Kind = DepthRepresentation::Kind;
    auto inverse = [](double z) {
        return z == 0.0 ? std::numeric_limits<float>::infinity() : static_cast<float>(1.0 / z);
    };
    switch (r.kind) {
    case Kind::uniformDisparity:
    case Kind::nonuniformDisparity: // the non-linear model is not applied: the samples keep their order
        if (r.dMin && r.dMax) return static_cast<float>(*r.dMin + sample * (*r.dMax - *r.dMin));
        return sample;
    case Kind::uniformZ:
        if (r.zNear && r.zFar) return inverse(*r.zNear + sample * (*r.zFar - *r.zNear));
        return 1.0f - sample;
    case Kind::uniformInverseZ:
        // Samples are spread evenly over 1/z, from 1/zFar (sample 0) to 1/zNear (sample 1).
        if (r.zNear && r.zFar && *r.zNear != 0.0 && *r.zFar != 0.0)
            return static_cast<float>(1.0 / *r.zFar + sample * (1.0 / *r.zNear - 1.0 / *r.zFar));
        return sample;
    }
    return sample;
}

namespace {

DepthRepresentation representationOf(heif_image_handle* primary, heif_item_id depthID) {
    DepthRepresentation r;
    const heif_depth_representation_info* info = nullptr;
    if (!heif_image_handle_get_depth_image_representation_info(primary, depthID, &info) || !info) return r;
    if (info->depth_representation_type >= heif_depth_representation_type_uniform_inverse_Z &&
        info->depth_representation_type <= heif_depth_representation_type_nonuniform_disparity)
        r.kind = static_cast<DepthRepresentation::Kind>(info->depth_representation_type);
    if (info->has_z_near) r.zNear = info->z_near;
    if (info->has_z_far) r.zFar = info->z_far;
    if (info->has_d_min) r.dMin = info->d_min;
    if (info->has_d_max) r.dMax = info->d_max;
    heif_depth_representation_info_free(info);
    return r;
}

// Which stored values stand for the samples 0 and 1 of a representation, and whether the greater value is 0.
struct StoredRange {
    double low = 0, high = 1;
    bool reversed = false;
};

// One disparity value a pixel from a plane of 8 or 16-bit samples, the first of each pixelStride bytes.
std::shared_ptr<Bitmap> disparityFromPlane(const std::uint8_t* plane, int w, int h, std::size_t rowStride,
                                           std::size_t pixelStride, int sampleBytes, const StoredRange& range,
                                           const DepthRepresentation& representation) {
    BitmapBuffer disparity(w, h, 1, ComponentType::Float32, ColorModel::linearGrey);
    const double span = range.high - range.low;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = plane + rowStride * static_cast<std::size_t>(y);
        auto* dst = reinterpret_cast<float*>(disparity.row(y));
        for (int x = 0; x < w; ++x, src += pixelStride) {
            double v = src[0];
            if (sampleBytes == 2) {
                std::uint16_t s;
                std::memcpy(&s, src, 2);
                v = s;
            }
            double sample = std::clamp((v - range.low) / span, 0.0, 1.0);
            if (range.reversed) sample = 1.0 - sample;
            dst[x] = disparityFromSample(static_cast<float>(sample), representation);
        }
    }
    return disparity.finish();
}

std::shared_ptr<Bitmap> readHEIFDisparity(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    HeifFile file = openHeif(bytes, limits);
    heif_image_handle* primary = file.primary.get();
    if (!heif_image_handle_has_depth_image(primary)) return nullptr;
    heif_item_id depthID = 0;
    if (heif_image_handle_get_list_of_depth_image_IDs(primary, &depthID, 1) < 1) return nullptr;
    heif_image_handle* rawHandle = nullptr;
    checkHeif(heif_image_handle_get_depth_image_handle(primary, depthID, &rawHandle));
    HeifHandle depth(rawHandle);
    checkSize("HEIF depth", heif_image_handle_get_width(rawHandle), heif_image_handle_get_height(rawHandle), limits);

    // The depth map is decoded as stored and turned by the photo's own rotation and mirror properties, so that it
    // lies as the decoded photo does (phones often give the depth item no such properties of its own).
    heif_item_id primaryID = 0;
    checkHeif(heif_context_get_primary_image_ID(file.context.get(), &primaryID));
    const int orientation = heifItemOrientation(bytes, primaryID);
    heif_image* rawImage = nullptr;
    HeifOptions options = heifOptions(false);
    // In its own colour space: only one plane is read, whatever chroma the encoder gave the map.
    checkHeif(heif_decode_image(rawHandle, &rawImage, heif_colorspace_undefined, heif_chroma_undefined, options.get()));
    HeifImage image(rawImage);

    // A grey map comes as luma; libheif gives some as planar RGB, whose channels are then equal.
    const heif_channel channel = heif_image_has_channel(rawImage, heif_channel_Y) ? heif_channel_Y : heif_channel_R;
    if (!heif_image_has_channel(rawImage, channel)) throwUnsupported("HEIF", "the depth image has no grey plane");
    const int w = heif_image_get_width(rawImage, channel);
    const int h = heif_image_get_height(rawImage, channel);
    checkSize("HEIF depth", w, h, limits);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(rawImage, channel, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(rawImage, channel);
    const int sampleBytes = bits > 8 ? 2 : 1;
    if (!plane || bits < 1 || bits > 16 || stride < w * sampleBytes)
        throwCorrupt("HEIF", "the depth image has no pixels");

    const StoredRange range{0, static_cast<double>((1u << bits) - 1), false};
    auto disparity =
        disparityFromPlane(plane, w, h, static_cast<std::size_t>(stride), static_cast<std::size_t>(sampleBytes),
                           sampleBytes, range, representationOf(primary, depthID));
    return orientation > 1 ? orientedCopy(*disparity, orientation) : disparity;
}

// The depth map is stored as the camera's sensor saw it, as the photo is: the photo's EXIF orientation turns it.
std::shared_ptr<Bitmap> readJPEGDisparity(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    const auto source = findJPEGDepth(bytes);
    if (!source) return nullptr;
    const bool png = detectImageFormat(source->image) == ImageFormat::png;
    const BitmapPtr map = png ? pngDecode(source->image, limits) : jpegDecode(source->image, limits);
    const int sampleBytes = map->componentType() == ComponentType::UInt16 ? 2 : 1;
    StoredRange range{0, sampleBytes == 2 ? 65535.0 : 255.0, source->reversed};
    if (source->storedRange) std::tie(range.low, range.high) = *source->storedRange;
    auto disparity = disparityFromPlane(map->data(), map->width(), map->height(), map->bytesPerRow(),
                                        map->bytesPerPixel(), sampleBytes, range, source->representation);
    const int orientation = parseExifMetadata(findJPEGExifBlock(bytes)).orientation;
    return orientation > 1 ? orientedCopy(*disparity, orientation) : disparity;
}

} // namespace

std::shared_ptr<Bitmap> readDisparityImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    switch (detectImageFormat(bytes)) {
    case ImageFormat::heic:
        return readHEIFDisparity(bytes, limits);
    case ImageFormat::jpeg:
        return readJPEGDisparity(bytes, limits);
    default:
        return nullptr;
    }
}

} // namespace platform::imaging
