#include "SurfkitCore/PBRConfiguration/ConfigurationSelection.h"

#include <functional>
#include <tuple>

namespace surfkit {

namespace {
// Absent counts as 0 and index v as v + 1, so absent sorts before index 0; compared without the shift, absent is -1.
Index orderKey(const std::optional<Index>& index) {
    return index.value_or(-1);
}

std::string indexText(const std::optional<Index>& index) {
    return index ? std::to_string(*index) : "-";
}
} // namespace

bool ConfigurationSelection::operator<(const ConfigurationSelection& other) const {
    return std::make_tuple(orderKey(sceneIndex), orderKey(materialIndex), orderKey(variantIndex)) <
           std::make_tuple(orderKey(other.sceneIndex), orderKey(other.materialIndex), orderKey(other.variantIndex));
}

std::size_t ConfigurationSelectionHash::operator()(const ConfigurationSelection& selection) const {
    std::size_t hash = 0;
    for (auto key :
         {orderKey(selection.sceneIndex), orderKey(selection.materialIndex), orderKey(selection.variantIndex)})
        hash = hash * 1000003u ^ std::hash<Index>{}(key);
    return hash;
}

std::string ConfigurationSelection::materialKey(const std::optional<std::string>& name) const {
    if (!sceneIndex) {
        if (name) return *name;
        return indexText(materialIndex);
    }
    return name.value_or("") + "@" + std::to_string(*sceneIndex) + "@" + indexText(materialIndex);
}

std::string ConfigurationSelection::description() const {
    return "sceneIndex: " + indexText(sceneIndex) + " materialIndex: " + indexText(materialIndex) +
           " variantIndex: " + indexText(variantIndex);
}

std::map<std::string, MaterialSelection>
ConfigurationSelection::materialSelection(const std::vector<ConfigurationSelection>& selections) {
    std::map<std::string, MaterialSelection> groups;
    for (const auto& selection : selections) {
        std::string key = selection.sceneIndex
                              ? "@" + std::to_string(*selection.sceneIndex) + "@" + indexText(selection.materialIndex)
                              : indexText(selection.materialIndex);
        auto [entry, added] = groups.try_emplace(key, selection.sceneIndex, selection.materialIndex);
        if (selection.variantIndex) entry->second.variantIndices.push_back(*selection.variantIndex);
    }
    return groups;
}

std::string MaterialSelection::description() const {
    std::string list = "[";
    for (size_t i = 0; i < variantIndices.size(); ++i)
        list += (i ? ", " : "") + std::to_string(variantIndices[i]);
    return indexText(sceneIndex) + "/" + indexText(materialIndex) + " -> " + list + "]\n";
}

} // namespace surfkit
