/*
 * Reads, writes and classifies the text entries of a material dictionary, which callers pass in
 * and which holds all the state. A write stores the text and, for a property key or its contents
 * path, a second entry that marks the text as number or string. A lookup that follows contents
 * uses this marker to choose between the bare entry and the contents entry. Classification and the
 * image list build on that lookup, so they follow the same choice.
 */
#include "SurfkitCore/PBRConfiguration/MaterialPropertiesStoring.h"

#include "Platform/Foundation/NumberText.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit::materialDictionary {

namespace {
const std::string contentsField = "contents";
const std::string contentsTransformField = "contentsTransform";
const std::string typeSuffix = ".type";
// Both spellings of a property share one marker entry: "diffuse" with this suffix and
// "diffuse.contents" with ".type" give "diffuse.contents.type".
const std::string contentsTypeSuffix = ".contents.type";
const std::string contentsSuffix = ".contents";
const std::string floatMarker = "floatValue";
const std::string stringMarker = "stringValue";
const std::string colorPrefix = "#";
const std::string lightingKey = "lighting";

// Splits at every dot and returns at least one part, so callers may take the first or last part
// unchecked. "diffuse.contents" gives two parts, "a..b" three with an empty middle one.
std::vector<std::string> components(const std::string& key) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', start)) {
        parts.push_back(key.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(key.substr(start));
    return parts;
}

const std::string* find(const MaterialDictionary& material, const std::string& key) {
    auto it = material.find(key);
    return it == material.end() ? nullptr : &it->second;
}

const std::string& marker(const std::string& value) {
    return readsAsNumber(value) ? floatMarker : stringMarker;
}
} // namespace

// Whatever strtof takes whole is a number here, a huge one too ("1e50" reads as infinity, not as text).
bool readsAsNumber(const std::string& text) {
    return platform::foundation::parseFloat(text, platform::foundation::RangeError::saturates).has_value();
}

void setValue(MaterialDictionary& material, const std::optional<std::string>& value, const std::string& key) {
    if (!value) {
        material.erase(key);
        return;
    }
    // Stored before the key is examined: the transform branch can then erase the entry again,
    // which also drops a transform kept there earlier.
    material.insert_or_assign(key, *value);
    auto parts = components(key);
    if (parts.size() == 1 && materialKeys::isPropertyKey(key)) {
        // Writing "0.5" to "roughness" also sets "roughness.contents.type" to "floatValue"; an
        // existing "roughness.contents" entry stays as it is.
        material.insert_or_assign(key + contentsTypeSuffix, marker(*value));
    } else if (parts.size() == 2 && parts[1] == contentsField) {
        material.insert_or_assign(key + typeSuffix, marker(*value));
    } else if (parts.size() == 2 && parts[1] == contentsTransformField) {
        // An identity contents transform means "none": never keep it.
        if (auto transform = platform::scene::transformMatrix(*value);
            transform && platform::scene::transformString(*transform) == platform::scene::TransformIdentityString)
            material.erase(key);
    }
}

std::optional<std::string> valueForKey(const MaterialDictionary& material, const std::string& key) {
    if (const std::string* value = find(material, key)) return *value;
    return std::nullopt;
}

std::optional<std::string> valueForString(const MaterialDictionary& material, const std::string& key,
                                          bool lookupContents) {
    if (!lookupContents) return valueForKey(material, key);
    auto parts = components(key);
    if (parts.size() == 1 && materialKeys::isPropertyKey(key)) {
        const std::string* type = find(material, key + contentsTypeSuffix);
        const std::string* bare = find(material, key);
        // The marker decides when both entries exist. With "roughness" = "0.5" and
        // "roughness.contents" = "wood.png", the marker "floatValue" gives "0.5" and "stringValue"
        // gives "wood.png".
        if (type && *type == floatMarker && bare) return *bare;
        if (const std::string* contents = find(material, key + contentsSuffix)) return *contents;
        return valueForKey(material, key);
    }
    if (parts.size() == 2 && parts[1] == contentsField) {
        const std::string* type = find(material, key + typeSuffix);
        const std::string* bare = find(material, parts[0]);
        // Same precedence for the contents path, but without a fallback: a bare text entry is not
        // returned here when the contents entry is absent.
        if (type && *type == floatMarker && bare) return *bare;
    }
    return valueForKey(material, key);
}

// The order of tests matters, because image is what remains: "#FF0000" is a color, "0.3" a
// floatValue, "wood.png" an image. Unknown is returned only when no value is found.
MaterialPropertyType materialPropertyType(const MaterialDictionary& material, const std::string& key) {
    auto value = valueForString(material, key, true);
    if (!value) return MaterialPropertyType::unknown;
    if (text::hasPrefix(*value, colorPrefix)) return MaterialPropertyType::color;
    if (*value == rawValue(MaterialPropertyType::metallic)) return MaterialPropertyType::metallic;
    if (*value == rawValue(MaterialPropertyType::dielectric)) return MaterialPropertyType::dielectric;
    if (readsAsNumber(*value)) return MaterialPropertyType::floatValue;
    return MaterialPropertyType::image;
}

std::optional<MaterialLightingMode> lightingMode(const MaterialDictionary& material) {
    if (const std::string* value = find(material, lightingKey)) return fromRawValue<MaterialLightingMode>(*value);
    return std::nullopt;
}

std::vector<std::string> imageFiles(const MaterialDictionary& material) {
    std::vector<std::string> files;
    for (const auto& [key, value] : material) {
        if (components(key).back() != contentsField) continue;
        // Classified through the marker, so a contents file is left out while a bare number takes
        // precedence over it. A file used by two properties is listed twice.
        if (materialPropertyType(material, key) == MaterialPropertyType::image) files.push_back(value);
    }
    return files;
}

} // namespace surfkit::materialDictionary
