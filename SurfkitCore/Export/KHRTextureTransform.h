// The "KHR_texture_transform" record of a texture reference: offset, scale and rotation of the texture coordinates
// and the set they read. Encodes only the values that differ from their defaults (a NaN counts as different).
#pragma once

#include <array>
#include <cstdint>

#include "SurfkitCore/Export/GLTFJSONValue.h"

namespace surfkit {

struct KHRTextureTransform {
    static constexpr const char* extensionName = "KHR_texture_transform";

    std::array<float, 2> offset{0, 0};
    std::array<float, 2> scale{1, 1};
    float rotation = 0; // radians, 0 up to 2 pi
    std::int64_t texCoord = 0;

    GLTFJSONValue encode() const;
};

} // namespace surfkit
