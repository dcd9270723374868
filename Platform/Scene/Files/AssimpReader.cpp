#include "Platform/Scene/Files/AssimpReader.h"

#include <array>
#include <cctype>
#include <string_view>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/ImporterProcess.h"
#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene {

namespace {

constexpr std::array<std::string_view, 5> kFormats = {"obj", "dae", "ply", "stl", "fbx"};

} // namespace

bool AssimpReader::reads(const std::string& extension) {
    std::string kind = extension;
    for (char& c : kind)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string_view format : kFormats) {
        if (kind == format) return true;
    }
    return false;
}

ScenePtr AssimpReader::read(const std::filesystem::path& path, const SceneLoadingOptions& options) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = platform::foundation::readFileBytes(path);
    } catch (const platform::foundation::FileError& e) {
        throw SceneFileError(SceneFileError::Code::unreadable, path, e.failureReason());
    }
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return readData(bytes, extension, std::filesystem::absolute(path), options);
}

ScenePtr AssimpReader::readData(std::span<const std::uint8_t> bytes, const std::string& extension,
                                const std::filesystem::path& file, const SceneLoadingOptions& options) {
    if (!reads(extension))
        throw SceneFileError(SceneFileError::Code::unsupportedFormat, file,
                             "\"" + extension + "\" files are not read through Assimp");
    if (bytes.empty()) throw SceneFileError(SceneFileError::Code::malformed, file, "the file is empty");
    return detail::importInHelper(bytes, extension, file, options);
}

} // namespace platform::scene
