// Internal to the Assimp reader (namespace detail): Assimp's part of reading a file, as every caller must do it: the
// format from the extension, the claim checks, file access inside the folder, the importer's settings and
// post-processing. Apart from the conversion into the scene graph so that the fuzz target can try Assimp alone on an
// input before it runs the whole reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

namespace platform::scene::detail {

// The scene Assimp read (owned by importer). Throws SceneFileError.
const aiScene& importWithAssimp(Assimp::Importer& importer, std::span<const std::uint8_t> bytes,
                                const std::string& extension, const std::filesystem::path& file);

} // namespace platform::scene::detail
