/*
 * Loads the factory filter recipes from a packaged JSON resource on first request and hands out
 * the same dictionary from then on, even when the load failed.
 */
#include "SurfkitCore/PBRConfiguration/SettingsManager.h"

#include "Platform/Foundation/AtomicFile.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"

namespace surfkit {

SettingsManager& SettingsManager::shared() {
    static SettingsManager manager;
    return manager;
}

const FilterSettingDictionary& SettingsManager::defaultFilterSettings() {
    // The loader turns a standard exception into an empty dictionary, so the flag is set after a
    // failure too and the load is not tried again.
    std::call_once(loaded_, [this] {
        defaults_ = loadDefaultFilterSettings(
            PackageResources::bundle().urlForResource(defaultFilterSettingResource, "json"));
    });
    return defaults_;
}

FilterSettingDictionary SettingsManager::loadDefaultFilterSettings(const std::optional<std::filesystem::path>& file) {
    if (!file) return {};
    try {
        Json json = parseDocumentJson(platform::foundation::readFileText(*file));
        if (!json.is_object()) return {};
        FilterSettingDictionary settings;
        // The map name doubles as the decoding path. One entry that throws discards the whole
        // dictionary, not just itself.
        for (auto it = json.begin(); it != json.end(); ++it)
            settings.insert_or_assign(it.key(), FilterSetting::fromJson(it.value(), it.key()));
        return settings;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace surfkit
