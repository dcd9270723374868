// Reads the scene files that go through Assimp: ".obj" (with its ".mtl"), ".dae", ".ply", ".stl" and ".fbx". Assimp
// crashes on some malformed files, so it runs in a helper process of its own (see ImporterProcess.h): a file that
// kills it is an error like any other, and no program but the helper loads Assimp at all. What the reading gives is
// told in Importer/AssimpSceneReader.h. Every failure is a SceneFileError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "Platform/Scene/Files/SceneLoadingOptions.h"
#include "Platform/Scene/Scene.h"

namespace platform::scene {

class AssimpReader {
public:
    // Whether files of the extension ("obj", "DAE" ..., without the dot, in any case) are read through Assimp.
    static bool reads(const std::string& extension);

    static ScenePtr read(const std::filesystem::path& path, const SceneLoadingOptions& options = {});

    // The same from bytes: extension picks the format; file is the path the bytes stand for, whose folder is where
    // referenced files are looked for (an empty path: no other file is read).
    static ScenePtr readData(std::span<const std::uint8_t> bytes, const std::string& extension,
                             const std::filesystem::path& file, const SceneLoadingOptions& options = {});
};

} // namespace platform::scene
