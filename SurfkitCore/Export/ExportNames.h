// The cleaning of every exported file and folder name, the texture folder a scene export writes beside its file, and
// the texture paths of every writer class: one naming function and one small record per class. The delimiter is the
// export option's (ExportOptions::delimiter, "_" when unset), read afresh on each call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "SurfkitCore/PBRFilter/ExportItem.h"

namespace surfkit {

// The delimiter as names take it: the export option without "/", NUL and other control characters, and without
// "<", ">" and ",", which no cleaned name keeps.
std::string exportDelimiter();

// A name made safe as one file-name component: white space (Unicode's), "@", "/" and control characters become the
// delimiter, inserted as it is; "<", ">" and "," are removed. Bytes that are not UTF-8 are kept as they are.
// "Red Car@Paint (2), light" gives "Red_Car_Paint_(2)_light"; with an empty delimiter "RedCarPaint(2)light".
std::string exportSafeName(std::string_view name);

// The destination's last component without its extension, cleaned: "/Exports/My Scene.gltf" gives "My_Scene".
std::string exportBaseName(const std::filesystem::path& url);

// The folder beside the destination that holds its textures: its base name followed by "_textures".
std::string textureFolderName(const std::filesystem::path& url);
std::filesystem::path textureFolderURL(const std::filesystem::path& url);

// How one writer class names its texture files and where their paths lead.
struct TextureNaming {
    enum class Place {
        // The item's own path, else its source file, else none: nothing is named.
        itemPath,
        // The texture folder beside the scene file; an item with neither a source file nor an image keeps its own.
        sceneFolder,
        // The textures folder of the package being written; every item is named, never with its node's name.
        packageFolder,
    };
    // Joins material and map names when the node's name is not part of the name: "_" stays as it is, "@" becomes
    // the delimiter in the cleaning.
    std::string_view joiner;
    // The class's own paths: with the node's name leading (the item's label) and relative to the scene file.
    bool nodeName;
    bool relative;
    Place place;
};

// What the paths of one export start from: a relative path with this text, "/" and the file; an absolute path in
// this folder, none when there is none.
struct TextureFolder {
    std::string relative;
    std::optional<std::filesystem::path> absolute;
};

// The base name the export operation gives an item's texture file when the item has no path: the cleaned material
// (or node) name, the delimiter and the map name as it is.
std::string itemTextureBaseName(std::string_view name, std::string_view mapName);
// The file name of an image a scene writer hands the export operation: "<material>_<node>_<map>.<type>", material
// and node cleaned.
std::string sceneImageFileName(std::string_view materialName, std::string_view nodeName, std::string_view mapName,
                               std::string_view imageType);

// The records of the writer classes.
namespace textureNamings {
// SCNExporter itself (".scn" and extensions without a writer class).
inline constexpr TextureNaming scene{"_", true, false, TextureNaming::Place::itemPath};
// SceneImageExporter and those that keep its names: USD layers and glTF.
inline constexpr TextureNaming sceneImages{"_", true, false, TextureNaming::Place::sceneFolder};
inline constexpr TextureNaming obj{"_", false, true, TextureNaming::Place::sceneFolder};
inline constexpr TextureNaming dae{"_", false, false, TextureNaming::Place::sceneFolder};
inline constexpr TextureNaming usdz{"_", false, false, TextureNaming::Place::sceneFolder};
inline constexpr TextureNaming c3d{"@", false, false, TextureNaming::Place::packageFolder};
} // namespace textureNamings

// The texture path of an item. The name is the cleaned item label (with includeNodeName) or material name ("Material"
// when untitled), joiner and map name; its extension is the source file's for text contents, else the image type.
std::optional<std::string> texturePath(const TextureNaming& naming, const ExportItem& item, const TextureFolder& folder,
                                       std::string_view imageType, bool useRelative, bool includeNodeName);

} // namespace surfkit
