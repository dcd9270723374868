// The defaults of one map filter class (contrast range and default, tone curve, whether the map starts in use,
// default sliders), and the material settings that accompany a map besides its image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/ControlPoint.h"
#include "SurfkitCore/PBRConfiguration/ControlSetting.h"

namespace surfkit {

struct FilterDefaults {
    float minContrast = 1;
    float maxContrast = 10;
    float defaultConstrast = 1; // spelled as the stored recipes and the class tables spell it
    std::vector<ControlPoint> curve;
    int useFilter = 1;                                   // 1: the map is used by default; anything else: not used
    std::optional<std::vector<ControlSetting>> controls; // an empty list is held as none

    bool usedByDefault() const { return useFilter == 1; }
};

struct DefaultMaterialSetting {
    std::string keyPath;
    std::string value;

    DefaultMaterialSetting(std::string keyPath, std::string value)
        : keyPath(std::move(keyPath)), value(std::move(value)) {}
    bool operator==(const DefaultMaterialSetting&) const = default;
};

} // namespace surfkit
