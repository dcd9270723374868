// The "KHR_materials_clearcoat" record of a material: the clear-coat layer's strength and roughness, its packed
// texture (intensity in red, roughness in green, so it serves as both the coat and the coat roughness texture) and
// its normal map. The two factors are always written, the textures when present.
#pragma once

#include <functional>

#include "SurfkitCore/Export/GLTFAsset.h"
#include "SurfkitCore/Export/GLTFJSONValue.h"

namespace surfkit {

struct KHRMaterialClearCoat {
    static constexpr const char* extensionName = "KHR_materials_clearcoat";

    float clearcoatFactor = 0;
    float clearcoatRoughnessFactor = 0;
    GLTFTextureInfoPtr clearcoatTexture;
    GLTFTextureInfoPtr clearcoatNormalTexture;

    // The texture references are encoded by the caller, which knows their positions.
    using TextureInfoEncoder = std::function<GLTFJSONValue(const GLTFTextureInfo&)>;
    GLTFJSONValue encode(const TextureInfoEncoder& textureInfo) const;
};

} // namespace surfkit
