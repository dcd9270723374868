// JPEG through libjpeg-turbo's libjpeg interface, including its DCT scaling for quick thumbnails. The libjpeg
// interface reports each warning by its code, which tells a cut file apart from the harmless oddities of camera
// files: a scan that runs into a marker or into the end of the file before its last row is refused, where libjpeg
// itself would fill the rest grey. libjpeg reports errors by longjmp, so every C++ object the decoding touches lives
// in the caller's frame and the frames that call setjmp hold none of their own.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/Decoder.h"
#include "Platform/Imaging/ExifMetadata.h"
#include "Platform/Imaging/JPEGDepth.h"

namespace platform::imaging::detail {

namespace {

// More scans than any encoder writes: each scan is another pass over the whole image, so a file of thousands of
// tiny scans would take minutes.
constexpr int kMaxScans = 500;

struct JPEGErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JPEGErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (level -1) that mean the entropy-coded data ended early stop the decoding as errors; the others (stray
// bytes between markers, a bad Huffman code here and there) are common in camera files and let it go on.
void onMessage(j_common_ptr cinfo, int level) {
    if (level != -1) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF) onError(cinfo);
}

void onProgress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<JPEGErrors*>(cinfo->err);
        std::snprintf(errors->message, sizeof(errors->message), "more than %d scans", kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

// Destroying a decompressor that was never (or only partly) created is safe: libjpeg frees only what it made.
struct JPEGRead {
    jpeg_decompress_struct info{};
    JPEGErrors errors;
    jpeg_progress_mgr progress{};
    ~JPEGRead() { jpeg_destroy_decompress(&info); }
};

struct JPEGHeader {
    int width = 0, height = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    bool arithmetic = false;
    std::uint64_t blocks = 0; // 8 x 8 blocks of all components together
};

// Stage 1: the header, up to the first scan. Returns false with read.errors.message set on a libjpeg error.
bool readHeader(JPEGRead& read, Bytes bytes, JPEGHeader& header) {
    jpeg_decompress_struct* info = &read.info;
    info->err = jpeg_std_error(&read.errors.manager);
    read.errors.manager.error_exit = onError;
    read.errors.manager.emit_message = onMessage;
    if (setjmp(read.errors.jump)) return false;
    jpeg_create_decompress(info);
    read.progress.progress_monitor = onProgress;
    info->progress = &read.progress;
    jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(info, TRUE);
    header.width = static_cast<int>(info->image_width);
    header.height = static_cast<int>(info->image_height);
    header.colorSpace = info->jpeg_color_space;
    header.arithmetic = info->arith_code != 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        header.blocks += static_cast<std::uint64_t>(component.width_in_blocks) * component.height_in_blocks;
    }
    return true;
}

void readHeaderOrThrow(JPEGRead& read, Bytes bytes, JPEGHeader& header, const DecodeLimits& limits) {
    if (bytes.size() > 0xFFFFFFFFu) throwUnsupported("JPEG", "the file is too big");
    if (!readHeader(read, bytes, header)) throwCorrupt("JPEG", read.errors.message);
    checkSize("JPEG", header.width, header.height, limits);
}

// Huffman coding spends at least one bit on every 8 x 8 block of every component (its DC difference), so a file
// smaller than that for the image its header claims is cut short, however its scans end; refusing it here keeps
// the pixels and libjpeg's own coefficient buffers from being allocated for it. Arithmetic coding can spend
// almost nothing on a plain block, so it gives no such bound.
void checkFileCanHoldTheImage(Bytes bytes, const JPEGHeader& header) {
    if (header.arithmetic) return;
    if (header.blocks / 8 > bytes.size())
        throwCorrupt("JPEG", "the file is too short for an image of " + std::to_string(header.width) + " x " +
                                 std::to_string(header.height) + " pixels");
}

enum class Output { grey, rgb, cmyk };

Output outputFor(J_COLOR_SPACE colorSpace) {
    if (colorSpace == JCS_GRAYSCALE) return Output::grey;
    if (colorSpace == JCS_CMYK || colorSpace == JCS_YCCK) return Output::cmyk;
    return Output::rgb;
}

int channelsOf(Output output) {
    return output == Output::grey ? 1 : (output == Output::cmyk ? 4 : 3);
}

// The output size at scale/8 of the stored size.
void scaledSize(JPEGRead& read, int scale, int& width, int& height) {
    read.info.scale_num = static_cast<unsigned int>(scale);
    read.info.scale_denom = 8;
    jpeg_calc_output_dimensions(&read.info);
    width = static_cast<int>(read.info.output_width);
    height = static_cast<int>(read.info.output_height);
}

// Stage 2 settings: the output colour space and the smallest eighth-step scale whose longer side is still at
// least minLongSide (the full size when none is, or minLongSide <= 0).
bool prepare(JPEGRead& read, Output output, int minLongSide, int& width, int& height) {
    if (setjmp(read.errors.jump)) return false;
    read.info.out_color_space = output == Output::grey ? JCS_GRAYSCALE : (output == Output::cmyk ? JCS_CMYK : JCS_RGB);
    read.info.dct_method = JDCT_ISLOW;
    int scale = 8;
    if (minLongSide > 0) {
        for (int s = 1; s < 8; ++s) {
            int w = 0, h = 0;
            scaledSize(read, s, w, h);
            if (std::max(w, h) >= minLongSide) {
                scale = s;
                break;
            }
        }
    }
    scaledSize(read, scale, width, height);
    return true;
}

// Stage 3: the scans, row by row into rows[0 .. height).
bool readPixels(JPEGRead& read, std::uint8_t* const* rows) {
    if (setjmp(read.errors.jump)) return false;
    jpeg_start_decompress(&read.info);
    while (read.info.output_scanline < read.info.output_height) {
        JSAMPROW row = rows[read.info.output_scanline];
        jpeg_read_scanlines(&read.info, &row, 1);
    }
    jpeg_finish_decompress(&read.info);
    return true;
}

BitmapPtr decode(Bytes bytes, const DecodeLimits& limits, int minLongSide) {
    JPEGRead read;
    JPEGHeader header;
    readHeaderOrThrow(read, bytes, header, limits);
    checkFileCanHoldTheImage(bytes, header);

    const Output output = outputFor(header.colorSpace);
    int width = 0, height = 0;
    if (!prepare(read, output, minLongSide, width, height)) throwCorrupt("JPEG", read.errors.message);
    const int channels = channelsOf(output);
    BitmapBuffer decoded(width, height, channels, ComponentType::UInt8,
                         output == Output::grey ? ColorModel::grey : ColorModel::sRGB);
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = decoded.row(y);
    if (!readPixels(read, rows.data())) throwCorrupt("JPEG", read.errors.message);
    if (output != Output::cmyk) return decoded.finish();

    // Photoshop writes CMYK JPEGs inverted (0 = full ink), as nearly every CMYK JPEG in the wild is.
    BitmapBuffer rgb(width, height, 3, ComponentType::UInt8, ColorModel::sRGB);
    const std::uint8_t* src = decoded.data();
    std::uint8_t* dst = rgb.data();
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
        const unsigned k = src[3];
        for (int c = 0; c < 3; ++c)
            dst[c] = static_cast<std::uint8_t>((src[c] * k + 127) / 255);
    }
    return rgb.finish();
}

} // namespace

ImageProperties jpegProperties(Bytes bytes, const DecodeLimits& limits) {
    JPEGRead read;
    JPEGHeader header;
    readHeaderOrThrow(read, bytes, header, limits);
    ImageProperties properties;
    properties.format = ImageFormat::jpeg;
    properties.storedWidth = header.width;
    properties.storedHeight = header.height;
    const bool grey = outputFor(header.colorSpace) == Output::grey;
    properties.channels = grey ? 1 : 3;
    properties.colorModel = grey ? ColorModel::grey : ColorModel::sRGB;
    auto exif = parseExifMetadata(findJPEGExifBlock(bytes));
    properties.orientation = exif.orientation;
    properties.hasEmbeddedThumbnail = !exif.thumbnail.empty();
    properties.hasDepthImage = findJPEGDepth(bytes).has_value();
    return properties;
}

BitmapPtr jpegDecode(Bytes bytes, const DecodeLimits& limits) {
    return decode(bytes, limits, 0);
}

BitmapPtr jpegDecodeScaled(Bytes bytes, int minLongSide, const DecodeLimits& limits) {
    return decode(bytes, limits, minLongSide);
}

} // namespace platform::imaging::detail
