// The two things the system reads from a photo's EXIF block: its orientation and its embedded thumbnail.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform::imaging {

struct ExifMetadata {
    int orientation = 1;                 // EXIF orientation 1...8; 1 when absent or out of range
    std::vector<std::uint8_t> thumbnail; // the JPEG thumbnail of IFD1, empty when absent
};

// Parses an EXIF block: TIFF-structured data, optionally preceded by "Exif\0\0". Malformed data gives the defaults.
ExifMetadata parseExifMetadata(std::span<const std::uint8_t> block);

// The EXIF block of a JPEG (the payload of its first APP1 "Exif" segment, with the "Exif\0\0" prefix); empty when
// the file has none. Only the markers before the image data are walked.
std::span<const std::uint8_t> findJPEGExifBlock(std::span<const std::uint8_t> jpeg);

// The payload of a WebP file's "EXIF" chunk; empty when it has none.
std::span<const std::uint8_t> findWebPExifBlock(std::span<const std::uint8_t> webp);

} // namespace platform::imaging
