#include "Platform/Scene/Files/SceneLoadingOptions.h"

namespace platform::scene {

SceneLoadingOptions SceneLoadingOptions::forFile(const std::filesystem::path& file) {
    SceneLoadingOptions options;
    if (file.extension() == ".obj") {
        const std::filesystem::path textures = file.parent_path() / "textures";
        std::error_code error;
        if (std::filesystem::is_directory(textures, error)) options.assetDirectories.push_back(textures);
    }
    return options;
}

} // namespace platform::scene
