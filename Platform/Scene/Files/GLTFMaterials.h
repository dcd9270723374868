// Internal to the glTF reader (namespace detail): glTF metallic-roughness materials, with the clear-coat and
// texture-transform extensions, as physically based materials of the scene graph.
//
// - Base colour: the texture, else the factor's colour (glTF factors are linear; colour slots of the slot table hold
//   sRGB-encoded colours, so the factor is encoded). The factor's alpha becomes the transparency; OPAQUE draws with the
//   replace blend mode, BLEND and MASK blend by alpha, and MASK keeps its cutoff as the custom value "alphaCutoff".
// - Metallic-roughness texture: roughness reads its green channel, metalness its blue, each scaled by its factor
//   (the property's intensity); without a texture the factors are the contents. Occlusion reads red, scaled by its
//   strength; normal and clear-coat normal scale by their scale; emission is its texture or its factor's colour.
// - Clear coat: factor and roughness factor as for metalness and roughness (red and green channels of their
//   textures).
// - Textures: contents as given by the image table (a file URL, a ranged file URL or the image's bytes); the sampler
//   sets wrapping and filtering (no sampler: repeat, linear); the texture coordinate set is the mapping channel; the
//   texture transform becomes the contents transform.
// - Names: the material's own, else "Material_<index>"; primitives without material share "DefaultMaterial".
#pragma once

#include <filesystem>
#include <vector>

#include <tiny_gltf.h>

#include "Platform/Scene/Material.h"

namespace platform::scene::detail {

inline constexpr const char* kDefaultMaterialName = "DefaultMaterial";

// A linear colour component (glTF's factors and light colours) as the sRGB-encoded value the scene graph's colours
// hold, clamped to 0...1.
double sRGBEncoded(double linear);

class GLTFMaterialBuilder {
public:
    // imageContents holds the contents of each image of the model (none for an image without usable data).
    GLTFMaterialBuilder(const tinygltf::Model& model, std::vector<Value> imageContents, std::filesystem::path file);

    // The material of that index (-1: the default material), made once and shared by every primitive using it.
    // Throws SceneFileError (malformed) for a material or texture index that does not exist.
    MaterialPtr material(int index);

private:
    MaterialPtr make(int index) const;
    // Sets the property's contents and sampling from a texture; false (property unchanged) when the texture has no
    // usable image.
    bool applyTexture(MaterialProperty& property, int texture, int texCoord, const tinygltf::Value& transform) const;

    const tinygltf::Model& model_;
    std::vector<Value> imageContents_;
    std::filesystem::path file_;
    std::vector<MaterialPtr> made_;
    MaterialPtr default_;
};

} // namespace platform::scene::detail
