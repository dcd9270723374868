// The Assimp reader at work, in the process that calls it: the part of AssimpReader that runs inside the scene
// importer's own process (lumatex-scene-import), and in the fuzz target. Programs call AssimpReader instead.
//
// The scene holds the file's top-level nodes below an unnamed root, with the file's unit scale and up-axis turn
// folded into their transforms, so that they come out in metres and Y up (COLLADA: its unit and up axis; FBX: its
// unit scale and axis settings). Meshes are triangulated, identical vertices joined, smooth normals and tangents made
// where the file has none, and texture coordinates flipped to a top-left origin; a node's meshes become one geometry
// with one element per mesh and primitive kind. Meshes hung directly on the file's root (STL, PLY) go into one node
// named after the file. Materials: see AssimpMaterials.h.
//
// Counts that a PLY or FBX file declares ahead of its data are checked against the bytes before Assimp reads them,
// and Assimp may open only files inside the scene's folder. A file that crashes Assimp crashes the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "Platform/Scene/Files/SceneLoadingOptions.h"
#include "Platform/Scene/Scene.h"

namespace platform::scene {

class AssimpSceneReader {
public:
    // extension ("obj" ...) picks the format; file is the path the bytes stand for, whose folder is where referenced
    // files are looked for (an empty path: no other file is read). Throws SceneFileError.
    static ScenePtr read(std::span<const std::uint8_t> bytes, const std::string& extension,
                         const std::filesystem::path& file, const SceneLoadingOptions& options = {});
};

} // namespace platform::scene
