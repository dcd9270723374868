/*
 * Looks up what each export format offers in one static table and keeps the user's last choices in
 * the user defaults. The enumerator's number selects the table row, and the row's raw value serves
 * both as the text form and as the stem of the defaults keys. The functions taking a text first
 * resolve it to a format and then call their enum counterparts, so reading and storing follow one
 * path. Storing skips absent values, which means a choice can be replaced here but not cleared.
 */
#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"

#include <array>

#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/UserDefaults.h"

namespace surfkit {

namespace {

using Types = std::vector<PBRDocumentFileType>;

struct FormatRow {
    std::string rawValue;
    bool hasExtension;
    std::vector<std::string> allowedFileTypes;
    // A function and not a list, so the document model's list is fetched on each call and not
    // while the table is being built.
    const Types& (*fileTypes)();
};

// Rows must stand in the order of the enumerators, since both conversions cast between index and
// format: usdz is number 5 and so takes the sixth row. A new format needs its row at the same
// position and a larger array size. The table is built once, on first use.
const std::array<FormatRow, 8>& rows() {
    static const std::array<FormatRow, 8> table{{
        {"gltf", true, {"gltf", "glb"}, fileTypes::gltfTypes},
        {"glb", true, {"gltf", "glb"}, fileTypes::gltfTypes},
        {"png", false, {"jpg", "png"}, fileTypes::mapsTypes},
        {"scn", true, {"scn"}, fileTypes::sceneTypes},
        {"dae", true, {"dae"}, fileTypes::sceneTypes},
        {"usdz", true, {"usdz", "usdc", "usda"}, fileTypes::usdTypes},
        {"obj", true, {"obj"}, fileTypes::sceneTypes},
        {"c3dmat", true, {"c3dmat"}, fileTypes::cheetahTypes},
    }};
    return table;
}

const FormatRow& row(ExportSaveFormat format) {
    // at() throws std::out_of_range for a number cast to the enum that has no row.
    return rows().at(static_cast<std::size_t>(format));
}

constexpr const char* fileTypeSuffix = ".fileType";
constexpr const char* imageTypeSuffix = ".imageType";
constexpr const char* textureSizeSuffix = ".textureSize";

platform::foundation::UserDefaults& defaults() {
    return platform::foundation::UserDefaults::standard();
}

std::optional<PBRDocumentFileType> storedType(const std::string& key) {
    const auto text = defaults().string(key);
    return text ? fromRawValue<PBRDocumentFileType>(*text) : std::nullopt;
}

// An absent type leaves an earlier stored one in place.
void storeType(const std::string& key, std::optional<PBRDocumentFileType> type) {
    if (type) defaults().setString(key, rawValue(*type));
}

} // namespace

const std::string& rawValue(ExportSaveFormat format) {
    return row(format).rawValue;
}

template <> std::optional<ExportSaveFormat> fromRawValue<ExportSaveFormat>(std::string_view text) {
    // The index found is the enumerator's number, the reverse of row(): "obj" is found at 6, which
    // is wavefront.
    for (std::size_t i = 0; i < rows().size(); ++i)
        if (rows()[i].rawValue == text) return static_cast<ExportSaveFormat>(i);
    return std::nullopt;
}

namespace exportSaveFormats {

std::optional<std::string> fileExtension(ExportSaveFormat format) {
    if (!row(format).hasExtension) return std::nullopt;
    return row(format).rawValue;
}

const std::vector<std::string>& allowedFileTypes(ExportSaveFormat format) {
    return row(format).allowedFileTypes;
}

const Types& fileTypes(ExportSaveFormat format) {
    return row(format).fileTypes();
}

const Types& imageTypes(ExportSaveFormat) {
    // A name before :: is looked up among namespaces and types only, so this is the document
    // model's namespace and not the function fileTypes above.
    return fileTypes::imageTypes();
}

std::optional<std::filesystem::path> preferredExportFolder(ExportSaveFormat format) {
    // A stored folder wins for every format and is returned without checking that it exists. Only
    // c3d has a fallback, and that too is none when there is no data folder.
    if (const auto path = defaults().string(rawValue(format))) return std::filesystem::path(*path);
    if (format != ExportSaveFormat::c3d) return std::nullopt;
    const auto data = platform::foundation::dataHome();
    if (!data) return std::nullopt;
    return *data / "Cheetah3D" / "Materials";
}

void registerPreferredExportFolder(ExportSaveFormat format, const std::optional<std::filesystem::path>& url) {
    if (url) defaults().setString(rawValue(format), url->string());
}

std::optional<PBRDocumentFileType> preferredExportFileType(ExportSaveFormat format) {
    return storedType(rawValue(format) + fileTypeSuffix);
}

void registerPreferredExportFileType(ExportSaveFormat format, std::optional<PBRDocumentFileType> fileType) {
    storeType(rawValue(format) + fileTypeSuffix, fileType);
}

std::optional<PBRDocumentFileType> preferredExportImageType(ExportSaveFormat format) {
    return storedType(rawValue(format) + imageTypeSuffix);
}

void registerPreferredExportImageType(ExportSaveFormat format, std::optional<PBRDocumentFileType> imageType) {
    storeType(rawValue(format) + imageTypeSuffix, imageType);
}

std::optional<int> preferredExportTextureSize(ExportSaveFormat format) {
    // Written as an integer but read back as text, so this relies on the defaults handing out a
    // number in text form: 2048 comes back as "2048" and is parsed again.
    const auto text = defaults().string(rawValue(format) + textureSizeSuffix);
    return text ? platform::foundation::parseInt(*text) : std::nullopt;
}

void registerPreferredExportTextureSize(ExportSaveFormat format, std::optional<int> textureSize) {
    if (textureSize) defaults().setInteger(rawValue(format) + textureSizeSuffix, *textureSize);
}

std::vector<std::string> allowedFileTypes(std::string_view format) {
    // Passing the enum selects the other overload, so this does not call itself.
    if (const auto known = fromRawValue<ExportSaveFormat>(format)) return allowedFileTypes(*known);
    return {std::string(format)};
}

std::optional<std::filesystem::path> exportFolder(std::string_view format) {
    const auto known = fromRawValue<ExportSaveFormat>(format);
    return known ? preferredExportFolder(*known) : std::nullopt;
}

std::optional<PBRDocumentFileType> exportFileType(std::string_view format) {
    const auto known = fromRawValue<ExportSaveFormat>(format);
    return known ? preferredExportFileType(*known) : std::nullopt;
}

std::optional<PBRDocumentFileType> exportImageType(std::string_view format) {
    const auto known = fromRawValue<ExportSaveFormat>(format);
    return known ? preferredExportImageType(*known) : std::nullopt;
}

std::optional<int> exportTextureSize(std::string_view format) {
    const auto known = fromRawValue<ExportSaveFormat>(format);
    return known ? preferredExportTextureSize(*known) : std::nullopt;
}

void registerExportFolder(const std::optional<std::filesystem::path>& url, std::string_view format) {
    if (const auto known = fromRawValue<ExportSaveFormat>(format)) registerPreferredExportFolder(*known, url);
}

void registerExport(const std::optional<std::filesystem::path>& url, std::optional<PBRDocumentFileType> fileType,
                    std::optional<PBRDocumentFileType> imageType, std::optional<int> textureSize,
                    std::string_view format) {
    const auto known = fromRawValue<ExportSaveFormat>(format);
    if (!known) return;
    // Each part is stored or skipped on its own. Registering "gltf" with just a texture size
    // writes "gltf.textureSize" and keeps the folder and types remembered earlier.
    registerPreferredExportFolder(*known, url);
    registerPreferredExportFileType(*known, fileType);
    registerPreferredExportImageType(*known, imageType);
    registerPreferredExportTextureSize(*known, textureSize);
}

} // namespace exportSaveFormats

} // namespace surfkit
