// The export formats that remember their own choices (last folder, file type, texture image type, texture size) in
// the process's user defaults, and what the save panel offers for each: file types, image types and extensions.
// Every value is read from the defaults afresh; nothing is cached. Thread-safe through the user defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"

namespace surfkit {

enum class ExportSaveFormat { gltf, glb, maps, scene, collada, usdz, wavefront, c3d };

// "gltf", "glb", "png" (maps), "scn", "dae", "usdz", "obj", "c3dmat".
const std::string& rawValue(ExportSaveFormat format);
// The format whose raw value is exactly the text; none for any other text.
template <> std::optional<ExportSaveFormat> fromRawValue<ExportSaveFormat>(std::string_view text);

namespace exportSaveFormats {

// The raw value, except for maps, which has no extension of its own.
std::optional<std::string> fileExtension(ExportSaveFormat format);
// "gltf" and "glb" for both glTF formats, "jpg" and "png" for maps, "usdz", "usdc" and "usda" for USD, else the
// format's own extension.
const std::vector<std::string>& allowedFileTypes(ExportSaveFormat format);
// The document model's list for the format: glTF, maps, scene (for scn, dae and obj), USD or Cheetah 3D types.
const std::vector<PBRDocumentFileType>& fileTypes(ExportSaveFormat format);
// The texture image types, the same for every format: jpg, png.
const std::vector<PBRDocumentFileType>& imageTypes(ExportSaveFormat format);

// The per-format choices, stored under the raw value (the folder's path) and the raw value followed by
// ".fileType", ".imageType" (a file type's raw value) and ".textureSize" (an integer). An absent value stores
// nothing; a stored text that names no file type, or a size that is no whole number, reads as none.
// Without a stored folder, c3d points at "Cheetah3D/Materials" in the user's data folder, whether it exists or not.
std::optional<std::filesystem::path> preferredExportFolder(ExportSaveFormat format);
void registerPreferredExportFolder(ExportSaveFormat format, const std::optional<std::filesystem::path>& url);
std::optional<PBRDocumentFileType> preferredExportFileType(ExportSaveFormat format);
void registerPreferredExportFileType(ExportSaveFormat format, std::optional<PBRDocumentFileType> fileType);
std::optional<PBRDocumentFileType> preferredExportImageType(ExportSaveFormat format);
void registerPreferredExportImageType(ExportSaveFormat format, std::optional<PBRDocumentFileType> imageType);
std::optional<int> preferredExportTextureSize(ExportSaveFormat format);
void registerPreferredExportTextureSize(ExportSaveFormat format, std::optional<int> textureSize);

// The same by a format's raw value. A text that names no format lists itself as its one allowed type, has no
// preferences and stores nothing.
std::vector<std::string> allowedFileTypes(std::string_view format);
std::optional<std::filesystem::path> exportFolder(std::string_view format);
std::optional<PBRDocumentFileType> exportFileType(std::string_view format);
std::optional<PBRDocumentFileType> exportImageType(std::string_view format);
std::optional<int> exportTextureSize(std::string_view format);
void registerExportFolder(const std::optional<std::filesystem::path>& url, std::string_view format);
// Folder, file type, image type and texture size, in this order.
void registerExport(const std::optional<std::filesystem::path>& url, std::optional<PBRDocumentFileType> fileType,
                    std::optional<PBRDocumentFileType> imageType, std::optional<int> textureSize,
                    std::string_view format);

} // namespace exportSaveFormats

} // namespace surfkit
