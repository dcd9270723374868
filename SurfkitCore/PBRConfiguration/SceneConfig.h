// One project scene of a document: the scene file, its own materials and their order, node rules, file list, view
// setting and the target of its last export.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/FileMapping.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRConfiguration/MaterialStoring.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"

namespace surfkit {

struct SceneConfig : FileMappingStoring<SceneConfig>, MaterialStoring<SceneConfig> {
    std::string sceneFile; // identifies the scene within the document
    std::optional<std::string> name;
    std::optional<SceneExport> exportConfig;
    MaterialConfigDictionary materialConfig;
    NodeConfig nodeConfig;
    std::optional<std::vector<FileMapping>> fileMapping;
    std::optional<PBRConfigurationSetting> setting;
    std::vector<std::string> materials; // display order; a material index is a position here
    std::optional<Index> materialIndex; // run time only

    SceneConfig() = default;
    explicit SceneConfig(std::string sceneFile) : sceneFile(std::move(sceneFile)) {}

    // Only materials listed in the scene's order can be reached by name here.
    void setValue(const std::optional<std::string>& value, const std::string& key, const std::string& materialName,
                  std::optional<Index> variantIndex);

    // The scene's own map recipes, by material name; a variant is never involved.
    bool hasFilterSetting(const std::string& materialName) const;
    bool hasFilterImageCrop(const std::string& materialName) const;
    // A material the scene does not hold is not created.
    void setFilterSetting(const FilterSetting& setting, FilterName map, const std::string& materialName);
    void setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop, const std::string& materialName);
    // By the live material's own name; no material, or one without a name, changes nothing.
    void setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop,
                            const platform::scene::MaterialPtr& material);

    // The diffuse contents stored in the named material's own dictionary, with contents lookup.
    std::optional<std::string> diffuseContents(const std::string& materialName) const;

    // Renaming by live material, inside the scene only (see MaterialStoredValues.cpp).
    bool canRename(const platform::scene::MaterialPtr& material, const std::string& from, const std::string& to) const;
    void setName(const std::string& newName, const platform::scene::MaterialPtr& material);

    // Older scenes kept their export destination at the top level. A materials list whose length disagrees with
    // the dictionary is rebuilt from it; scene materials write only their recipes in use.
    static SceneConfig fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

// Each material written for a reader that gives its recipes the policy `reader` (MaterialConfig::toJson).
OrderedJson materialDictionaryJson(const MaterialConfigDictionary& dictionary,
                                   FilterConfig::EncodePolicy reader = FilterConfig::EncodePolicy::onlyChangedSetting);
OrderedJson fileMappingJson(const std::vector<FileMapping>& list);

} // namespace surfkit
