/*
 * Holds a filter's parameters, with the contrast kept as text and converted to a number on demand.
 * For editing, controlSettings puts the contrast and the optional extra controls into one list,
 * and syncControls writes an edited list back by position. Both rely on the same layout: contrast
 * at index 0, then the extra controls in stored order. Equality uses that combined list too.
 */
#include "SurfkitCore/PBRConfiguration/FilterValues.h"

#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace fnd = platform::foundation;

namespace {
const std::string keyContrastValue = "contrastValue";
const std::string keyCurve = "curve";
const std::string keyControls = "controls";
const std::string keyImageMask = "imageMask";
const std::string keyImageSource = "imageSource";

// A NaN differs from every number, itself included, so a NaN in the list always writes.
bool numbersDiffer(float a, float b) {
    return !(a == b);
}
} // namespace

FilterValues::FilterValues() : id(text::newUUIDString()) {}

// Turns the number into text and hands over to the text constructor, which keeps its contrast
// argument exactly as given.
FilterValues::FilterValues(float contrastValue, std::vector<Vector2D> curve,
                           std::optional<std::vector<ControlSetting>> controls,
                           std::optional<FilterImageFile> imageMask, std::optional<FilterImageFile> imageSource)
    : FilterValues(fnd::textFromFloat(contrastValue), std::move(curve), std::move(controls), std::move(imageMask),
                   std::move(imageSource)) {}

FilterValues::FilterValues(std::string contrastValue, std::vector<Vector2D> curve,
                           std::optional<std::vector<ControlSetting>> controls,
                           std::optional<FilterImageFile> imageMask, std::optional<FilterImageFile> imageSource)
    : id(text::newUUIDString()), contrastValue(std::move(contrastValue)), curve(std::move(curve)),
      controls(std::move(controls)), imageMask(std::move(imageMask)), imageSource(std::move(imageSource)) {}

float FilterValues::floatValue() const {
    return fnd::floatFromText(contrastValue);
}

void FilterValues::setFloatValue(float number) {
    contrastValue = fnd::textFromFloat(number);
}

// The result holds copies, so changing it leaves this value alone until syncControls is called. It
// has at least the contrast entry, even when controls is absent.
std::vector<ControlSetting> FilterValues::controlSettings() const {
    const ControlSetting& contrast = ControlSetting::defaultSetting();
    std::vector<ControlSetting> list;
    list.emplace_back(contrast.identifier, contrast.label, "0.0", "1.0", fnd::textFromFloat(floatValue()));
    if (controls) list.insert(list.end(), controls->begin(), controls->end());
    return list;
}

// Entries are matched by position alone, so the list must keep the order controlSettings gave it.
// Identifiers aren't checked.
void FilterValues::syncControls(const std::vector<ControlSetting>& list) {
    if (list.empty()) return;
    float wanted = list[0].floatValue();
    // Text is rewritten only when its number changed, so an untouched value keeps its stored
    // spelling.
    if (numbersDiffer(floatValue(), wanted)) contrastValue = fnd::textFromFloat(wanted);
    if (!controls) return;
    // Index k in the list belongs to k - 1 in controls, as the contrast takes index 0: with two
    // controls, list[1] updates the first and list[2] the second. Surplus entries on either side
    // are ignored.
    for (size_t k = 1; k < list.size() && k - 1 < controls->size(); ++k) {
        ControlSetting& stored = (*controls)[k - 1];
        float number = list[k].floatValue();
        if (numbersDiffer(stored.floatValue(), number)) stored.value = fnd::textFromFloat(number);
    }
}

// Comparing the combined lists means the contrast counts by its number, not its stored spelling,
// and absent controls equal an empty list. The id takes no part.
bool FilterValues::operator==(const FilterValues& other) const {
    return controlSettings() == other.controlSettings() && curve == other.curve && imageMask == other.imageMask &&
           imageSource == other.imageSource;
}

FilterValues FilterValues::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    FilterValues values;
    if (auto contrast = reader.optionalString(keyContrastValue)) values.contrastValue = *contrast;
    if (auto curve = reader.optionalArray<Vector2D>(keyCurve, &Vector2D::fromJson)) values.curve = std::move(*curve);
    // Assigned without a fallback, so a missing key leaves controls absent rather than empty.
    values.controls = reader.optionalArray<ControlSetting>(keyControls, &ControlSetting::fromJson);
    if (const Json* mask = reader.value(keyImageMask))
        values.imageMask = FilterImageFile::fromJson(*mask, reader.pathFor(keyImageMask));
    if (const Json* source = reader.value(keyImageSource))
        values.imageSource = FilterImageFile::fromJson(*source, reader.pathFor(keyImageSource));
    return values;
}

OrderedJson FilterValues::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyContrastValue] = contrastValue;
    OrderedJson points = OrderedJson::array();
    for (const auto& point : curve)
        points.push_back(point.toJson());
    // The curve is written even when it has no points, whereas controls appear only when present,
    // which keeps absent and empty controls apart in the JSON.
    json[keyCurve] = std::move(points);
    if (controls) {
        OrderedJson list = OrderedJson::array();
        for (const auto& control : *controls)
            list.push_back(control.toJson());
        json[keyControls] = std::move(list);
    }
    if (imageMask) json[keyImageMask] = imageMask->toJson();
    if (imageSource) json[keyImageSource] = imageSource->toJson();
    return json;
}

} // namespace surfkit
