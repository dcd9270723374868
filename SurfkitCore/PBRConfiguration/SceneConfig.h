// One project scene of a document: the scene file, its own materials and their order, node rules, file list, view
// setting and the target of its last export.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/FileMapping.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"
#include "Platform/Scene/Material.h"

namespace surfkit {

using MaterialConfigDictionary = std::map<std::string, MaterialConfig>;

struct SceneConfig : FileMappingStoring<SceneConfig> {
    std::string sceneFile; // identifies the scene within the document
    std::optional<std::string> name;
    std::optional<SceneExport> exportConfig;
    MaterialConfigDictionary materialConfig;
    NodeConfig nodeConfig;
    std::optional<std::vector<FileMapping>> fileMapping;
    std::optional<PBRConfigurationSetting> setting;
    std::vector<std::string> materials;   // display order; a material index is a position here
    std::optional<Index> materialIndex;   // run time only

    SceneConfig() = default;
    explicit SceneConfig(std::string sceneFile) : sceneFile(std::move(sceneFile)) {}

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

// Looks a material up by name, treating canonically equivalent names as the same name.
const MaterialConfig* findMaterial(const MaterialConfigDictionary& dictionary, const std::string& name);
MaterialConfig* findMaterial(MaterialConfigDictionary& dictionary, const std::string& name);

OrderedJson materialDictionaryJson(const MaterialConfigDictionary& dictionary);
OrderedJson fileMappingJson(const std::vector<FileMapping>& list);

} // namespace surfkit
