#include "Platform/Imaging/DepthData.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/Imaging/DecoderHEIF.h"
#include "Platform/Imaging/ExifOrientation.h"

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

} // namespace

std::shared_ptr<Bitmap> readDisparityImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    if (detectImageFormat(bytes) != ImageFormat::heic) return nullptr;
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
    if (!plane || bits < 1 || bits > 16 || stride < w * sampleBytes) throwCorrupt("HEIF", "the depth image has no pixels");

    const DepthRepresentation representation = representationOf(primary, depthID);
    const float maxValue = static_cast<float>((1u << bits) - 1);
    auto disparity = Bitmap::allocate(w, h, 1, ComponentType::Float32, ColorModel::linearGrey);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = plane + static_cast<std::size_t>(stride) * y;
        auto* dst = reinterpret_cast<float*>(disparity->mutableRow(y));
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = src[x];
            if (sampleBytes == 2) {
                std::uint16_t s;
                std::memcpy(&s, src + 2 * x, 2);
                v = s;
            }
            dst[x] = disparityFromSample(std::min(static_cast<float>(v), maxValue) / maxValue, representation);
        }
    }
    return orientation > 1 ? orientedCopy(*disparity, orientation) : disparity;
}

} // namespace platform::imaging
