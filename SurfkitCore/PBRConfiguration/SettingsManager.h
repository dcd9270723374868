// The process-wide owner of the map filters' settings. For now it holds the factory default recipes, read once from
// the package resource "DefaultFilterSetting.json".
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "SurfkitCore/PBRConfiguration/FilterSetting.h"

namespace surfkit {

class SettingsManager {
public:
    static SettingsManager& shared();

    // The factory default recipe of each map by map name; empty when the resource is missing or does not decode.
    // Loaded on first use, then the same dictionary for the life of the process.
    const FilterSettingDictionary& defaultFilterSettings();

    // Reads a file of default recipes; empty on any failure.
    static FilterSettingDictionary loadDefaultFilterSettings(const std::optional<std::filesystem::path>& file);

    static constexpr const char* defaultFilterSettingResource = "DefaultFilterSetting";

private:
    SettingsManager() = default;
    std::once_flag loaded_;
    FilterSettingDictionary defaults_;
};

} // namespace surfkit
