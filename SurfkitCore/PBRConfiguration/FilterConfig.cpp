/*
 * Holds one material's photo, crop and map recipes, and moves them to and from JSON. Decoding
 * repairs values from older documents first, so the rest of the code sees current paths and
 * scales. The policy links the two directions: toJson leaves out recipes equal to the factory
 * defaults under onlyChangedSetting, and recipe supplies those defaults again when a map has none
 * stored. A value that will be read under another policy has to pass through storedFor before it
 * is written.
 */
#include "SurfkitCore/PBRConfiguration/FilterConfig.h"

#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
const std::string keyImageFile = "imageFile";
const std::string keyCrop = "crop";
const std::string keyFilterSetting = "filterSetting";

constexpr size_t cropPointCount = 4;

// Removes the old home folder from the path and puts "~" in its place, so the old home followed by
// "/x/a.jpg" becomes "~/x/a.jpg" before expansion. After an erase the search resumes at the same
// position, because the remaining text has moved up to it.
std::string migratedImagePath(const std::string& stored) {
    if (!text::hasPrefix(stored, FilterConfig::legacyExamplesFolder)) return text::expandingTilde(stored);
    std::string path = text::standardizedFilePath(stored);
    const std::string& home = FilterConfig::legacyHomeFolder;
    for (auto at = path.find(home); at != std::string::npos; at = path.find(home, at))
        path.erase(at, home.size());
    return text::expandingTilde("~" + path);
}

// Older documents kept the displacement contrast on a 0...25 scale.
void migrateDisplacementContrast(FilterSettingDictionary& settings) {
    auto entry = settings.find(rawValue(FilterName::displacement));
    if (entry == settings.end()) return;
    std::string& contrast = entry->second.filterValues.contrastValue;
    // An old 12.5 becomes 0.5 and an old 25 becomes 1. Numbers up to 1 keep their text, since they
    // can't be told from the current scale.
    float number = text::lenientFloatValue(contrast);
    if (number > 1.0f) contrast = platform::foundation::textFromFloat(number * 0.04f);
}
} // namespace

const std::string FilterConfig::legacyHomeFolder = "/home/lumatex";
const std::string FilterConfig::legacyExamplesFolder = "/home/lumatex/.local/share/Lumatex/Examples";

FilterConfig::FilterConfig() : id(text::newUUIDString()) {}

FilterConfig::FilterConfig(std::string fileName, FilterSettingDictionary settings) : FilterConfig() {
    imageFile = std::move(fileName);
    filterSetting = std::move(settings);
}

bool FilterConfig::operator==(const FilterConfig& other) const {
    return id == other.id && encodePolicy == other.encodePolicy && imageFile == other.imageFile &&
           filterSetting == other.filterSetting && crop == other.crop;
}

FilterConfig FilterConfig::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    FilterConfig config;
    if (auto image = reader.optionalString(keyImageFile)) config.imageFile = migratedImagePath(*image);
    if (auto settings = reader.optionalDictionary<FilterSetting>(keyFilterSetting, &FilterSetting::fromJson)) {
        config.filterSetting = std::move(*settings);
        migrateDisplacementContrast(config.filterSetting);
    }
    // A crop is used only with exactly four points; with any other count it stays unset, and
    // toJson applies the same test.
    if (auto crop = reader.optionalArray<Vector2D>(keyCrop, &Vector2D::fromJson);
        crop && crop->size() == cropPointCount)
        config.crop = std::move(crop);
    return config;
}

// A stored recipe wins under each policy. The caller can't tell a factory default from a stored
// recipe.
std::optional<FilterSetting> FilterConfig::recipe(FilterName map) const {
    if (auto it = filterSetting.find(rawValue(map)); it != filterSetting.end()) return it->second;
    if (encodePolicy != EncodePolicy::onlyChangedSetting) return std::nullopt;
    const auto& defaults = DefaultFilterSettings::shared();
    if (auto it = defaults.find(rawValue(map)); it != defaults.end()) return it->second;
    return std::nullopt;
}

FilterConfig FilterConfig::storedFor(EncodePolicy reader) const {
    if (encodePolicy == reader || encodePolicy == EncodePolicy::allSettings) return *this;
    FilterConfig stored = *this;
    // try_emplace fills only the gaps and keeps the map's own recipes. It must use the old policy,
    // which is replaced just below; after that, recipe no longer falls back to the defaults.
    if (encodePolicy == EncodePolicy::onlyChangedSetting)
        for (const auto& [name, standard] : DefaultFilterSettings::shared())
            stored.filterSetting.try_emplace(name, standard);
    stored.encodePolicy = reader;
    return stored;
}

std::vector<std::string> FilterConfig::imageFiles() const {
    std::vector<std::string> files;
    if (imageFile) files.push_back(*imageFile);
    for (FilterName map : filterNames::allCases()) {
        // Asking recipe rather than the dictionary includes images named by factory defaults.
        // Files are listed whether or not their use flag is set, and a file named twice appears
        // twice.
        const auto setting = recipe(map);
        if (!setting) continue;
        if (setting->filterValues.imageMask) files.push_back(setting->filterValues.imageMask->filename);
        if (setting->filterValues.imageSource) files.push_back(setting->filterValues.imageSource->filename);
    }
    return files;
}

OrderedJson FilterConfig::toJson() const {
    return toJson(DefaultFilterSettings::shared());
}

OrderedJson FilterConfig::toJson(const FilterSettingDictionary& factoryDefaults) const {
    OrderedJson json = OrderedJson::object();
    if (imageFile) json[keyImageFile] = *imageFile;
    if (crop && crop->size() == cropPointCount) {
        OrderedJson points = OrderedJson::array();
        for (const auto& point : *crop)
            points.push_back(point.toJson());
        json[keyCrop] = std::move(points);
    }
    OrderedJson settings = OrderedJson::object();
    for (const auto& [name, setting] : filterSetting) {
        bool write = true;
        switch (encodePolicy) {
        case EncodePolicy::onlyChangedSetting: {
            auto standard = factoryDefaults.find(name);
            // A recipe whose name has no factory default is written, as nothing could restore it
            // on reading. The comparison ignores the recipe's run-time id, which would otherwise
            // make each one look changed.
            write = standard == factoryDefaults.end() || !(standard->second == setting);
            break;
        }
        case EncodePolicy::usedSetting:
            write = setting.isActive();
            break;
        case EncodePolicy::allSettings:
            break;
        }
        if (write) settings[name] = setting.toJson();
    }
    json[keyFilterSetting] = std::move(settings);
    return json;
}

} // namespace surfkit
