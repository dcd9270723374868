// Reads a scene file of any kind this system opens as a scene source, chosen by its extension (in any case):
// ".obj", ".dae", ".ply", ".stl" and ".fbx" through Assimp, ".scn" (our own scene archive), ".usda", ".usdc" and
// ".usdz" through USDReader. glTF files have their own reader (GLTFReader), which callers pick by their exact
// extension. Any other kind gives a SceneFileError (unsupported format), which callers treat as an unreadable file.
#pragma once

#include <filesystem>

#include "Platform/Scene/Files/SceneLoadingOptions.h"
#include "Platform/Scene/Scene.h"

namespace platform::scene {

class SceneSource {
public:
    // Throws SceneFileError.
    static ScenePtr read(const std::filesystem::path& path, const SceneLoadingOptions& options = {});
};

} // namespace platform::scene
