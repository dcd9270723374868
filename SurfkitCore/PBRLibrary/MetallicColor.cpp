#include "SurfkitCore/PBRLibrary/MetallicColor.h"

#include <algorithm>

namespace surfkit {

const std::vector<MetallicColor>& MetallicColor::metallicColors() {
    static const std::vector<MetallicColor> colors{
        {"Iron", "#c4c7c7"},     {"Brass", "#d6b97b"},     {"Copper", "#fad0c0"}, {"Gold", "#ffe29b"},
        {"Aluminum", "#f5f6f6"}, {"Chrome", "#c4c5c5"},    {"Silver", "#fcfaf5"}, {"Cobalt", "#d3d2cf"},
        {"Titanium", "#c1bab1"}, {"Platinum", "#d5d0c8"},  {"Nickel", "#d3cbbe"}, {"Zinc", "#d5eaed"},
        {"Mercury", "#e5e4e4"},  {"Palladium", "#ded9d3"},
    };
    return colors;
}

std::optional<std::string> MetallicColor::nameFor(std::string_view hexValue) {
    // ASCII lower-casing only: the table holds ASCII texts, and a locale must not change what matches.
    std::string lowered(hexValue);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
    });
    for (const auto& color : metallicColors())
        if (color.hexValue == lowered) return color.string;
    return std::nullopt;
}

} // namespace surfkit
