// The file types the system reads, writes and exports: the two document forms, plain map images, and every scene and
// material export format. The raw value is the format's name of record: export requests, the exporters' stored
// preferences and the format menus all use it. The document class names it PBRDocument::FileType; the filter set
// and the exporters take it as the format of an export. The format menus are in PBRDocument/FileTypeMenu.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"

namespace surfkit {

enum class PBRDocumentFileType {
    pbr,
    pbrPackage,
    maps,
    jpg,
    png,
    glTFEmbedded,
    glTFPlusBin,
    glTFBinary,
    usdz,
    usda,
    usdc,
    obj,
    dae,
    scn,
    c3dmat,
    unknown
};

const std::string& rawValue(PBRDocumentFileType type);
// Exactly one of the 16 raw values (case-sensitive); none for any other text.
template <> std::optional<PBRDocumentFileType> fromRawValue<PBRDocumentFileType>(std::string_view text);

namespace fileTypes {

using FileType = PBRDocumentFileType;

// The extension without a dot ("pbrp"); both text forms of glTF have "gltf".
const std::string& fileExtension(FileType type);
// The display label; a fixed English text.
const std::string& localizedString(FileType type);
// The descriptive text, shown as the tool tip of the type's menu item.
const std::string& infoString(FileType type);

// The type for a file-name extension: "pbr", "pbrp", "gltf" and "glb" first, then any raw value, else unknown.
// Exact and case-sensitive: "JPG" and "PBR" are unknown.
FileType fileTypeFor(std::string_view extension);
// The same on the extension of the last path component (empty when it has none).
FileType fileTypeForURL(const std::filesystem::path& url);

const std::vector<FileType>& documentTypes(); // pbrPackage, pbr
const std::vector<FileType>& sceneTypes();    // scn, obj, dae, usdz, usda, usdc
const std::vector<FileType>& mapsTypes();
const std::vector<FileType>& imageTypes();
const std::vector<FileType>& usdTypes();
const std::vector<FileType>& gltfTypes();
const std::vector<FileType>& cheetahTypes();
// Whether the type is one of usdTypes().
bool isUSDType(FileType type);
// The types the import panel offers: scene types followed by glTF types until a program replaces the list.
// Thread-safe.
std::vector<FileType> importTypes();
void setImportTypes(std::vector<FileType> types);

} // namespace fileTypes

} // namespace surfkit
