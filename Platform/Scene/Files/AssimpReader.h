// Reads the scene files that go through Assimp: ".obj" (with its ".mtl"), ".dae", ".ply", ".stl" and ".fbx".
//
// The scene holds the file's top-level nodes below an unnamed root, with the file's unit scale and up-axis turn
// folded into their transforms, so that they come out in metres and Y up (COLLADA: its unit and up axis; FBX: its
// unit scale and axis settings). Meshes are triangulated, identical vertices joined, smooth normals and tangents made
// where the file has none, and texture coordinates flipped to a top-left origin; a node's meshes become one geometry
// with one element per mesh and primitive kind. Meshes hung directly on the file's root (STL, PLY) go into one node
// named after the file. Materials: see AssimpMaterials.h.
//
// Counts that a PLY or FBX file declares ahead of its data are checked against the bytes before Assimp reads them,
// Assimp may open only files inside the scene's folder, and every failure is a SceneFileError. Assimp itself crashes
// on some malformed files: read and readData run it in a helper process (see ImporterProcess.h), so that such a file
// is an error like any other.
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
    static ScenePtr read(const std::filesystem::path& path, const SceneLoadingOptions& options = {});

    // The same from bytes: extension ("obj" ...) picks the format; file is the path the bytes stand for, whose folder
    // is where referenced files are looked for (an empty path: no other file is read).
    static ScenePtr readData(std::span<const std::uint8_t> bytes, const std::string& extension,
                             const std::filesystem::path& file, const SceneLoadingOptions& options = {});

    // readData in this process, for the helper itself and for fuzzing: a file that crashes Assimp crashes the caller.
    static ScenePtr readDataInProcess(std::span<const std::uint8_t> bytes, const std::string& extension,
                                      const std::filesystem::path& file, const SceneLoadingOptions& options = {});
};

} // namespace platform::scene
