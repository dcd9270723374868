/*
 * Describes the file types for documents, images, scenes and exports through one table indexed by
 * the enum value, and groups them into lists for callers. Raw values, extensions and display texts
 * come from that table, while finding a type from an extension also needs a few explicit cases.
 * The groups are constant. The import types are the one changeable list, shared by the whole
 * process and guarded by a mutex.
 */
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {

using fileTypes::FileType;

// The raw value identifies a type and differs between rows, while the extension may repeat: "gltf"
// stands in two rows.
struct TypeRow {
    std::string rawValue;
    std::string fileExtension;
    std::string label;
    std::string info;
};

// Must equal the number of rows and of enum values. A count that is too large would leave blank
// rows at the end, and an empty text would then match one of them in fromRawValue.
constexpr std::size_t kTypeCount = 16;

// Row order is part of the contract, since row() and fromRawValue convert between position and
// enum value by a plain cast. Inserting or moving a row requires the same change in the enum.
// Being a static inside a function, the table is built on first use and is thus ready for callers
// that run during static initialisation.
const std::array<TypeRow, kTypeCount>& rows() {
    static const std::array<TypeRow, kTypeCount> table{{
        {"PBRMaterial", "pbr", "PBR Document (using resource references)",
         "Document format as a JSON text-based .pbr file, with all settings for a PBR material and references to "
         "used image files."},
        {"PBRMaterialPackage", "pbrp", "PBR Document Package (copying resources)",
         "Document format as a wrapper folder containg a JSON text-based Configuration.json file, with all settings "
         "for a PBR material and all used image files."},
        {"maps", "maps", "Maps", "Exports the images of the selected filters."},
        {"jpg", "jpg", "JPEG", "JPEG image files"},
        {"png", "png", "PNG", "PNG image files"},
        {"GLTFEmbedded", "gltf", "glTF",
         "Export a JSON text-based .gltf file, with all mesh data and image data encoded (using Base64) within the "
         "file."},
        {"GLTFPlusBin", "gltf", "glTF + bin + textures",
         "Export a JSON text-based .gltf file describing the overall structure, along with a .bin file containing "
         "mesh and vector data, and optionally a number of .png or .jpg files containing image textures referenced by "
         "the .gltf file."},
        {"GLTFBinary", "glb", "glb",
         "Export a single .glb file with all mesh data, image textures, and related information packed into a single "
         "binary file."},
        {"usdz", "usdz", "USD package (.usdz)", "Export a Pixar USD package (.usdz)."},
        {"usda", "usda", "USD text format (.usda)",
         "Export a Pixar USD text format (.usda) file and a textures folder."},
        {"usdc", "usdc", "USD binary (.usdc)", "Export a Pixar USD binary (.usdc) file and a textures folder."},
        {"obj", "obj", "Wavefront (.obj)", "Export a Wavefront (.obj) file."},
        {"dae", "dae", "Collada (.dae)", "Export a Collada (.dae) file."},
        {"scn", "scn", "SceneKit (.scn)", "Export a SceneKit (.scn) file."},
        {"c3dmat", "c3dmat", "Cheetah3D (.c3dmat)", "Material definition for Cheetah 3D (.c3dmat)."},
        {"unknown", "unknown", "unknown", "Export a .unknown file."},
    }};
    return table;
}

const TypeRow& row(FileType type) {
    return rows().at(static_cast<std::size_t>(type));
}

std::mutex& importTypesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the shared list, so the caller must hold importTypesMutex() for as long
// as it uses it. The list starts as the six scene types followed by the three glTF types, nine in
// all, and is built once on the first call.
std::vector<FileType>& importTypesSlot() {
    static std::vector<FileType> types = [] {
        // A copy of the constant list, so appending the glTF types does not alter sceneTypes().
        auto list = fileTypes::sceneTypes();
        const auto& gltf = fileTypes::gltfTypes();
        list.insert(list.end(), gltf.begin(), gltf.end());
        return list;
    }();
    return types;
}

} // namespace

const std::string& rawValue(PBRDocumentFileType type) {
    return row(type).rawValue;
}

// Compares exactly, including case, and returns the position of the matching row as the type.
// "usdz" matches the row at index 8, while "gltf" matches none because it is an extension and not
// a raw value.
template <> std::optional<PBRDocumentFileType> fromRawValue<PBRDocumentFileType>(std::string_view text) {
    for (std::size_t i = 0; i < kTypeCount; ++i)
        if (rows()[i].rawValue == text) return static_cast<PBRDocumentFileType>(i);
    return std::nullopt;
}

namespace fileTypes {

const std::string& fileExtension(FileType type) {
    return row(type).fileExtension;
}
const std::string& localizedString(FileType type) {
    return row(type).label;
}
const std::string& infoString(FileType type) {
    return row(type).info;
}

// The explicit cases cover extensions that differ from the raw value, such as "pbr" for
// "PBRMaterial". They also settle "gltf", shared by two types, in favour of the embedded one. The
// remaining types use the same text for both, so "obj" is found by raw value, and a text that
// matches nothing gives unknown.
FileType fileTypeFor(std::string_view extension) {
    if (extension == "pbr") return FileType::pbr;
    if (extension == "pbrp") return FileType::pbrPackage;
    if (extension == "gltf") return FileType::glTFEmbedded;
    if (extension == "glb") return FileType::glTFBinary;
    return fromRawValue<FileType>(extension).value_or(FileType::unknown);
}

FileType fileTypeForURL(const std::filesystem::path& url) {
    return fileTypeFor(text::pathExtension(url.string()));
}

const std::vector<FileType>& documentTypes() {
    static const std::vector<FileType> list{FileType::pbrPackage, FileType::pbr};
    return list;
}

// The order carries over to the start of the default import types.
const std::vector<FileType>& sceneTypes() {
    static const std::vector<FileType> list{FileType::scn,  FileType::obj,  FileType::dae,
                                            FileType::usdz, FileType::usda, FileType::usdc};
    return list;
}

const std::vector<FileType>& mapsTypes() {
    static const std::vector<FileType> list{FileType::maps};
    return list;
}

const std::vector<FileType>& imageTypes() {
    static const std::vector<FileType> list{FileType::jpg, FileType::png};
    return list;
}

const std::vector<FileType>& usdTypes() {
    static const std::vector<FileType> list{FileType::usdz, FileType::usda, FileType::usdc};
    return list;
}

const std::vector<FileType>& gltfTypes() {
    static const std::vector<FileType> list{FileType::glTFEmbedded, FileType::glTFPlusBin, FileType::glTFBinary};
    return list;
}

const std::vector<FileType>& cheetahTypes() {
    static const std::vector<FileType> list{FileType::c3dmat};
    return list;
}

bool isUSDType(FileType type) {
    const auto& usd = usdTypes();
    return std::find(usd.begin(), usd.end(), type) != usd.end();
}

// Returns a copy made while the lock is held, so the caller can go through it without locking and
// a later setImportTypes does not affect it.
std::vector<FileType> importTypes() {
    std::lock_guard lock(importTypesMutex());
    return importTypesSlot();
}

// Replaces the whole list, defaults included; nothing is merged, and an empty list is accepted. To
// extend the present types, a caller has to pass them along with the new ones. Reading the list
// and then setting it takes the lock twice, so another thread's change can fall in between.
void setImportTypes(std::vector<FileType> types) {
    std::lock_guard lock(importTypesMutex());
    importTypesSlot() = std::move(types);
}

} // namespace fileTypes

} // namespace surfkit
