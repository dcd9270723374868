// The cleaning of every exported file and folder name, and the texture folder a scene export writes beside its file.
// The delimiter is the export option's (ExportOptions::delimiter, "_" when unset), read afresh on each call.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

} // namespace surfkit
