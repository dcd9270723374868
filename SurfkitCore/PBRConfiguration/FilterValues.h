// The parameters of one map: contrast, tone curve, sliders, mask and source image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/ControlSetting.h"
#include "SurfkitCore/PBRConfiguration/FilterImageFile.h"
#include "SurfkitCore/PBRConfiguration/JsonCoding.h"
#include "SurfkitCore/PBRConfiguration/Vector2D.h"

namespace surfkit {

struct FilterValues {
    std::string id; // made anew for every value, decoded ones too; never coded or compared
    std::string contrastValue = "1";
    std::vector<Vector2D> curve;
    std::optional<std::vector<ControlSetting>> controls;
    std::optional<FilterImageFile> imageMask;
    std::optional<FilterImageFile> imageSource;

    FilterValues();
    FilterValues(float contrastValue, std::vector<Vector2D> curve,
                 std::optional<std::vector<ControlSetting>> controls = std::nullopt,
                 std::optional<FilterImageFile> imageMask = std::nullopt,
                 std::optional<FilterImageFile> imageSource = std::nullopt);
    FilterValues(std::string contrastValue, std::vector<Vector2D> curve,
                 std::optional<std::vector<ControlSetting>> controls = std::nullopt,
                 std::optional<FilterImageFile> imageMask = std::nullopt,
                 std::optional<FilterImageFile> imageSource = std::nullopt);

    float floatValue() const;
    void setFloatValue(float number);

    // The map's full slider list: the contrast control first, then the stored controls.
    std::vector<ControlSetting> controlSettings() const;
    // Copies values back by position from a list laid out like controlSettings(); equal numbers keep their text.
    void syncControls(const std::vector<ControlSetting>& list);

    // Contrast compared by its normalised text, controls by their stored texts; id takes no part.
    bool operator==(const FilterValues& other) const;

    static FilterValues fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

} // namespace surfkit
