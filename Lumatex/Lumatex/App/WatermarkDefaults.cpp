/*
 * Passes the watermark preferences through to the UserDefaults object handed in, keeping no copy,
 * so every read asks the store again.
 */
#include "Lumatex/Lumatex/App/WatermarkDefaults.h"

#include "Platform/Foundation/UserDefaults.h"

namespace lumatex::watermarkDefaults {

using platform::foundation::UserDefaults;
using surfkit::Watermark;

bool showWatermark(const UserDefaults& defaults) {
    return defaults.boolValue(Watermark::kShowWatermarkKey);
}

void setShowWatermark(UserDefaults& defaults, bool value) {
    defaults.setBool(Watermark::kShowWatermarkKey, value);
}

bool useMaterialNameWatermark(const UserDefaults& defaults) {
    return defaults.boolValue(Watermark::kUseMaterialNameKey);
}

void setUseMaterialNameWatermark(UserDefaults& defaults, bool value) {
    defaults.setBool(Watermark::kUseMaterialNameKey, value);
}

std::optional<std::string> watermarkString(const UserDefaults& defaults) {
    return defaults.string(Watermark::kWatermarkStringKey);
}

// A value holding an empty text is still written; only an absent one removes the key.
void setWatermarkString(UserDefaults& defaults, const std::optional<std::string>& value) {
    if (value)
        defaults.setString(Watermark::kWatermarkStringKey, *value);
    else
        defaults.removeObject(Watermark::kWatermarkStringKey);
}

std::optional<Watermark> watermark(const UserDefaults& defaults) {
    // The other two keys are read only past this test: a stored text stays in the defaults while
    // the switch is off, and counts again once it is on.
    if (!showWatermark(defaults)) return std::nullopt;
    Watermark result;
    result.showWatermark = true;
    result.useMaterialName = useMaterialNameWatermark(defaults);
    result.watermarkString = watermarkString(defaults);
    return result;
}

} // namespace lumatex::watermarkDefaults
