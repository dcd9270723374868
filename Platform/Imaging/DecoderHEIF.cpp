// HEIF/HEIC through libheif. libheif applies the image's own rotation and mirror properties, so the result is upright.
#include "Platform/Imaging/DecoderHEIF.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/ExifOrientation.h"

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

// ISOBMFF boxes: a 32-bit size (1: a 64-bit size follows, 0: to the end) and a four-character type.
struct Box {
    std::uint32_t type = 0;
    Bytes payload;
};

constexpr std::uint32_t fourCC(const char (&text)[5]) {
    return (static_cast<std::uint32_t>(text[0]) << 24) | (static_cast<std::uint32_t>(text[1]) << 16) |
           (static_cast<std::uint32_t>(text[2]) << 8) | static_cast<std::uint32_t>(text[3]);
}

std::uint64_t be(Bytes b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[at + i];
    return v;
}

std::vector<Box> children(Bytes bytes) {
    std::vector<Box> boxes;
    std::size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        std::uint64_t size = be(bytes, pos, 4);
        std::size_t header = 8;
        if (size == 1) {
            if (pos + 16 > bytes.size()) break;
            size = be(bytes, pos + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - pos;
        }
        if (size < header || size > bytes.size() - pos) break;
        boxes.push_back(
            {static_cast<std::uint32_t>(be(bytes, pos + 4, 4)), bytes.subspan(pos + header, size - header)});
        pos += size;
    }
    return boxes;
}

const Box* child(const std::vector<Box>& boxes, std::uint32_t type) {
    for (const Box& box : boxes)
        if (box.type == type) return &box;
    return nullptr;
}

// The property indices (1-based into ipco) associated with item, in order.
std::vector<int> associations(Bytes ipma, heif_item_id item) {
    std::vector<int> result;
    if (ipma.size() < 8) return result;
    const int version = ipma[0];
    const bool wide = (ipma[3] & 1) != 0;
    const std::uint64_t entries = be(ipma, 4, 4);
    std::size_t pos = 8;
    for (std::uint64_t e = 0; e < entries; ++e) {
        const int idSize = version < 1 ? 2 : 4;
        if (pos + idSize + 1 > ipma.size()) break;
        const std::uint64_t id = be(ipma, pos, idSize);
        const int count = ipma[pos + idSize];
        pos += idSize + 1;
        for (int a = 0; a < count; ++a) {
            const int n = wide ? 2 : 1;
            if (pos + n > ipma.size()) return result;
            const std::uint64_t value = be(ipma, pos, n);
            pos += n;
            if (id == item) result.push_back(static_cast<int>(value & (wide ? 0x7FFF : 0x7F)));
        }
    }
    return result;
}

} // namespace

int heifItemOrientation(Bytes bytes, heif_item_id item) {
    const std::vector<Box> top = children(bytes);
    const Box* meta = child(top, fourCC("meta"));
    if (!meta || meta->payload.size() < 4) return 1;
    const std::vector<Box> inMeta = children(meta->payload.subspan(4)); // after version and flags
    const Box* iprp = child(inMeta, fourCC("iprp"));
    if (!iprp) return 1;
    const std::vector<Box> boxes = children(iprp->payload);
    const Box* ipco = child(boxes, fourCC("ipco"));
    if (!ipco) return 1;
    const std::vector<Box> properties = children(ipco->payload);

    // Each step as an EXIF orientation: irot turns anticlockwise by quarters (8 is a quarter anticlockwise); imir
    // mirrors, and libheif reads axis 1 as left to right (2) and axis 0 as top to bottom (4). The depth map must
    // turn exactly as libheif turns the photo, so this follows libheif's reading.
    std::vector<int> steps;
    for (const Box& box : boxes) {
        if (box.type != fourCC("ipma")) continue;
        for (int index : associations(box.payload, item)) {
            if (index < 1 || static_cast<std::size_t>(index) > properties.size()) continue;
            const Box& property = properties[static_cast<std::size_t>(index) - 1];
            if (property.payload.empty()) continue;
            if (property.type == fourCC("irot"))
                for (int turn = 0; turn < (property.payload[0] & 3); ++turn)
                    steps.push_back(8);
            else if (property.type == fourCC("imir"))
                steps.push_back((property.payload[0] & 1) ? 2 : 4);
        }
    }
    if (steps.empty()) return 1;
    // Compose the steps on a small probe and find the orientation that does the same to it.
    auto probe = Bitmap::allocate(3, 2, 1, ComponentType::UInt8, ColorModel::grey);
    for (int i = 0; i < 6; ++i)
        probe->mutableData()[i] = static_cast<std::uint8_t>(i);
    BitmapPtr turned = probe;
    for (int step : steps)
        turned = applyExifOrientation(turned, step);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        BitmapPtr candidate = applyExifOrientation(probe, orientation);
        if (candidate->width() == turned->width() &&
            std::memcmp(candidate->data(), turned->data(), candidate->byteCount()) == 0)
            return orientation;
    }
    return 1;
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
    BitmapBuffer bitmap(w, h, channels, deep ? ComponentType::UInt16 : ComponentType::UInt8, ColorModel::sRGB);
    if (!plane || stride < 0 || static_cast<std::size_t>(stride) < bitmap.bytesPerRow())
        throwCorrupt("HEIF", "the decoded image has no pixels");
    for (int y = 0; y < h; ++y)
        std::memcpy(bitmap.row(y), plane + static_cast<std::size_t>(stride) * y, bitmap.bytesPerRow());

    if (deep) {
        // 10 or 12-bit samples become full-range 16-bit values.
        const int bits = std::clamp(heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved), 9, 16);
        const std::uint32_t maxValue = (1u << bits) - 1;
        auto* samples = reinterpret_cast<std::uint16_t*>(bitmap.data());
        const std::size_t count = bitmap.byteCount() / 2;
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(samples[i], maxValue) * 65535u / maxValue);
    }
    return bitmap.finish();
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
    properties.componentType =
        heif_image_handle_get_luma_bits_per_pixel(h) > 8 ? ComponentType::UInt16 : ComponentType::UInt8;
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
