#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"
#include "SurfkitCore/PBRConfiguration/JsonCoding.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"

namespace surfkit {

const FilterSettingDictionary& DefaultFilterSettings::shared() {
    static const FilterSettingDictionary settings =
        load(PackageResources::bundle().urlForResource(resourceName, "json"));
    return settings;
}

FilterSettingDictionary DefaultFilterSettings::load(const std::optional<std::filesystem::path>& file) {
    if (!file) return {};
    try {
        Json json = parseDocumentJson(platform::foundation::readFileText(*file));
        if (!json.is_object()) return {};
        FilterSettingDictionary settings;
        for (auto it = json.begin(); it != json.end(); ++it)
            settings.insert_or_assign(it.key(), FilterSetting::fromJson(it.value(), it.key()));
        return settings;
    } catch (const std::exception& failure) {
        platform::foundation::logWarning("DefaultFilterSettings", "The factory default settings \"" + file->string() +
                                                                      "\" are not used: " + failure.what());
        return {};
    }
}

} // namespace surfkit
