#include "SurfkitCore/Export/KHRTextureTransform.h"

namespace surfkit {

namespace {

// Not equal also when the value is NaN, so that a NaN reaches the writer and fails the encoding.
bool differs(float value, float standard) {
    return !(value == standard);
}

} // namespace

GLTFJSONValue KHRTextureTransform::encode() const {
    GLTFJSONValue json = GLTFJSONValue::object();
    if (texCoord != 0) json["texCoord"] = texCoord;
    if (differs(offset[0], 0) || differs(offset[1], 0)) json["offset"] = GLTFJSONValue::floats(offset.data(), 2);
    if (differs(scale[0], 1) || differs(scale[1], 1)) json["scale"] = GLTFJSONValue::floats(scale.data(), 2);
    if (differs(rotation, 0)) json["rotation"] = rotation;
    return json;
}

} // namespace surfkit
