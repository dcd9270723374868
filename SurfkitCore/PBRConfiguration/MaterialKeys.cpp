#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"

#include <array>

namespace surfkit {

namespace {

template <typename E, size_t N>
struct Vocabulary {
    std::array<std::string, N> texts;

    const std::string& text(E value) const { return texts.at(static_cast<size_t>(value)); }
    std::optional<E> find(std::string_view candidate) const {
        for (size_t i = 0; i < N; ++i)
            if (texts[i] == candidate) return static_cast<E>(i);
        return std::nullopt;
    }
    std::vector<E> all() const {
        std::vector<E> cases;
        for (size_t i = 0; i < N; ++i) cases.push_back(static_cast<E>(i));
        return cases;
    }
};

const Vocabulary<MaterialKeys, 35>& keyTexts() {
    static const Vocabulary<MaterialKeys, 35> table{{
        "lighting", "diffuse", "normal", "emission", "illumination", "displacement", "roughness", "metalness",
        "metallic", "occlusion", "intensity", "specular", "reflective", "transparent", "multiply", "ambient",
        "occlusion.intensity", "clearCoat", "clearCoatNormal", "clearCoatRoughness", "glass", "transparency",
        "isLitPerPixel", "isDoubleSided", "fillMode", "cullMode", "transparencyMode", "locksAmbientWithDiffuse",
        "writesToDepthBuffer", "colorBufferWriteMask", "readsFromDepthBuffer", "fresnelExponent", "blendMode",
        "metallicRoughnessOcclusion", "KHR_materials_clearcoat",
    }};
    return table;
}

const Vocabulary<MaterialPropertyType, 6>& typeTexts() {
    static const Vocabulary<MaterialPropertyType, 6> table{
        {"color", "floatValue", "image", "metallic", "dielectric", "unknown"}};
    return table;
}

const Vocabulary<MaterialPropertyField, 11>& fieldTexts() {
    static const Vocabulary<MaterialPropertyField, 11> table{{
        "contents", "intensity", "minificationFilter", "magnificationFilter", "mipFilter", "contentsTransform",
        "wrapS", "wrapT", "mappingChannel", "textureComponents", "maxAnisotropy",
    }};
    return table;
}

const Vocabulary<MaterialLightingMode, 5>& lightingTexts() {
    static const Vocabulary<MaterialLightingMode, 5> table{
        {"Constant", "Lambert", "Blinn", "Phong", "Physically Based"}};
    return table;
}

const Vocabulary<MaterialTransparencyMode, 4>& transparencyTexts() {
    static const Vocabulary<MaterialTransparencyMode, 4> table{{"Default", "RGB Zero", "Single Layer", "Dual Layer"}};
    return table;
}

const std::string ambientOcclusionName = "ambientOcclusion";
const std::string contentsSuffix = ".contents";

} // namespace

const std::string& rawValue(MaterialKeys key) { return keyTexts().text(key); }
const std::string& rawValue(MaterialPropertyType type) { return typeTexts().text(type); }
const std::string& rawValue(MaterialPropertyField field) { return fieldTexts().text(field); }
const std::string& rawValue(MaterialLightingMode mode) { return lightingTexts().text(mode); }
const std::string& rawValue(MaterialTransparencyMode mode) { return transparencyTexts().text(mode); }

template <> std::optional<MaterialKeys> fromRawValue<MaterialKeys>(std::string_view text) {
    return keyTexts().find(text);
}
template <> std::optional<MaterialPropertyType> fromRawValue<MaterialPropertyType>(std::string_view text) {
    return typeTexts().find(text);
}
template <> std::optional<MaterialPropertyField> fromRawValue<MaterialPropertyField>(std::string_view text) {
    return fieldTexts().find(text);
}
template <> std::optional<MaterialLightingMode> fromRawValue<MaterialLightingMode>(std::string_view text) {
    return lightingTexts().find(text);
}
template <> std::optional<MaterialTransparencyMode> fromRawValue<MaterialTransparencyMode>(std::string_view text) {
    return transparencyTexts().find(text);
}

const std::vector<MaterialKeys>& allMaterialKeys() {
    static const auto cases = keyTexts().all();
    return cases;
}
const std::vector<MaterialPropertyType>& allMaterialPropertyTypes() {
    static const auto cases = typeTexts().all();
    return cases;
}
const std::vector<MaterialPropertyField>& allMaterialPropertyFields() {
    static const auto cases = fieldTexts().all();
    return cases;
}
const std::vector<MaterialLightingMode>& allMaterialLightingModes() {
    static const auto cases = lightingTexts().all();
    return cases;
}

namespace materialKeys {

const std::vector<MaterialKeys>& materialPropertyKeys() {
    using K = MaterialKeys;
    static const std::vector<MaterialKeys> keys{
        K::diffuse,   K::normal,     K::transparent, K::emission,  K::illumination, K::displacement,
        K::roughness, K::metalness,  K::occlusion,   K::specular,  K::reflective,   K::multiply,
        K::ambient,   K::clearCoat,  K::clearCoatNormal, K::clearCoatRoughness, K::transparency,
    };
    return keys;
}

bool isPropertyKey(std::string_view text) {
    for (MaterialKeys key : materialPropertyKeys())
        if (rawValue(key) == text) return true;
    return false;
}

const std::string& materialPropertyKey(MaterialKeys key) {
    switch (key) {
    case MaterialKeys::metallic: return rawValue(MaterialKeys::metalness);
    case MaterialKeys::occlusion: return ambientOcclusionName;
    default: return rawValue(key);
    }
}

std::string contentsPath(MaterialKeys key) { return materialPropertyKey(key) + contentsSuffix; }

} // namespace materialKeys

namespace transparencyModes {

const std::vector<MaterialTransparencyMode>& allValues() {
    static const auto cases = transparencyTexts().all();
    return cases;
}

} // namespace transparencyModes

} // namespace surfkit
