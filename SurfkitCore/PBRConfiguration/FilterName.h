// The maps of a material: each map's name (the key of its recipe) and the material property it feeds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"

namespace surfkit {

enum class FilterName {
    diffuse,
    normal,
    roughness,
    metallic,
    occlusion,
    displacement,
    coat,
    coatNormal,
    coatRoughness,
    undefined
};

const std::string& rawValue(FilterName name);
template <> std::optional<FilterName> fromRawValue<FilterName>(std::string_view text);

namespace filterNames {
// As fromRawValue, after mapping the older names "Occlusion" and "Metalness".
std::optional<FilterName> fromName(std::string_view text);
// The ten cases in declaration order, undefined ("default") last.
const std::vector<FilterName>& allCases();
// The material key the map feeds; none for undefined.
std::optional<MaterialKeys> materialKeyPath(FilterName name);
std::optional<MaterialKeys> materialConfigKey(FilterName name);
// The scene-graph property that receives the map; none for undefined.
std::optional<std::string> materialPropertyKey(FilterName name);
// Display order: Metallic (3) comes before Roughness (4).
int rank(FilterName name);
} // namespace filterNames

} // namespace surfkit
