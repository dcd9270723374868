// One slider of a map filter: identifier, label, range and current value, all numbers held as decimal text.
#pragma once

#include <cstddef>
#include <string>

#include "SurfkitCore/PBRConfiguration/JsonCoding.h"

namespace surfkit {

struct ControlSetting {
    std::string identifier;
    std::string label;
    std::string minValue;
    std::string maxValue;
    std::string value;

    static const std::string defaultIdentifier; // "Strength"
    static const std::string defaultLabel;      // "Contrast"
    // The contrast control every recipe's control list starts with.
    static const ControlSetting& defaultSetting();

    ControlSetting() = default;
    ControlSetting(std::string identifier, std::string label, std::string minValue, std::string maxValue,
                   std::string value);
    ControlSetting(std::string identifier, std::string label, float minValue, float maxValue, float value);

    const std::string& id() const { return identifier; }

    // The number of value (0 when it does not parse); writing stores the number's shortest text.
    float floatValue() const;
    void setFloatValue(float number);

    // Identity and value decide; label and range are presentation.
    bool operator==(const ControlSetting& other) const {
        return identifier == other.identifier && value == other.value;
    }

    // Reading fills a missing range and migrates the older "Height" and "Blur" sliders.
    static ControlSetting fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

struct ControlSettingHash {
    std::size_t operator()(const ControlSetting& control) const { return std::hash<std::string>{}(control.identifier); }
};

} // namespace surfkit
