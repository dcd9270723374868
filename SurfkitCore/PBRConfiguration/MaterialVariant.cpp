/*
 * Converts a material variant to and from its JSON object. Reading goes through a JsonObjectReader
 * that carries the path for nested records, and brings old metalness entries into the present key
 * layout on the way. Writing builds the object in a fixed order: name, recipes, properties, view
 * setting.
 */
#include "SurfkitCore/PBRConfiguration/MaterialVariant.h"

namespace surfkit {

namespace {
const std::string keyName = "name";
const std::string keyFilterConfig = "filterConfig";
const std::string keyMaterial = "material";
const std::string keySetting = "setting";
} // namespace

MaterialVariant MaterialVariant::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    MaterialVariant variant(reader.requiredString(keyName));
    if (const Json* config = reader.value(keyFilterConfig))
        variant.filterConfig = FilterConfig::fromJson(*config, reader.pathFor(keyFilterConfig));
    if (auto material = reader.optionalStringDictionary(keyMaterial)) {
        const std::string& metalness = rawValue(MaterialKeys::metalness);
        // The old entry overwrites a contents entry already present. With "metalness" = "0.5" and
        // "metalness.contents" = "0.2", the result holds only "metalness.contents" = "0.5". The
        // copy must come before the erase, which destroys the text the iterator points to.
        if (auto it = material->find(metalness); it != material->end()) {
            (*material)[materialKeys::contentsPath(MaterialKeys::metalness)] = it->second;
            material->erase(metalness);
        }
        material->erase(rawValue(MaterialKeys::metallic));
        variant.material = std::move(*material);
    }
    if (const Json* setting = reader.value(keySetting))
        variant.setting = PBRConfigurationSetting::fromJson(*setting, reader.pathFor(keySetting));
    return variant;
}

OrderedJson MaterialVariant::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyName] = name;
    // Read back under onlyChangedSetting, whatever policy the variant was given while it was held.
    if (filterConfig)
        json[keyFilterConfig] = filterConfig->storedFor(FilterConfig::EncodePolicy::onlyChangedSetting).toJson();
    // The properties object is written even when empty, while recipes and view setting are left
    // out when unset.
    OrderedJson properties = OrderedJson::object();
    for (const auto& [key, value] : material)
        properties[key] = value;
    json[keyMaterial] = std::move(properties);
    if (setting) json[keySetting] = setting->toJson();
    return json;
}

} // namespace surfkit
