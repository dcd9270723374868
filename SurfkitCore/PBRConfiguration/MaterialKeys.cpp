/*
 * Translates the enumerations used in stored configurations to their texts and back. Each has a
 * table, built on first use, in which the position of a text is the numeric value of its
 * enumerator: rawValue indexes the table, fromRawValue searches it, and the lists of all values
 * count through it. The enumerators therefore have to run from 0 without gaps, in table order. On
 * top of the tables, the materialKeys functions tell which keys name a material property and build
 * the path of its contents.
 */
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"

#include <algorithm>
#include <array>

#include "Platform/Scene/Material.h"

namespace surfkit {

namespace {

template <typename E, size_t N> struct Vocabulary {
    // Reordering the texts or the enumerators alone gives values the wrong texts. Too many texts
    // fail to compile, but too few leave empty strings at the end without an error.
    std::array<std::string, N> texts;

    // at() throws std::out_of_range for a value beyond the table instead of reading past it.
    const std::string& text(E value) const { return texts.at(static_cast<size_t>(value)); }
    // Matches the whole text and its case: "metalness" is found, "Metalness" gives none.
    std::optional<E> find(std::string_view candidate) const {
        for (size_t i = 0; i < N; ++i)
            if (texts[i] == candidate) return static_cast<E>(i);
        return std::nullopt;
    }
    std::vector<E> all() const {
        std::vector<E> cases;
        for (size_t i = 0; i < N; ++i)
            cases.push_back(static_cast<E>(i));
        return cases;
    }
};

const Vocabulary<MaterialKeys, 35>& keyTexts() {
    // Stored material dictionaries use these texts as keys, so after a change here entries in
    // existing documents are no longer found.
    static const Vocabulary<MaterialKeys, 35> table{{
        "lighting",
        "diffuse",
        "normal",
        "emission",
        "illumination",
        "displacement",
        "roughness",
        "metalness",
        "metallic",
        "occlusion",
        "intensity",
        "specular",
        "reflective",
        "transparent",
        "multiply",
        "ambient",
        "occlusion.intensity",
        "clearCoat",
        "clearCoatNormal",
        "clearCoatRoughness",
        "glass",
        "transparency",
        "isLitPerPixel",
        "isDoubleSided",
        "fillMode",
        "cullMode",
        "transparencyMode",
        "locksAmbientWithDiffuse",
        "writesToDepthBuffer",
        "colorBufferWriteMask",
        "readsFromDepthBuffer",
        "fresnelExponent",
        "blendMode",
        "metallicRoughnessOcclusion",
        "KHR_materials_clearcoat",
    }};
    return table;
}

const Vocabulary<MaterialPropertyType, 6>& typeTexts() {
    static const Vocabulary<MaterialPropertyType, 6> table{
        {"color", "floatValue", "image", "metallic", "dielectric", "unknown"}};
    return table;
}

using platform::scene::MaterialProperty;
// Counts on maxAnisotropy being the last enumerator. One added behind it would not be counted, and
// asking for its text would throw.
constexpr std::size_t fieldCount = static_cast<std::size_t>(MaterialPropertyField::maxAnisotropy) + 1;
// Compares the counts only. Two fields in a different order on the two sides would still compile
// and take each other's names.
static_assert(MaterialProperty::fields.size() == fieldCount, "one property sub-path per field of a material property");

// The sub-paths are the names of the scene's property fields, in the same order.
const Vocabulary<MaterialPropertyField, fieldCount>& fieldTexts() {
    // The lambda runs once, on the first call, and copies the scene's names into strings, so that
    // rawValue can return a lasting reference.
    static const Vocabulary<MaterialPropertyField, fieldCount> table = [] {
        Vocabulary<MaterialPropertyField, fieldCount> texts;
        for (std::size_t i = 0; i < fieldCount; ++i)
            texts.texts[i] = std::string(MaterialProperty::fields[i].name);
        return texts;
    }();
    return table;
}

const Vocabulary<MaterialLightingMode, 5>& lightingTexts() {
    // The older short form "PBR" is not among these texts, so looking it up gives none;
    // migrateMaterial replaces it when a configuration is read.
    static const Vocabulary<MaterialLightingMode, 5> table{
        {"Constant", "Lambert", "Blinn", "Phong", "Physically Based"}};
    return table;
}

const Vocabulary<MaterialTransparencyMode, 4>& transparencyTexts() {
    static const Vocabulary<MaterialTransparencyMode, 4> table{{"Default", "RGB Zero", "Single Layer", "Dual Layer"}};
    return table;
}

const std::string contentsSuffix = ".contents";

// metallic is left out on purpose of the lookup: isPropertyKey is false for its text, while
// materialPropertyKey still maps the key to metalness.
constexpr std::array<MaterialKeys, 17> propertyKeys = {
    MaterialKeys::diffuse,         MaterialKeys::normal,
    MaterialKeys::transparent,     MaterialKeys::emission,
    MaterialKeys::illumination,    MaterialKeys::displacement,
    MaterialKeys::roughness,       MaterialKeys::metalness,
    MaterialKeys::occlusion,       MaterialKeys::specular,
    MaterialKeys::reflective,      MaterialKeys::multiply,
    MaterialKeys::ambient,         MaterialKeys::clearCoat,
    MaterialKeys::clearCoatNormal, MaterialKeys::clearCoatRoughness,
    MaterialKeys::transparency,
};

constexpr bool namesEverySlotOnce(const std::array<MaterialKeys, 17>& keys) {
    // Goes from the slots to the keys: a slot whose key is absent or listed twice stops the build,
    // but a listed key that belongs to no slot would pass.
    for (const auto& info : platform::scene::materialSlots) {
        if (std::count(keys.begin(), keys.end(), materialKeys::slotKey(info.slot)) != 1) return false;
    }
    return true;
}
static_assert(namesEverySlotOnce(propertyKeys), "the property keys hold the key of every slot");

} // namespace

const std::string& rawValue(MaterialKeys key) {
    return keyTexts().text(key);
}
const std::string& rawValue(MaterialPropertyType type) {
    return typeTexts().text(type);
}
const std::string& rawValue(MaterialPropertyField field) {
    return fieldTexts().text(field);
}
const std::string& rawValue(MaterialLightingMode mode) {
    return lightingTexts().text(mode);
}
const std::string& rawValue(MaterialTransparencyMode mode) {
    return transparencyTexts().text(mode);
}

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
    static const std::vector<MaterialKeys> keys(propertyKeys.begin(), propertyKeys.end());
    return keys;
}

bool isPropertyKey(std::string_view text) {
    // Compares the plain key texts, so "diffuse" is a property key but "diffuse.contents" is not.
    // For occlusion it tests the key's own text, not the slot name that materialPropertyKey
    // returns.
    for (MaterialKeys key : materialPropertyKeys())
        if (rawValue(key) == text) return true;
    return false;
}

const std::string& materialPropertyKey(MaterialKeys key) {
    switch (key) {
    case MaterialKeys::metallic:
        return rawValue(MaterialKeys::metalness);
    case MaterialKeys::occlusion: {
        // The function returns a reference, so the string made from the slot's name has to be
        // static; a plain local would be gone when the caller reads it.
        static const std::string name(platform::scene::slotInfo(MaterialSlot::ambientOcclusion).name);
        return name;
    }
    default:
        return rawValue(key);
    }
}

std::string contentsPath(MaterialKeys key) {
    // Two keys can share one path: metallic and metalness both give "metalness.contents".
    // migrateMaterial stores older values under the paths formed here.
    return materialPropertyKey(key) + contentsSuffix;
}

} // namespace materialKeys

namespace transparencyModes {

const std::vector<MaterialTransparencyMode>& allValues() {
    // Holds the four modes in table order, starting with the one whose text is "Default".
    static const auto cases = transparencyTexts().all();
    return cases;
}

} // namespace transparencyModes

} // namespace surfkit
