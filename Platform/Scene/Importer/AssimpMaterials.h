// Internal to the Assimp reader (namespace detail): the materials of an Assimp scene as physically based materials,
// mapped like glTF's (see GLTFMaterials.h): base or diffuse colour and texture, metalness and roughness (roughness from
// the specular exponent when the file gives none: sqrt(2 / (exponent + 2))), normal (a bump map counts as one),
// occlusion, emission, clear coat, opacity as transparency, double-sidedness; per texture its coordinate set,
// wrapping and transform. Colours are taken as stored (sRGB-encoded). Names: the material's own, else
// "Material_<index>".
//
// Texture files are found as the file names them, else by their file name in the scene's folder and then in each
// further asset folder; a texture found nowhere keeps its reference inside the folder (a missing image draws as
// such). References that lead outside the folder are dropped. Embedded textures become their bytes (compressed) or a
// bitmap (raw texels).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <assimp/scene.h>

#include "Platform/Scene/Material.h"

namespace platform::scene::detail {

class AssimpTextures {
public:
    AssimpTextures(const aiScene& scene, std::filesystem::path folder, std::vector<std::filesystem::path> assetFolders);
    // The contents for a texture reference of a material; none when there is nothing to show.
    Value contents(const aiString& reference) const;

private:
    const aiScene& scene_;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> assetFolders_;
};

MaterialPtr assimpMaterial(const aiMaterial& source, unsigned index, const AssimpTextures& textures);

// A name from an Assimp scene as UTF-8: files written by older tools hold Latin-1, whose bytes are converted when the
// text is not valid UTF-8 already.
std::string utf8Text(const aiString& text);

} // namespace platform::scene::detail
