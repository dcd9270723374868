// HEIF/HEIC through libheif. libheif applies the image's own rotation and mirror properties, so the result is upright.
#include "Platform/Imaging/DecoderHEIF.h"

#include <algorithm>
#include <cstring>

namespace platform::imaging::detail {

void checkHeif(const heif_error& error) {
    if (error.code == heif_error_Ok) return;
    if (error.code == heif_error_Memory_allocation_error || error.subcode == heif_suberror_Security_limit_exceeded)
        throw ImageCodecError(ImageCodecError::Code::tooLarge, "The HEIF image is too large to open.",
                              error.message ? error.message : "");
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype)
        throwUnsupported("HEIF", error.message ? error.message : "");
    throwCorrupt("HEIF", error.message ? error.message : "");
}

HeifFile openHeif(Bytes bytes, const DecodeLimits& limits) {
    HeifFile file;
    file.context.reset(heif_context_alloc());
    if (!file.context) throw std::bad_alloc();
    heif_context_set_maximum_image_size_limit(file.context.get(), limits.maxSide);
    checkHeif(heif_context_read_from_memory_without_copy(file.context.get(), bytes.data(), bytes.size(), nullptr));
    heif_image_handle* primary = nullptr;
    checkHeif(heif_context_get_primary_image_handle(file.context.get(), &primary));
    file.primary.reset(primary);
    checkSize("HEIF", heif_image_handle_get_width(primary), heif_image_handle_get_height(primary), limits);
    return file;
}

HeifOptions heifOptions(bool applyTransformations) {
    HeifOptions options(heif_decoding_options_alloc());
    if (!options) throw std::bad_alloc();
    options->ignore_transformations = applyTransformations ? 0 : 1;
    return options;
}

namespace {

BitmapPtr decodeHandle(heif_image_handle* handle, const DecodeLimits& limits) {
    checkSize("HEIF", heif_image_handle_get_width(handle), heif_image_handle_get_height(handle), limits);
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* raw = nullptr;
    HeifOptions options = heifOptions(true);
    checkHeif(heif_decode_image(handle, &raw, heif_colorspace_RGB, chroma, options.get()));
    HeifImage image(raw);

    const int w = heif_image_get_width(raw, heif_channel_interleaved);
    const int h = heif_image_get_height(raw, heif_channel_interleaved);
    checkSize("HEIF", w, h, limits);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    auto bitmap = Bitmap::allocate(w, h, channels, deep ? ComponentType::UInt16 : ComponentType::UInt8, ColorModel::sRGB);
    if (!plane || stride < 0 || static_cast<std::size_t>(stride) < bitmap->bytesPerRow())
        throwCorrupt("HEIF", "the decoded image has no pixels");
    for (int y = 0; y < h; ++y)
        std::memcpy(bitmap->mutableRow(y), plane + static_cast<std::size_t>(stride) * y, bitmap->bytesPerRow());

    if (deep) {
        // 10 or 12-bit samples become full-range 16-bit values.
        const int bits = std::clamp(heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved), 9, 16);
        const std::uint32_t maxValue = (1u << bits) - 1;
        auto* samples = reinterpret_cast<std::uint16_t*>(bitmap->mutableData());
        const std::size_t count = bitmap->byteCount() / 2;
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(samples[i], maxValue) * 65535u / maxValue);
    }
    return bitmap;
}

} // namespace

ImageProperties heifProperties(Bytes bytes, const DecodeLimits& limits) {
    HeifFile file = openHeif(bytes, limits);
    heif_image_handle* h = file.primary.get();
    ImageProperties properties;
    properties.format = ImageFormat::heic;
    properties.storedWidth = heif_image_handle_get_width(h);
    properties.storedHeight = heif_image_handle_get_height(h);
    properties.hasAlpha = heif_image_handle_has_alpha_channel(h) != 0;
    properties.channels = properties.hasAlpha ? 4 : 3;
    properties.componentType = heif_image_handle_get_luma_bits_per_pixel(h) > 8 ? ComponentType::UInt16 : ComponentType::UInt8;
    properties.hasEmbeddedThumbnail = heif_image_handle_get_number_of_thumbnails(h) > 0;
    properties.hasDepthImage = heif_image_handle_has_depth_image(h) != 0;
    return properties;
}

BitmapPtr heifDecode(Bytes bytes, const DecodeLimits& limits) {
    HeifFile file = openHeif(bytes, limits);
    return decodeHandle(file.primary.get(), limits);
}

BitmapPtr heifThumbnail(Bytes bytes, const DecodeLimits& limits) {
    HeifFile file = openHeif(bytes, limits);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_thumbnail_IDs(file.primary.get(), &id, 1) < 1) return nullptr;
    heif_image_handle* raw = nullptr;
    checkHeif(heif_image_handle_get_thumbnail(file.primary.get(), id, &raw));
    HeifHandle thumbnail(raw);
    return decodeHandle(thumbnail.get(), limits);
}

} // namespace platform::imaging::detail
