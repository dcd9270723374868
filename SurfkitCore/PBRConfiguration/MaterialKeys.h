// The closed vocabulary of stored materials: material keys, value kinds, property sub-paths, lighting models and
// transparency modes. Each case's text is written once and reached through rawValue(): the key texts in
// MaterialKeys.cpp, the property sub-paths in the scene's field table of a material property. The key of each
// material slot is in slotKeys below.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Scene/MaterialSlot.h"

namespace surfkit {

enum class MaterialKeys {
    lighting,
    diffuse,
    normal,
    emission,
    illumination,
    displacement,
    roughness,
    metalness,
    metallic,
    occlusion,
    intensity,
    specular,
    reflective,
    transparent,
    multiply,
    ambient,
    occlusionIntensity,
    clearCoat,
    clearCoatNormal,
    clearCoatRoughness,
    glass,
    transparency,
    isLitPerPixel,
    isDoubleSided,
    fillMode,
    cullMode,
    transparencyMode,
    locksAmbientWithDiffuse,
    writesToDepthBuffer,
    colorBufferWriteMask,
    readsFromDepthBuffer,
    fresnelExponent,
    blendMode,
    metallicRoughnessOcclusion,
    KHR_materials_clearcoat
};

enum class MaterialPropertyType { color, floatValue, image, metallic, dielectric, unknown };

// In the order of platform::scene::MaterialProperty::fields, whose names are their texts.
enum class MaterialPropertyField {
    contents,
    intensity,
    minificationFilter,
    magnificationFilter,
    mipFilter,
    contentsTransform,
    wrapS,
    wrapT,
    mappingChannel,
    textureComponents,
    maxAnisotropy
};

enum class MaterialLightingMode { constant, lambert, blinn, phong, pbr };

enum class MaterialTransparencyMode { none, rgb, singleLayer, dualLayer };

const std::string& rawValue(MaterialKeys key);
const std::string& rawValue(MaterialPropertyType type);
const std::string& rawValue(MaterialPropertyField field);
const std::string& rawValue(MaterialLightingMode mode);
const std::string& rawValue(MaterialTransparencyMode mode);

// The case whose text equals the given text exactly (case-sensitive); none otherwise.
template <typename E> std::optional<E> fromRawValue(std::string_view text);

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

using platform::scene::MaterialSlot;

// The key that names each material slot in stored records, in slot order (platform::scene::materialSlots): the
// slot's own name, except that records call ambientOcclusion "occlusion" and selfIllumination "illumination".
// Keys that name no slot here ("metallic", "transparency", ...) reach no slot's contents.
inline constexpr std::array<MaterialKeys, platform::scene::materialSlots.size()> slotKeys = {
    MaterialKeys::diffuse,         MaterialKeys::roughness,
    MaterialKeys::metalness,       MaterialKeys::normal,
    MaterialKeys::occlusion,       MaterialKeys::displacement,
    MaterialKeys::emission,        MaterialKeys::ambient,
    MaterialKeys::specular,        MaterialKeys::transparent,
    MaterialKeys::reflective,      MaterialKeys::multiply,
    MaterialKeys::illumination,    MaterialKeys::clearCoat,
    MaterialKeys::clearCoatNormal, MaterialKeys::clearCoatRoughness,
};

constexpr MaterialKeys slotKey(MaterialSlot slot) {
    return slotKeys[static_cast<std::size_t>(slot)];
}
// The slot a key names in stored records, or none.
constexpr std::optional<MaterialSlot> slot(MaterialKeys key) {
    for (const auto& info : platform::scene::materialSlots) {
        if (slotKey(info.slot) == key) return info.slot;
    }
    return std::nullopt;
}

constexpr bool slotKeysAreDistinct() {
    for (const auto& info : platform::scene::materialSlots) {
        if (slot(slotKey(info.slot)) != info.slot) return false;
    }
    return true;
}
static_assert(slotKeysAreDistinct(), "one key per slot, each naming only its slot");

// The 17 keys whose stored value is the contents of a material property, in the order property visits use: the
// key of every slot and "transparency", the whole material's opacity.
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
