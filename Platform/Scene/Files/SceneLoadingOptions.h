// How a scene file is read besides what the file itself says. Every reader converts to metres and to a Y-up frame
// where the file tells its units and up axis (COLLADA, FBX; USD, which means centimetres where a layer says
// nothing); glTF is metric and Y-up by definition, and OBJ, PLY and STL carry no such information.
#pragma once

#include <filesystem>
#include <vector>

namespace platform::scene {

struct SceneLoadingOptions {
    // Further folders where texture files are looked for by their file name, after the scene file's own folder.
    std::vector<std::filesystem::path> assetDirectories;

    // The options a scene file is read with: for a ".obj" file (the extension exactly) the "textures" folder beside
    // it, when that is a folder, as an absolute path (a relative file is taken in the working folder).
    static SceneLoadingOptions forFile(const std::filesystem::path& file);
};

} // namespace platform::scene
