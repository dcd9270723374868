#include "Platform/Scene/Files/SceneSource.h"

#include <cctype>
#include <string>

#include "Platform/Scene/Files/AssimpReader.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/USD/USDReader.h"

namespace platform::scene {

ScenePtr SceneSource::read(const std::filesystem::path& path, const SceneLoadingOptions& options) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!extension.empty() && AssimpReader::reads(extension.substr(1))) return AssimpReader::read(path, options);
    if (extension == ".scn") return SceneArchive::read(path);
    if (!extension.empty() && USDReader::reads(extension.substr(1))) return USDReader::read(path);
    throw SceneFileError(SceneFileError::Code::unsupportedFormat, path,
                         "files with the extension \"" + path.extension().string() +
                             "\" are not scene files this program reads");
}

} // namespace platform::scene
