#include "SurfkitCore/PBRConfiguration/ControlSetting.h"

#include "Platform/Foundation/NumberText.h"

namespace surfkit {

namespace fnd = platform::foundation;

namespace {
const std::string keyIdentifier = "identifier";
const std::string keyLabel = "label";
const std::string keyMinValue = "minValue";
const std::string keyMaxValue = "maxValue";
const std::string keyValue = "value";

const std::string heightIdentifier = "Height";
const std::string heightLabel = "Loft";
const std::string blurIdentifier = "Blur";
const std::string legacyMaximum = "10.0";

// Older documents kept these sliders on a 0...10 scale.
void migrateScale(ControlSetting& control, float factor) {
    if (control.maxValue == legacyMaximum) control.maxValue = "1.0";
    if (auto number = fnd::parseFloat(control.value); number && *number > 1.0f)
        control.value = fnd::textFromFloat(*number * factor);
}
} // namespace

const std::string ControlSetting::defaultIdentifier = "Strength";
const std::string ControlSetting::defaultLabel = "Contrast";

const ControlSetting& ControlSetting::defaultSetting() {
    static const ControlSetting control(defaultIdentifier, defaultLabel, "0.0", "1.0", "0.0");
    return control;
}

ControlSetting::ControlSetting(std::string identifier, std::string label, std::string minValue, std::string maxValue,
                               std::string value)
    : identifier(std::move(identifier)), label(std::move(label)), minValue(std::move(minValue)),
      maxValue(std::move(maxValue)), value(std::move(value)) {}

ControlSetting::ControlSetting(std::string identifier, std::string label, float minValue, float maxValue, float value)
    : identifier(std::move(identifier)), label(std::move(label)), minValue(fnd::textFromFloat(minValue)),
      maxValue(fnd::textFromFloat(maxValue)), value(fnd::textFromFloat(value)) {}

float ControlSetting::floatValue() const {
    return fnd::floatFromText(value);
}

void ControlSetting::setFloatValue(float number) {
    value = fnd::textFromFloat(number);
}

ControlSetting ControlSetting::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    ControlSetting control;
    control.identifier = reader.requiredString(keyIdentifier);
    control.label = control.identifier == heightIdentifier ? heightLabel : reader.requiredString(keyLabel);
    control.minValue = reader.optionalString(keyMinValue).value_or("0.0");
    control.maxValue = reader.optionalString(keyMaxValue).value_or("1.0");
    control.value = reader.requiredString(keyValue);
    if (control.identifier == heightIdentifier)
        migrateScale(control, 0.05f);
    else if (control.identifier == blurIdentifier)
        migrateScale(control, 0.1f);
    return control;
}

OrderedJson ControlSetting::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyIdentifier] = identifier;
    json[keyLabel] = label;
    json[keyValue] = value;
    return json;
}

} // namespace surfkit
