#include "Platform/Scene/Files/SceneLoadingOptions.h"

namespace platform::scene {

SceneLoadingOptions SceneLoadingOptions::forFile(const std::filesystem::path& file) {
    SceneLoadingOptions options;
    if (file.extension() == ".obj") {
        // Absolute, so that the textures found there have absolute file URLs whatever the working folder becomes.
        std::error_code error;
        const std::filesystem::path textures = std::filesystem::absolute(file, error).parent_path() / "textures";
        if (!error && std::filesystem::is_directory(textures, error)) options.assetDirectories.push_back(textures);
    }
    return options;
}

} // namespace platform::scene
