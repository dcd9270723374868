// Moving images between bitmaps and recipes under a size limit, resampling, grey and alpha extraction, blank grey
// canvases, perspective correction by a crop quadrilateral and projection back onto it, and the tiled previews
// of the crop editor. Every operation answers null (nothing) on failure and throws nothing.
#pragma once

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/ImageCodec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}

namespace platform::imaging {

// The size (w, h) fitted into a longest-side limit: nullopt for a limit of 0 (no change, the same image);
// (w, h) when the limit is negative or not exceeded; else the longer side becomes the limit and the other keeps
// the aspect ratio, unrounded.
std::optional<Size> fittedSize(Size size, int maxSize);

// The bitmap fitted into the limit; the same bitmap when nothing changes, and also when the target has no whole
// pixel in one direction (the resampling cannot be made).
BitmapPtr downScaleTo(const BitmapPtr& bitmap, int maxSize);
// The bitmap resampled to the size truncated to whole pixels, keeping its channels, component type and colour
// model (antialiased Lanczos); the same bitmap when the size has no whole pixel.
BitmapPtr resampled(const BitmapPtr& bitmap, Size size);
// The bitmap redrawn into a new 8-bit RGBA bitmap of the size truncated to whole pixels; null when that has no
// whole pixel.
BitmapPtr resizedRGBA8(const BitmapPtr& bitmap, Size size);
// A recipe of downScaleTo(bitmap, maxSize).
ImagePtr imageFromBitmap(const BitmapPtr& bitmap, int maxSize);

// The image fitted into the limit with resized(); the same image when nothing changes.
ImagePtr downScaleTo(const ImagePtr& image, int maxSize);
// "CILanczosScaleTransform" to the size, cropped to floor(width) x floor(height) at the result's own corner
// (which is the origin for an image at the origin).
ImagePtr resized(const ImagePtr& image, Size size);

// Rendered over the image's extent: 16-bit grey with alpha for linear grey, 8-bit grey with alpha for grey,
// else 8-bit RGBA (sRGB).
BitmapPtr makeBitmap(const ImagePtr& image, ColorModel colorModel = ColorModel::sRGB);

// JPEG quality preference: a percentage; unset or not above 0 means the default factor.
inline constexpr const char* jpgQualityDefaultsKey = "JPGQuality";
// The JPEG compression factor for a quality percentage: quality * 0.01 above 0, else 0.84; no upper limit here
// (the encoder keeps its own range).
double jpegCompressionFactor(double quality);

// Encoded bytes, or nothing when the encoder refuses the bitmap. jpegData reads "JPGQuality" at each call, from
// the program's defaults unless others are given; pngData compresses at the standard setting unless told otherwise.
std::optional<std::vector<std::uint8_t>> jpegData(const BitmapPtr& bitmap);
std::optional<std::vector<std::uint8_t>> jpegData(const BitmapPtr& bitmap, const foundation::UserDefaults& defaults);
std::optional<std::vector<std::uint8_t>> pngData(const BitmapPtr& bitmap);
std::optional<std::vector<std::uint8_t>> pngData(const BitmapPtr& bitmap, PNGCompression compression);
std::optional<std::vector<std::uint8_t>> tiffData(const BitmapPtr& bitmap);
// The data written to the path (atomically: a failed write leaves what was there); false when there is no data or
// the write fails.
bool jpegWrite(const BitmapPtr& bitmap, const std::filesystem::path& path);
bool pngWrite(const BitmapPtr& bitmap, const std::filesystem::path& path);

// A blank 8-bit grey bitmap of the size truncated to whole pixels, filled with a grey level 0 (black) to 1.
BitmapPtr grayscaleCanvas(Size size, double gray);
// The bitmap as 8-bit grey, rows padded with zeros to a multiple of 16 bytes; empty for an empty bitmap.
std::vector<std::uint8_t> channelData(const BitmapPtr& bitmap);
// The alpha channel alone as an 8-bit one-channel bitmap; null when the bitmap has no alpha.
BitmapPtr alphaOnly(const BitmapPtr& bitmap);

// The photo corrected to a crop quadrilateral given by four normalised points (y up) in the order top-left,
// top-right, bottom-right, bottom-left, scaled by the image's extent size; the corrected image, clamped and
// cropped to one pixel less in width and height. Null for other than four points.
ImagePtr croppedBy(const ImagePtr& image, const std::vector<Point>& crop);
// An image of the corrected frame mapped back onto the quadrilateral of a frame of the given rectangle's size;
// clamped and trimmed by one pixel on every side. Null for other than four points.
ImagePtr project(const ImagePtr& image, const Rect& frame, const std::vector<Point>& crop);
// count x count copies at 1 / count size in the image's own frame (its extent, wherever it lies); the image itself
// for a count below 1.
ImagePtr tileImage(const ImagePtr& image, int count);
// The image tiled and shifted by half its size, so that its edges meet in the middle; in the image's own frame.
ImagePtr affineTransformImage(const ImagePtr& image);

} // namespace platform::imaging
