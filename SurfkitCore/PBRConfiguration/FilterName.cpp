/*
 * Answers each question about a map from one constant table: its stored name, the material key it
 * feeds and its display rank. Enum values serve as indexes into that table, and name lookups turn
 * a matching index back into an enum value.
 */
#include "SurfkitCore/PBRConfiguration/FilterName.h"

#include <array>

namespace surfkit {

namespace {

struct MapRow {
    std::string text;
    std::optional<MaterialKeys> key;
    int rank;
};

// Rows must stay in the declaration order of FilterName, because lookups cast between index and
// enum value. The rank is separate: roughness is at index 2 but has rank 4.
const std::array<MapRow, 10>& maps() {
    using K = MaterialKeys;
    static const std::array<MapRow, 10> rows{{
        {"Diffuse", K::diffuse, 1},
        {"Normal", K::normal, 2},
        {"Roughness", K::roughness, 4},
        {"Metallic", K::metalness, 3},
        {"Ambient Occlusion", K::occlusion, 5},
        {"Displacement", K::displacement, 6},
        {"Coat", K::clearCoat, 7},
        {"Coat Normal", K::clearCoatNormal, 8},
        {"Coat Roughness", K::clearCoatRoughness, 9},
        {"default", std::nullopt, 10},
    }};
    return rows;
}

// at() throws std::out_of_range for a value beyond the table.
const MapRow& row(FilterName name) {
    return maps().at(static_cast<size_t>(name));
}

} // namespace

const std::string& rawValue(FilterName name) {
    return row(name).text;
}

// The match is exact, including case. "Occlusion" finds nothing here, while fromName accepts it.
template <> std::optional<FilterName> fromRawValue<FilterName>(std::string_view text) {
    for (size_t i = 0; i < maps().size(); ++i)
        if (maps()[i].text == text) return static_cast<FilterName>(i);
    return std::nullopt;
}

namespace filterNames {

std::optional<FilterName> fromName(std::string_view text) {
    if (text == "Occlusion") return FilterName::occlusion;
    if (text == "Metalness") return FilterName::metallic;
    return fromRawValue<FilterName>(text);
}

const std::vector<FilterName>& allCases() {
    static const std::vector<FilterName> cases = [] {
        std::vector<FilterName> all;
        for (size_t i = 0; i < maps().size(); ++i)
            all.push_back(static_cast<FilterName>(i));
        return all;
    }();
    return cases;
}

std::optional<MaterialKeys> materialKeyPath(FilterName name) {
    return row(name).key;
}

std::optional<MaterialKeys> materialConfigKey(FilterName name) {
    return row(name).key;
}

std::optional<std::string> materialPropertyKey(FilterName name) {
    // The undefined row has no key, so this test must come before the dereference.
    if (!row(name).key) return std::nullopt;
    return materialKeys::materialPropertyKey(*row(name).key);
}

int rank(FilterName name) {
    return row(name).rank;
}

} // namespace filterNames

} // namespace surfkit
