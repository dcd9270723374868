// A named alternative of a material with its own property dictionary, map recipes and view setting; and the
// configuration view, the copy of a material or one of its variants that lookups hand out.
#pragma once

#include <optional>
#include <string>

#include "SurfkitCore/PBRConfiguration/FilterConfig.h"
#include "SurfkitCore/PBRConfiguration/MaterialFilterConfiguration.h"
#include "SurfkitCore/PBRConfiguration/MaterialPropertiesStoring.h"
#include "SurfkitCore/PBRConfiguration/PBRConfigurationSetting.h"

namespace surfkit {

struct MaterialVariant : MaterialFilterConfiguration<MaterialVariant>, MaterialPropertiesStoring<MaterialVariant> {
    std::string name;
    std::optional<FilterConfig> filterConfig;
    MaterialDictionary material;
    std::optional<PBRConfigurationSetting> setting;

    MaterialVariant() = default;
    explicit MaterialVariant(std::string name, std::optional<FilterConfig> filterConfig = std::nullopt,
                             MaterialDictionary material = {})
        : name(std::move(name)), filterConfig(std::move(filterConfig)), material(std::move(material)) {}

    bool operator==(const MaterialVariant& other) const {
        return name == other.name && filterConfig == other.filterConfig && material == other.material &&
               setting == other.setting;
    }

    // Older variants kept metalness contents under "metalness"; they move to "metalness.contents".
    static MaterialVariant fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

// A copy of a material or of one of its variants: name, recipes, properties and view setting. Changing it changes
// only the copy.
struct ConfigurationView : MaterialFilterConfiguration<ConfigurationView>,
                           MaterialPropertiesStoring<ConfigurationView> {
    std::string name;
    std::optional<FilterConfig> filterConfig;
    MaterialDictionary material;
    std::optional<PBRConfigurationSetting> setting;
    bool isVariant = false;

    ConfigurationView() = default;
    explicit ConfigurationView(const MaterialVariant& variant)
        : name(variant.name), filterConfig(variant.filterConfig), material(variant.material), setting(variant.setting),
          isVariant(true) {}
};

} // namespace surfkit
