/*
 * Maps the fixed setting keys to their JSON texts and codes the settings dictionary. The typed
 * accessors turn a SettingKey into its text and work on a dictionary keyed by plain strings, so
 * entries outside the enum can be held and written back as well. Numbers pass through the
 * platform's number conversion both ways.
 */
#include "SurfkitCore/PBRConfiguration/PBRConfigurationSetting.h"

#include <array>

#include "Platform/Foundation/NumberText.h"

namespace surfkit {

namespace {
const std::string keySaveSetting = "saveSetting";

// Indexed by the SettingKey value, so the order must follow the enum: fieldOfView has value 2 and
// finds the third text. A new key needs its text at the same position and a larger array size.
const std::array<std::string, 7>& settingKeyTexts() {
    static const std::array<std::string, 7> texts{"backgroundImage", "imageAspect",     "fieldOfView",
                                                  "worldRotation",   "cameraTransform", "selectedGeometry",
                                                  "lockForEditing"};
    return texts;
}
} // namespace

PBRProperty::PBRProperty(float number) : stringValue(platform::foundation::textFromFloat(number)) {}

// As strtof reads it: a number beyond single precision is infinity, one below it zero.
float PBRProperty::floatValue() const {
    return platform::foundation::floatFromText(stringValue, platform::foundation::RangeError::saturates);
}

void PBRProperty::setFloatValue(float number) {
    stringValue = platform::foundation::textFromFloat(number);
}

const std::string& rawValue(PBRConfigurationSetting::SettingKey key) {
    // A value outside the table throws std::out_of_range instead of reading past the array.
    return settingKeyTexts().at(static_cast<size_t>(key));
}

std::optional<PBRConfigurationSetting::SettingKey> settingKeyFromRawValue(std::string_view text) {
    const auto& texts = settingKeyTexts();
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return static_cast<PBRConfigurationSetting::SettingKey>(i);
    return std::nullopt;
}

std::optional<PBRProperty> PBRConfigurationSetting::property(SettingKey key) const {
    auto it = settingDictionary.find(rawValue(key));
    if (it == settingDictionary.end()) return std::nullopt;
    return it->second;
}

void PBRConfigurationSetting::setProperty(const PBRProperty& property, SettingKey key) {
    settingDictionary.insert_or_assign(rawValue(key), property);
}

void PBRConfigurationSetting::removeProperty(SettingKey key) {
    settingDictionary.erase(rawValue(key));
}

PBRConfigurationSetting PBRConfigurationSetting::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    auto entries = reader.optionalStringDictionary(keySaveSetting);
    // The dictionary is read as optional and then insisted on here, so a setting without it is an
    // error and not an empty setting.
    if (!entries) throw DecodingError(reader.pathFor(keySaveSetting), "required key is missing");
    PBRConfigurationSetting setting;
    // Keys are not checked against SettingKey; an unknown one is kept and survives a round trip.
    for (auto& [key, text] : *entries)
        setting.settingDictionary.emplace(key, PBRProperty::withString(std::move(text)));
    return setting;
}

OrderedJson PBRConfigurationSetting::toJson() const {
    OrderedJson entries = OrderedJson::object();
    for (const auto& [key, property] : settingDictionary)
        entries[key] = property.stringValue;
    OrderedJson json = OrderedJson::object();
    // Written even when there are no entries, because fromJson rejects an object without this key.
    json[keySaveSetting] = std::move(entries);
    return json;
}

} // namespace surfkit
