#include "SurfkitCore/Export/ExportNames.h"

#include <utf8proc.h>

#include "Platform/Foundation/Text.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace surfkit {

namespace {

constexpr const char* textureFolderSuffix = "_textures";

// The code point at the start of text and its length in bytes; a byte that starts no UTF-8 sequence is one
// character of its own that matches nothing.
struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

Decoded decode(std::string_view text) {
    utf8proc_int32_t codePoint = -1;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                         static_cast<utf8proc_ssize_t>(text.size()), &codePoint);
    if (length < 1 || codePoint < 0) return {0xFFFFFFFF, 1};
    return {static_cast<char32_t>(codePoint), static_cast<std::size_t>(length)};
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Unicode's White_Space property.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isRemoved(char32_t c) {
    return c == '<' || c == '>' || c == ',';
}

// A path separator of this system or of another: other programs (Assimp among them) read "\\" as one.
bool isSeparator(char32_t c) {
    return c == '/' || c == '\\';
}

bool isReplaced(char32_t c) {
    return isWhiteSpace(c) || isControl(c) || c == '@' || isSeparator(c);
}

// Where an item's texture is when nothing is named: its path, else its text contents, else none.
std::optional<std::string> itemsOwnPath(const ExportItem& item) {
    if (item.path) return item.path;
    if (const std::string* contents = item.contents.text()) return *contents;
    return std::nullopt;
}

} // namespace

std::string exportDelimiter() {
    const std::string delimiter = exportOptions::stringValue(ExportOptions::delimiter);
    std::string safe;
    for (std::size_t i = 0; i < delimiter.size();) {
        const Decoded d = decode(std::string_view(delimiter).substr(i));
        if (!(isControl(d.codePoint) || isSeparator(d.codePoint) || isRemoved(d.codePoint)))
            safe.append(delimiter, i, d.length);
        i += d.length;
    }
    return safe;
}

std::string exportSafeName(std::string_view name) {
    const std::string delimiter = exportDelimiter();
    std::string safe;
    safe.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const Decoded d = decode(name.substr(i));
        if (isReplaced(d.codePoint))
            safe += delimiter;
        else if (!isRemoved(d.codePoint))
            safe.append(name.substr(i, d.length));
        i += d.length;
    }
    return safe;
}

std::string exportBaseName(const std::filesystem::path& url) {
    const std::string last = platform::foundation::lastPathComponent(url.string());
    return exportSafeName(platform::foundation::stringByDeletingPathExtension(last));
}

std::string textureFolderName(const std::filesystem::path& url) {
    return exportBaseName(url) + textureFolderSuffix;
}

std::filesystem::path textureFolderURL(const std::filesystem::path& url) {
    return url.parent_path() / textureFolderName(url);
}

std::string itemTextureBaseName(std::string_view name, std::string_view mapName) {
    return exportSafeName(name) + exportDelimiter() + std::string(mapName);
}

std::string sceneImageFileName(std::string_view materialName, std::string_view nodeName, std::string_view mapName,
                               std::string_view imageType) {
    return exportSafeName(materialName) + "_" + exportSafeName(nodeName) + "_" + std::string(mapName) + "." +
           std::string(imageType);
}

std::optional<std::string> texturePath(const TextureNaming& naming, const ExportItem& item, const TextureFolder& folder,
                                       std::string_view imageType, bool useRelative, bool includeNodeName) {
    using Place = TextureNaming::Place;
    if (naming.place == Place::itemPath) return itemsOwnPath(item);
    std::optional<std::string> extension;
    if (const std::string* source = item.contents.text())
        extension = platform::foundation::pathExtension(*source);
    else if (item.hasImageContents() || naming.place == Place::packageFolder)
        extension = std::string(imageType);
    if (!extension) return itemsOwnPath(item);
    const bool withNode = includeNodeName && naming.place != Place::packageFolder;
    const std::string name = exportSafeName(withNode ? item.imageName()
                                                     : item.materialName.value_or(Configuration::UntitledMaterialName) +
                                                           std::string(naming.joiner) + item.mapName);
    const std::string file = extension->empty() ? name : name + "." + *extension;
    if (useRelative) return folder.relative + "/" + file;
    if (!folder.absolute) return std::nullopt;
    return (*folder.absolute / file).string();
}

} // namespace surfkit
