// The current selection of a configuration (scene, material and variant index; never stored) with the key text a
// material's cached state and thumbnail are filed under, and the grouping of selections by material.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"

namespace surfkit {

struct ConfigurationSelection {
    std::optional<Index> sceneIndex;
    std::optional<Index> materialIndex;
    std::optional<Index> variantIndex;

    ConfigurationSelection() = default;
    ConfigurationSelection(std::optional<Index> sceneIndex, std::optional<Index> materialIndex,
                           std::optional<Index> variantIndex)
        : sceneIndex(sceneIndex), materialIndex(materialIndex), variantIndex(variantIndex) {}

    bool operator==(const ConfigurationSelection&) const = default;
    // Absent sorts before index 0; scene, then material, then variant decide.
    bool operator<(const ConfigurationSelection& other) const;

    // "Wood" for a document material, "Wood@2@0" for one of scene 2; "-" marks an absent index.
    std::string materialKey(const std::optional<std::string>& name) const;
    std::string description() const;

    static std::map<std::string, struct MaterialSelection>
    materialSelection(const std::vector<ConfigurationSelection>& selections);
};

struct ConfigurationSelectionHash {
    std::size_t operator()(const ConfigurationSelection& selection) const;
};

// The selected variants of one material.
struct MaterialSelection {
    std::optional<Index> sceneIndex;
    std::optional<Index> materialIndex;
    std::vector<Index> variantIndices;

    MaterialSelection(std::optional<Index> sceneIndex, std::optional<Index> materialIndex)
        : sceneIndex(sceneIndex), materialIndex(materialIndex) {}
    std::string description() const;
};

} // namespace surfkit
