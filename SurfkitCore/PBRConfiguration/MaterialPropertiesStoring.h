// Reading and writing a material's property dictionary (key path to text) with the conventions documents rely on:
// a marker that says whether a property's contents were given as a number or as text, no identity contents
// transform kept, and classification of stored values by kind.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRConfiguration/MaterialProperty.h"

namespace surfkit {

using MaterialDictionary = std::map<std::string, std::string>;

namespace materialDictionary {
void setValue(MaterialDictionary& material, const std::optional<std::string>& value, const std::string& key);
std::optional<std::string> valueForKey(const MaterialDictionary& material, const std::string& key);
std::optional<std::string> valueForString(const MaterialDictionary& material, const std::string& key,
                                          bool lookupContents);
MaterialPropertyType materialPropertyType(const MaterialDictionary& material, const std::string& key);
std::optional<MaterialLightingMode> lightingMode(const MaterialDictionary& material);
std::vector<std::string> imageFiles(const MaterialDictionary& material);
// True when the text reads wholly as a number (the marker "floatValue"); out-of-range numbers count.
bool readsAsNumber(const std::string& text);
} // namespace materialDictionary

// Adopted by records with a `material` dictionary.
template <typename Derived> class MaterialPropertiesStoring {
public:
    void setValue(const std::optional<std::string>& value, const std::string& key) {
        materialDictionary::setValue(self().material, value, key);
    }
    std::optional<std::string> valueForKey(const std::string& key) const {
        return materialDictionary::valueForKey(self().material, key);
    }
    std::optional<std::string> valueForString(const std::string& key, bool lookupContents) const {
        return materialDictionary::valueForString(self().material, key, lookupContents);
    }
    std::optional<std::string> valueForKey(MaterialKeys key, bool lookupContents) const {
        return valueForString(rawValue(key), lookupContents);
    }
    MaterialPropertyType materialPropertyType(const std::string& key) const {
        return materialDictionary::materialPropertyType(self().material, key);
    }
    MaterialPropertyType materialPropertyType(MaterialKeys key) const { return materialPropertyType(rawValue(key)); }
    std::optional<MaterialLightingMode> lightingMode() const {
        return materialDictionary::lightingMode(self().material);
    }
    std::vector<std::string> imageFiles() const { return materialDictionary::imageFiles(self().material); }

    // A row for one sub-path of the given row: label and key become the path, the accepted kinds stay.
    static MaterialProperty materialProperty(const MaterialProperty& property, MaterialPropertyField subPath) {
        std::string path = property.key + "." + rawValue(subPath);
        return MaterialProperty(path, path, property.properties);
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

} // namespace surfkit
