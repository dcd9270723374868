// The recipe of one map: which filter chain is in use, its method, its parameters and its free options.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/FilterValues.h"

namespace surfkit {

struct FilterSetting {
    std::string id; // run-time identity; never coded or compared
    bool useFilter = false;
    bool useAlternateFilter = false;
    std::int64_t filterMethod = 1;
    FilterValues filterValues;
    // The full slider list, contrast first, filled once from filterValues when the recipe is made or read.
    std::vector<ControlSetting> controls;
    std::optional<std::map<std::string, std::string>> filterOptions;

    FilterSetting();
    FilterSetting(bool useFilter, bool useAlternateFilter, std::int64_t filterMethod, float contrastValue,
                  std::vector<Vector2D> curve, std::optional<std::vector<ControlSetting>> controls,
                  std::optional<FilterImageFile> imageMask, std::optional<FilterImageFile> imageSource,
                  std::optional<std::map<std::string, std::string>> options);

    // Carries edits of controls back into filterValues.
    void syncControls();
    bool isActive() const { return useFilter || useAlternateFilter; }

    bool operator==(const FilterSetting& other) const;

    static FilterSetting fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

using FilterSettingDictionary = std::map<std::string, FilterSetting>;

} // namespace surfkit
