// The closed vocabulary of stored materials: material keys, value kinds, property sub-paths, lighting models and
// transparency modes. Each case's text is written once, in MaterialKeys.cpp, and reached through rawValue().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace surfkit {

enum class MaterialKeys {
    lighting, diffuse, normal, emission, illumination, displacement, roughness, metalness, metallic, occlusion,
    intensity, specular, reflective, transparent, multiply, ambient, occlusionIntensity, clearCoat, clearCoatNormal,
    clearCoatRoughness, glass, transparency, isLitPerPixel, isDoubleSided, fillMode, cullMode, transparencyMode,
    locksAmbientWithDiffuse, writesToDepthBuffer, colorBufferWriteMask, readsFromDepthBuffer, fresnelExponent,
    blendMode, metallicRoughnessOcclusion, KHR_materials_clearcoat
};

enum class MaterialPropertyType { color, floatValue, image, metallic, dielectric, unknown };

enum class MaterialPropertyField {
    contents, intensity, minificationFilter, magnificationFilter, mipFilter, contentsTransform, wrapS, wrapT,
    mappingChannel, textureComponents, maxAnisotropy
};

enum class MaterialLightingMode { constant, lambert, blinn, phong, pbr };

enum class MaterialTransparencyMode { none, rgb, singleLayer, dualLayer };

const std::string& rawValue(MaterialKeys key);
const std::string& rawValue(MaterialPropertyType type);
const std::string& rawValue(MaterialPropertyField field);
const std::string& rawValue(MaterialLightingMode mode);
const std::string& rawValue(MaterialTransparencyMode mode);

// The case whose text equals the given text exactly (case-sensitive); none otherwise.
template <typename E>
std::optional<E> fromRawValue(std::string_view text);

template <> std::optional<MaterialKeys> fromRawValue<MaterialKeys>(std::string_view text);
template <> std::optional<MaterialPropertyType> fromRawValue<MaterialPropertyType>(std::string_view text);
template <> std::optional<MaterialPropertyField> fromRawValue<MaterialPropertyField>(std::string_view text);
template <> std::optional<MaterialLightingMode> fromRawValue<MaterialLightingMode>(std::string_view text);
template <> std::optional<MaterialTransparencyMode> fromRawValue<MaterialTransparencyMode>(std::string_view text);

// Every case of each enumeration, in declaration order.
const std::vector<MaterialKeys>& allMaterialKeys();
const std::vector<MaterialPropertyType>& allMaterialPropertyTypes();
const std::vector<MaterialPropertyField>& allMaterialPropertyFields();
const std::vector<MaterialLightingMode>& allMaterialLightingModes();

namespace materialKeys {
// The 17 keys whose stored value is the contents of a material property, in the order property visits use.
const std::vector<MaterialKeys>& materialPropertyKeys();
bool isPropertyKey(std::string_view text);
// The scene-graph property name of a key: its own text, except metallic gives "metalness" and occlusion
// "ambientOcclusion".
const std::string& materialPropertyKey(MaterialKeys key);
// materialPropertyKey(key) + ".contents".
std::string contentsPath(MaterialKeys key);
} // namespace materialKeys

namespace transparencyModes {
// The choices the inspector offers, identified by position.
const std::vector<MaterialTransparencyMode>& allValues();
} // namespace transparencyModes

} // namespace surfkit
