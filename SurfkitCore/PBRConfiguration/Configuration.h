// The root record of a document: header, materials and their order, project scenes, node rules, file list,
// thumbnails and view settings, plus the current selection and two run-time flags that are never stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SurfkitCore/PBRConfiguration/ConfigurationSelection.h"
#include "SurfkitCore/PBRConfiguration/MaterialBackup.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/MaterialStoring.h"
#include "SurfkitCore/PBRConfiguration/SceneConfig.h"

namespace surfkit {

// The document header.
struct PBRAsset {
    std::string version;
    std::string identifier;
    std::optional<std::string> generator;

    PBRAsset(std::string version, std::string identifier, std::optional<std::string> generator)
        : version(std::move(version)), identifier(std::move(identifier)), generator(std::move(generator)) {}
    // "2.0", a new UUID text and the product's generator text.
    static PBRAsset makeNew();

    bool operator==(const PBRAsset&) const = default;

    static PBRAsset fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;

    static const std::string currentVersion;
    static const std::string generatorText;
};

class Configuration : public FileMappingStoring<Configuration>, public MaterialStoring<Configuration> {
public:
    static const std::string UntitledMaterialName; // "Material"
    static const std::string UntitledNodeName;     // "<untitled_node>"

    PBRAsset asset = PBRAsset::makeNew();
    std::optional<std::string> destinationFileName;
    NodeConfig nodeConfig;
    std::optional<std::string> name;
    MaterialConfigDictionary materialConfig;
    std::optional<std::vector<FileMapping>> fileMapping;
    std::optional<PBRConfigurationSetting> setting;
    std::vector<std::string> materials;
    std::optional<std::map<std::string, std::string>> thumbnails;
    std::optional<std::vector<SceneConfig>> scenes;
    bool syncMaterials = false;
    bool runAnimation = false;
    ConfigurationSelection selection;

    // A new configuration: one material "Material" with a new filter configuration.
    Configuration();
    // The same, with the configuration and its single material named by the text.
    static Configuration withName(const std::string& name);

    // Never fail: bytes or files that cannot be read give a new configuration. Use read/readFile where a caller
    // must tell a damaged document from a new one.
    static Configuration fromData(std::string_view bytes);
    static Configuration fromURL(const std::filesystem::path& file);

    // Reporting readers: throw DecodingError (and FileError for a file that cannot be read) saying why.
    static Configuration read(std::string_view bytes);
    static Configuration readFile(const std::filesystem::path& file);
    static Configuration decode(const Json& json);

    OrderedJson toJson() const;
    std::string encodedText(bool pretty = false) const;

    const std::string& identifier() const { return asset.identifier; }

    // The current selection resolved against the stored data. A selected scene whose index lies outside the list
    // selects no materials.
    bool hasSelectedScene() const { return selection.sceneIndex.has_value() && scenes.has_value(); }
    // The material records the selection reads and writes, the one rule for every caller: with a scene index and a
    // scene list, the materials of the scene at that index (none when the index lies outside the list); otherwise,
    // also for a scene index without a scene list, the document's own. Names are looked up in it by canonical
    // equivalence (findMaterial).
    const MaterialConfigDictionary* selectedStore() const;
    MaterialConfigDictionary* selectedStore() {
        return const_cast<MaterialConfigDictionary*>(std::as_const(*this).selectedStore());
    }
    const SceneConfig* selectedScene() const;
    std::optional<SceneConfig> selectedSceneConfig() const;
    std::vector<std::string> currentMaterials() const;
    MaterialConfigDictionary currentMaterialConfig() const;
    std::optional<std::string> currentMaterialName() const;
    std::optional<MaterialConfig> selectedMaterialConfig() const;

    // The filter configuration of the current material (its selected variant's when that has one); a new one
    // when there is none.
    FilterConfig currentFilterConfig() const;
    FilterConfig filterConfig() const { return currentFilterConfig(); }
    // Stores into the record currentFilterConfig() reads, creating the material when the current store lacks it.
    void setFilterConfig(const FilterConfig& config);

    // --- Selection (scene, material and variant index of `selection`) -----------------------------------------
    std::optional<Index> sceneIndex() const { return selection.sceneIndex; }
    void setSceneIndex(std::optional<Index> index) { selection.sceneIndex = index; }
    std::optional<Index> materialIndex() const { return selection.materialIndex; }
    void setMaterialIndex(std::optional<Index> index) { selection.materialIndex = index; }
    std::optional<Index> variantIndex() const { return selection.variantIndex; }
    // Also selects the variant in the current material record.
    void setVariantIndex(std::optional<Index> index);
    std::optional<Index> selectedVariantIndex() const;
    void setSelectedVariantIndex(std::optional<Index> index);
    std::optional<MaterialVariant> selectedVariant() const;
    std::optional<std::string> currentVariantName() const;
    std::optional<MaterialStore> currentMaterialStore() const;
    std::optional<ConfigurationView> currentMaterialConfiguration() const;
    std::optional<MaterialConfig> materialConfigFor(const ConfigurationSelection& selected) const;
    std::optional<ConfigurationView> materialConfigurationFor(const ConfigurationSelection& selected) const;
    std::optional<ConfigurationView> selectedMaterialConfiguration() const;
    std::optional<std::string> selectedConfigurationName() const;

    // Selects a material (created in the current store when missing) and a variant of it, by name.
    void setCurrentMaterial(const std::optional<std::string>& materialName,
                            const std::optional<std::string>& variantName);
    std::optional<Index> sceneIndexFor(const std::optional<std::string>& sceneName) const;
    std::optional<Index> materialIndexFor(const std::optional<std::string>& materialName,
                                          std::optional<Index> sceneIndex) const;
    std::optional<Index> materialIndexFor(const std::optional<std::string>& materialName) const {
        return materialIndexFor(materialName, selection.sceneIndex);
    }
    std::optional<Index> variantIndexFor(const std::optional<std::string>& variantName,
                                         std::optional<Index> materialIndex, std::optional<Index> sceneIndex) const;
    ConfigurationSelection selectionFor(const std::optional<std::string>& sceneName,
                                        const std::optional<std::string>& materialName,
                                        const std::optional<std::string>& variantName) const;

    // A new configuration named by the text that holds the current material of the source.
    static Configuration configurationNamed(const std::string& newName, const Configuration& source);
    std::string description() const;

    // --- Scenes ----------------------------------------------------------------------------------------------------
    std::optional<Index> indexForPath(const std::string& path) const;
    std::optional<SceneConfig> sceneConfigAt(Index index) const;
    std::optional<MaterialConfig> materialConfigFor(std::optional<Index> sceneIndex,
                                                    std::optional<Index> materialIndex) const;
    // Appends a record for the scene file unless one has that scene file; true when it appended one. The list is
    // made when there is none, also when nothing is appended.
    bool addScene(const std::string& path);
    bool removeScene(const std::string& path);
    void setName(const std::optional<std::string>& sceneName, const SceneConfig& sceneConfig);
    // The record of the scene file a project scene was loaded from (its URL's path); none without a URL.
    std::optional<SceneConfig> sceneConfigFor(const std::optional<std::filesystem::path>& projectSceneURL) const;
    // The record of that scene file gets the export settings (none clears them); nothing without such a record.
    void setExportConfig(const std::optional<SceneExport>& exportConfig, const std::string& forSceneFile);
    void setCurrentScene(const std::optional<std::string>& path);
    bool isDefaultScene() const { return !selection.sceneIndex; }
    std::optional<SceneConfig> currentSceneConfig() const;
    std::optional<std::filesystem::path> currentSceneURL() const;

    // --- Variants of the material a selection names (ConfigurationVariants.cpp) ---------------------------------
    // Appends a copy of the selected variant (of the material itself without a variant index inside its list) under a
    // free name made from the current material's name, and gives the selection of the new variant; none, changing
    // nothing, when the selection names no stored material. The copy has no view setting of its own.
    std::optional<ConfigurationSelection> addVariant(const ConfigurationSelection& selected);
    // The variants of the named material; empty when the selection names none.
    std::vector<MaterialVariant> variants(const ConfigurationSelection& selected) const;
    // Replaces the named material's variant list; a selection without material index, or with an index outside its
    // lists, stores nothing. An empty list clears the material's variant indices.
    void setVariants(const std::vector<MaterialVariant>& variants, const ConfigurationSelection& selected);

    // --- Materials in the store the selection (or the given scene index) chooses ---------------------------------
    using MaterialStoring<Configuration>::setMaterialConfig;
    using MaterialStoring<Configuration>::removeMaterialConfig;
    using MaterialStoring<Configuration>::setValue;
    void setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& materialName);
    void setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& materialName,
                           const std::optional<std::string>& oldName);
    void setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& materialName,
                           const std::optional<std::string>& oldName, const ConfigurationSelection& selected);
    void setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& materialName,
                           const std::optional<std::string>& oldName, std::optional<Index> sceneIndex,
                           std::optional<Index> materialIndex, std::optional<Index> variantIndex);
    void removeMaterialConfig(const std::string& materialName);
    // A new, empty material under the name among the document's own materials, whatever the selection: the name is
    // appended to the list unless it is there, and the record replaces any stored under the name. Gives the record.
    MaterialConfig addMaterial(const std::string& materialName);
    // Drops what is stored under the name (as the selection places it) and its thumbnail file name.
    void removeMaterial(const std::string& materialName);
    void renameConfiguration(const std::string& from, const std::string& to);

    // --- Free names ----------------------------------------------------------------------------------------------
    // The names taken for the selection's scene index (the configuration's own without a selection): the names and
    // variant names of the document's materials without a scene index, of that scene's with one, none for a scene
    // index without a scene list or outside it.
    std::vector<std::string> usedMaterialNames(const std::optional<ConfigurationSelection>& selected) const;
    // The template, else the template with "_1", "_2" ... appended, whichever comes first that neither the used
    // names nor exclude hold (exact text).
    std::string newMaterialName(const std::string& nameTemplate, const std::optional<std::vector<std::string>>& exclude,
                                const std::optional<ConfigurationSelection>& selected) const;
    // The same with the template "Material".
    std::string newMaterialName(const std::optional<std::vector<std::string>>& exclude,
                                const std::optional<ConfigurationSelection>& selected) const;
    // The same with the current material's name as template ("Material" without one).
    std::string newVariantName(const std::optional<std::vector<std::string>>& exclude,
                               const std::optional<ConfigurationSelection>& selected) const;
    // Sets one property of the selected material (and selected variant).
    void setValue(const std::optional<std::string>& value, const std::string& key, const std::string& materialName);

    // --- Map recipes, source photos and crops by material name -------------------------------------------------
    std::optional<ConfigurationView> materialConfigurationFor(const std::string& materialName,
                                                              const std::string& variantName) const;
    std::optional<ConfigurationView> selectedConfigurationFor(const std::string& materialName) const;
    std::optional<FilterConfig> filterConfigFor(const std::string& materialName,
                                                const std::optional<std::string>& variantName) const;
    bool hasFilterImageCrop(const std::string& materialName, const std::optional<std::string>& variantName) const;
    std::optional<std::string> filterImageFile(const std::string& materialName,
                                               const std::optional<std::string>& variantName) const;
    // The stored recipe, or under onlyChangedSetting the map's factory default.
    std::optional<FilterSetting> filterSetting(FilterName map, const std::string& materialName,
                                               const std::optional<std::string>& variantName) const;
    std::vector<std::string> imageFiles(const std::string& materialName,
                                        const std::optional<std::string>& variantName) const;
    bool hasFilterSetting(const std::string& materialName) const;
    void setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop, const std::string& materialName,
                            const std::optional<std::string>& variantName);
    void setFilterImageFile(const std::optional<std::string>& file, const std::string& materialName,
                            const std::optional<std::string>& variantName);
    void setFilterSetting(const FilterSetting& recipe, FilterName map, const std::string& materialName,
                          const std::optional<std::string>& variantName);

    // --- Thumbnails --------------------------------------------------------------------------------------------------
    // Files the thumbnail's package file name under the key; the table is made when there is none.
    void setThumbnail(const std::string& name, const std::string& forKey);

    // --- View settings ----------------------------------------------------------------------------------------------
    std::optional<PBRConfigurationSetting> currentSetting() const;
    void setSetting(const std::optional<PBRConfigurationSetting>& value);
    void setSetting(const std::optional<PBRConfigurationSetting>& value, const std::optional<std::string>& materialName,
                    const std::optional<std::string>& variantName);
    void setSetting(const std::optional<PBRProperty>& property, PBRConfigurationSetting::SettingKey key);
    std::optional<PBRProperty> property(PBRConfigurationSetting::SettingKey key) const;
    bool isLocked() const;

    // --- Live scene materials: applying stored records to them, their stored values, and map recipes by live
    // material (the material's name selects the record in the current store; see ConfigurationApply.cpp,
    // MaterialStoredValues.cpp and FilterSettingsByMaterial.cpp) ----------------------------------------------------
    void apply(const platform::scene::MaterialPtr& to, PBRImageProvider* imageProvider) const;
    void applyMaterialProperties(const platform::scene::MaterialPtr& to, PBRImageProvider* imageProvider) const;
    LiveValues readMaterialConfiguration(const platform::scene::MaterialPtr& material) const;
    MaterialBackupPtr restoreMaterialConfiguration(const platform::scene::MaterialPtr& to, const std::string& key,
                                                   PBRImageProvider* imageProvider) const;
    void resetMaterial(const platform::scene::MaterialPtr& material, const std::string& key,
                       PBRImageProvider* imageProvider) const;
    void applyConfiguration(const LiveValues& configuration, const platform::scene::MaterialPtr& to,
                            PBRImageProvider* imageProvider) const;
    void applyConfiguration(const Configuration& source, PBRImageProvider* imageProvider,
                            const platform::scene::MaterialPtr& to);

    std::optional<std::string> materialConfigForKey(const std::string& key,
                                                    const platform::scene::MaterialPtr& material) const;
    bool hasMaterialConfig(MaterialKeys key, const platform::scene::MaterialPtr& material) const;
    MaterialPropertyType materialType(const platform::scene::MaterialPtr& material, const std::string& key) const;
    platform::scene::Value contents(MaterialKeys key, const platform::scene::MaterialPtr& material,
                                    PBRImageProvider* imageProvider) const;
    std::string defaultMaterialName(const platform::scene::MaterialPtr& material) const;
    std::vector<std::string> materialConfigImageFiles() const;
    void addMaterialConfig(const std::string& value, const std::string& key,
                           const std::vector<platform::scene::MaterialPtr>& items);
    void setValue(const std::optional<std::string>& value, const std::string& key, const std::string& materialName,
                  const ConfigurationSelection& selected);
    void removeMaterialConfig(const std::string& key, const std::vector<platform::scene::MaterialPtr>& items);
    void removeMaterialConfig(MaterialKeys key, const std::vector<platform::scene::MaterialPtr>& items);
    bool canRename(const platform::scene::MaterialPtr& material, const std::string& from, const std::string& to) const;
    void setName(const std::string& newName, const platform::scene::MaterialPtr& material);

    std::optional<FilterConfig> filterConfig(const platform::scene::MaterialPtr& material) const;
    std::optional<std::vector<Vector2D>> filterImageCrop(const platform::scene::MaterialPtr& material) const;
    std::optional<std::string> filterImageFile(const platform::scene::MaterialPtr& material) const;
    std::optional<FilterSetting> filterSetting(FilterName map, const platform::scene::MaterialPtr& material) const;
    void setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop,
                            const platform::scene::MaterialPtr& material);
    void setFilterImageFile(const std::string& file, const platform::scene::MaterialPtr& material);
    void setFilterSetting(const FilterSetting& recipe, FilterName map, const platform::scene::MaterialPtr& material);
    // --- end of live scene materials ----------------------------------------------------------------------------

private:
    SceneConfig* selectedSceneForUpdate();
    const std::vector<std::string>* currentList() const;
};

} // namespace surfkit
