#include "SurfkitCore/Export/KHRMaterialClearCoat.h"

namespace surfkit {

GLTFJSONValue KHRMaterialClearCoat::encode(const TextureInfoEncoder& textureInfo) const {
    GLTFJSONValue json = GLTFJSONValue::object();
    json["clearcoatFactor"] = clearcoatFactor;
    json["clearcoatRoughnessFactor"] = clearcoatRoughnessFactor;
    if (clearcoatTexture) {
        json["clearcoatTexture"] = textureInfo(*clearcoatTexture);
        json["clearcoatRoughnessTexture"] = textureInfo(*clearcoatTexture);
    }
    if (clearcoatNormalTexture) json["clearcoatNormalTexture"] = textureInfo(*clearcoatNormalTexture);
    return json;
}

} // namespace surfkit
