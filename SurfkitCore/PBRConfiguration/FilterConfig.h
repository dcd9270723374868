// Everything a material's maps are computed from: the source photo, its perspective crop and one recipe per map.
// How much of the recipes reaches a document is a run-time choice of whoever holds the value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitCore/PBRConfiguration/Vector2D.h"

namespace surfkit {

struct FilterConfig {
    enum class EncodePolicy { onlyChangedSetting, usedSetting, allSettings };

    std::string id; // identity: new for every value made or decoded, carried by copies; never coded
    EncodePolicy encodePolicy = EncodePolicy::onlyChangedSetting;
    std::optional<std::string> imageFile;
    FilterSettingDictionary filterSetting; // keyed by the map's name
    std::optional<std::vector<Vector2D>> crop;

    FilterConfig();
    FilterConfig(std::string fileName, FilterSettingDictionary filterSetting);

    // Identity takes part: two values decoded from the same JSON differ, a copy equals its source.
    bool operator==(const FilterConfig& other) const;

    // The map's stored recipe, or under onlyChangedSetting its factory default; none otherwise.
    std::optional<FilterSetting> recipe(FilterName map) const;
    // The files the configuration refers to: the photo, then each map's mask and source image, in map order.
    std::vector<std::string> imageFiles() const;

    // Older documents: an image path inside the examples folder of the machine they were made on moves into the
    // current user's home folder; "~" is expanded; a Displacement contrast above 1 is rescaled.
    static FilterConfig fromJson(const Json& json, const std::string& path);
    // The value to store for a reader that gives what it reads the policy `reader` (a document reads its own
    // materials and every variant under onlyChangedSetting, a project scene's materials under usedSetting), so that
    // every map reads back as it reads here: a value under that policy or under allSettings stays as it is; otherwise
    // the copy takes the reader's policy, and leaving onlyChangedSetting each map without a recipe of its own takes
    // its factory default as one (which the reader would otherwise not find).
    FilterConfig storedFor(EncodePolicy reader) const;

    // Writes the recipes the policy selects; onlyChangedSetting compares with the factory defaults.
    OrderedJson toJson() const;
    OrderedJson toJson(const FilterSettingDictionary& factoryDefaults) const;

    // The examples folder that older documents point into, and its home-folder part.
    static const std::string legacyExamplesFolder;
    static const std::string legacyHomeFolder;
};

struct FilterConfigHash {
    std::size_t operator()(const FilterConfig& config) const { return std::hash<std::string>{}(config.id); }
};

} // namespace surfkit
