/*
 * Keeps a map's recipe in two linked forms: filterValues, which is what gets stored, and controls,
 * a flat slider list derived from it. Constructors and fromJson fill controls from filterValues;
 * edits to the sliders travel back only through syncControls. Call that before toJson, which
 * doesn't look at controls.
 */
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"

#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
const std::string keyUseFilter = "useFilter";
const std::string keyUseAlternateFilter = "useAlternateFilter";
const std::string keyFilterMethod = "filterMethod";
const std::string keyFilterValues = "filterValues";
const std::string keyFilterOptions = "filterOptions";

bool sameControls(const std::vector<ControlSetting>& a, const std::vector<ControlSetting>& b) {
    return a == b;
}
} // namespace

// The slider list is built from filterValues, which works because filterValues is declared first
// and so is initialized first. Keep that order in the struct.
FilterSetting::FilterSetting()
    : id(text::newUUIDString()), filterValues(1.0f, {}), controls(filterValues.controlSettings()) {}

// The controls argument goes into filterValues; the member of the same name is then derived from
// it and has the contrast as an extra first entry. Absent options become an empty map, as in
// fromJson, because an absent map and an empty one compare as different.
FilterSetting::FilterSetting(bool useFilter, bool useAlternateFilter, std::int64_t filterMethod, float contrastValue,
                             std::vector<Vector2D> curve, std::optional<std::vector<ControlSetting>> controls,
                             std::optional<FilterImageFile> imageMask, std::optional<FilterImageFile> imageSource,
                             std::optional<std::map<std::string, std::string>> options)
    : id(text::newUUIDString()), useFilter(useFilter), useAlternateFilter(useAlternateFilter),
      filterMethod(filterMethod),
      filterValues(contrastValue, std::move(curve), std::move(controls), std::move(imageMask), std::move(imageSource)),
      controls(filterValues.controlSettings()),
      filterOptions(options ? std::move(options) : std::map<std::string, std::string>{}) {}

void FilterSetting::syncControls() {
    filterValues.syncControls(controls);
}

// Both forms are compared, so a recipe with slider edits not yet synced differs from its unedited
// copy.
bool FilterSetting::operator==(const FilterSetting& other) const {
    return useFilter == other.useFilter && useAlternateFilter == other.useAlternateFilter &&
           filterMethod == other.filterMethod && filterValues == other.filterValues &&
           filterOptions == other.filterOptions && sameControls(controls, other.controls);
}

FilterSetting FilterSetting::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    FilterSetting setting;
    // Older documents stored the method as a number in "useFilter": positive means the map is in use.
    if (const Json* use = reader.value(keyUseFilter)) {
        // A boolean sets only the flag. A number sets both fields: 3 gives method 3 with the map
        // in use, 0 gives method 0 with it off.
        if (use->is_boolean()) {
            setting.useFilter = use->get<bool>();
        } else {
            auto method = reader.optionalInteger(keyUseFilter);
            setting.filterMethod = *method;
            setting.useFilter = *method > 0;
        }
    }
    // This comes after the "useFilter" step so that an explicit method replaces one taken from the
    // old number. A value that yields no integer gives method 1.
    if (const Json* method = reader.value(keyFilterMethod)) setting.filterMethod = integerValue(*method).value_or(1);
    if (auto alternate = reader.optionalBool(keyUseAlternateFilter)) setting.useAlternateFilter = *alternate;
    if (const Json* values = reader.value(keyFilterValues))
        setting.filterValues = FilterValues::fromJson(*values, reader.pathFor(keyFilterValues));
    else
        setting.filterValues = FilterValues(1.0f, {});
    // The default constructor filled controls from its own values, so the list must be rebuilt
    // once the decoded ones are in place.
    setting.controls = setting.filterValues.controlSettings();
    setting.filterOptions =
        reader.optionalStringDictionary(keyFilterOptions).value_or(std::map<std::string, std::string>{});
    return setting;
}

OrderedJson FilterSetting::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyUseFilter] = useFilter;
    json[keyUseAlternateFilter] = useAlternateFilter;
    json[keyFilterMethod] = filterMethod;
    json[keyFilterValues] = filterValues.toJson();
    // Empty options are left out, and fromJson turns the missing key back into an empty map.
    if (filterOptions && !filterOptions->empty()) {
        OrderedJson options = OrderedJson::object();
        for (const auto& [key, value] : *filterOptions)
            options[key] = value;
        json[keyFilterOptions] = std::move(options);
    }
    return json;
}

} // namespace surfkit
