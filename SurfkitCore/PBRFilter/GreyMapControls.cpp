#include "SurfkitCore/PBRFilter/GreyMapControls.h"

namespace surfkit {

std::vector<ControlSetting> greyMapControllers() {
    return {{"Brightness", "Brightness", -0.5f, 0.5f, 0.0f},
            {"Gamma", "Gamma", 0.0f, 1.0f, 0.75f},
            {"Blur", "Blur", 0.0f, 1.0f, 0.0f}};
}

FilterDefaults greyMapDefaults(float maxContrast, const std::vector<ControlPoint>& curve, int useFilter) {
    return {0.1f, maxContrast, 1.0f, curve, useFilter, greyMapControllers()};
}

} // namespace surfkit
