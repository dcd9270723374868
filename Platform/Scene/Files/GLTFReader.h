// Reads glTF 2.0 files (".gltf" with embedded or external buffers, ".glb") into a scene, through tinygltf.
//
// The scene is the file's default scene (its first scene when it names none): its top-level nodes below an
// unnamed root, each with its name, transform, children in file order, mesh, camera and punctual light. A mesh
// becomes one geometry shared by the nodes that use it, each primitive one element with its own material (see
// GLTFMaterials.h). Texture images are referenced, never decoded: a file beside the scene by its file URL, an image
// stored in a buffer of a file by a ranged file URL into that file, an embedded image by its bytes.
//
// Reading never touches the network and reads no file outside the scene's folder; every count, offset and stride is
// measured against the data before anything is allocated. Any failure is a SceneFileError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "Platform/Scene/Scene.h"

namespace platform::scene {

class GLTFReader {
public:
    // A ".gltf" or ".glb" file (told apart by their first bytes).
    static ScenePtr read(const std::filesystem::path& path);

    // The same from bytes in memory: binary tells a GLB container from JSON text, file is the path the bytes stand
    // for (external buffers are looked for in its folder; images in the GLB's own buffer get ranged URLs into it).
    static ScenePtr readData(std::span<const std::uint8_t> bytes, bool binary, const std::filesystem::path& file);
};

} // namespace platform::scene
