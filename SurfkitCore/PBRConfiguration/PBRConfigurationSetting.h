// View settings of a document, scene, material or variant: a dictionary of texts, each also readable as a number
// or a flag, coded as {"saveSetting": {...}}.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "SurfkitCore/PBRConfiguration/JsonCoding.h"

namespace surfkit {

// One view-setting value, stored as text whatever its kind.
struct PBRProperty {
    std::string stringValue;

    PBRProperty() = default;
    static PBRProperty withString(std::string text) { return PBRProperty(std::move(text), 0); }
    explicit PBRProperty(bool flag) : stringValue(flag ? "true" : "false") {}
    explicit PBRProperty(float number);

    // The whole text as a number, 0 when it is none; writing stores the number's shortest text.
    float floatValue() const;
    void setFloatValue(float number);
    // True only for the exact text "true".
    bool boolValue() const { return stringValue == "true"; }
    void setBoolValue(bool flag) { stringValue = flag ? "true" : "false"; }

    bool operator==(const PBRProperty&) const = default;

private:
    PBRProperty(std::string text, int) : stringValue(std::move(text)) {}
};

struct PBRConfigurationSetting {
    enum class SettingKey {
        backgroundImage,
        imageAspect,
        fieldOfView,
        worldRotation,
        cameraTransform,
        selectedGeometry,
        lockForEditing
    };

    std::map<std::string, PBRProperty> settingDictionary;

    PBRConfigurationSetting() = default;
    explicit PBRConfigurationSetting(std::map<std::string, PBRProperty> options)
        : settingDictionary(std::move(options)) {}

    std::optional<PBRProperty> property(SettingKey key) const;
    void setProperty(const PBRProperty& property, SettingKey key);
    void removeProperty(SettingKey key);

    bool operator==(const PBRConfigurationSetting&) const = default;

    static PBRConfigurationSetting fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

const std::string& rawValue(PBRConfigurationSetting::SettingKey key);
std::optional<PBRConfigurationSetting::SettingKey> settingKeyFromRawValue(std::string_view text);

} // namespace surfkit
