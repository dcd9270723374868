// One editable row of the material inspector (label, configuration key, accepted value kinds) and the table of
// rows per lighting model.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"

namespace surfkit {

struct MaterialProperty {
    std::string label;
    std::string key;
    std::vector<MaterialPropertyType> properties;

    MaterialProperty(std::string label, MaterialKeys key, std::vector<MaterialPropertyType> properties);
    MaterialProperty(std::string label, std::string key, std::vector<MaterialPropertyType> properties);

    bool isColorProperty() const;
    bool operator==(const MaterialProperty&) const = default;

    // The scene-graph name of a configuration key; texts that are no key come back unchanged.
    static std::string propertyKey(const std::string& key);
    static std::string propertyPath(const std::string& key, MaterialPropertyField field);

    using LightingModeTable = std::vector<std::pair<MaterialLightingMode, std::vector<MaterialProperty>>>;
    // Constant, Lambert, Blinn, Phong and Physically Based with their rows, in menu order.
    static const LightingModeTable& lightingModes();
};

} // namespace surfkit
