/*
 * Loads a USD scene in three steps: get the bytes, compose the layers into one stage, build the
 * scene graph from it. read() adds the file access and an absolute path, then shares readData()
 * with callers that already hold bytes. Textures are resolved late, through a callback that turns
 * the stage's "file:" and "zip:" keys into URLs.
 */
#include "Platform/Scene/Files/USD/USDReader.h"

#include <cctype>
#include <cstring>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/FileReferences.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/USD/USDSceneBuilder.h"
#include "Platform/Scene/Files/USD/USDStage.h"
#include "Platform/Scene/Files/ZipReader.h"

namespace platform::scene {

namespace {

bool isZip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

} // namespace

bool USDReader::reads(const std::string& extension) {
    std::string kind = extension;
    // The cast matters: tolower() is undefined for negative values, which a plain char may hold.
    for (char& c : kind)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return kind == "usda" || kind == "usdc" || kind == "usdz";
}

ScenePtr USDReader::read(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = foundation::readFileBytes(path);
    } catch (const foundation::FileError& e) {
        throw SceneFileError(SceneFileError::Code::unreadable, path, e.failureReason());
    }
    return readData(bytes, std::filesystem::absolute(path));
}

ScenePtr USDReader::readData(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) {
    if (bytes.empty()) throw SceneFileError(SceneFileError::Code::malformed, file, "the file is empty");
    detail::usd::LayerSource source;
    source.file = file;
    source.bytes = bytes;
    source.isPackage = isZip(bytes);
    if (source.isPackage) source.members = detail::zipMembers(bytes, file);
    const detail::usd::ComposedStage stage = detail::usd::composeStage(source);

    const auto assets = [&](const std::string& key) -> Value {
        if (key.starts_with("file:")) return Value(URL::fileURL(key.substr(std::strlen("file:"))));
        // A packaged texture becomes the URL of its byte range inside the package, which takes a
        // path. Without one, or for an unknown key or member, the result is an empty Value and
        // applyTexture() leaves the slot alone.
        if (!key.starts_with("zip:") || file.empty()) return {};
        const std::string name = key.substr(std::strlen("zip:"));
        for (const detail::ZipMember& m : source.members)
            if (m.name == name) return Value(detail::rangedFileURL(file, m.offset, m.size));
        return {};
    };
    return detail::usd::buildScene(stage, assets, file);
}

} // namespace platform::scene
