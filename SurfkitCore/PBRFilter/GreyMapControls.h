// The sliders and defaults shared by the grey maps (metallic, coat, roughness, coat roughness, occlusion).
#pragma once

#include <vector>

#include "SurfkitCore/PBRConfiguration/ControlPoint.h"
#include "SurfkitCore/PBRConfiguration/ControlSetting.h"
#include "SurfkitCore/PBRFilter/FilterDefaults.h"

namespace surfkit {

// "Brightness", "Gamma", "Blur", in display order.
std::vector<ControlSetting> greyMapControllers();
// Contrast 0.1 to maxContrast, default 1, with the given curve and use flag, and the grey sliders.
FilterDefaults greyMapDefaults(float maxContrast, const std::vector<ControlPoint>& curve, int useFilter);

} // namespace surfkit
