// The stored configuration of one material: its property dictionary, map recipes, view setting, and its named
// variants with the index of the variant in force.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialVariant.h"

namespace surfkit {

using Index = std::int64_t;

struct MaterialConfig : MaterialFilterConfiguration<MaterialConfig>, MaterialPropertiesStoring<MaterialConfig> {
    std::string name;
    MaterialDictionary material;
    std::optional<FilterConfig> filterConfig;
    std::optional<PBRConfigurationSetting> setting;
    // The selected variant; this is what "variantIndex" writes. Writing it changes nothing else.
    std::optional<Index> selectedVariantIndex;

    MaterialConfig() = default;
    explicit MaterialConfig(std::string name) : name(std::move(name)) {}
    // A record with one value stored under a key (property keys also get their contents marker).
    MaterialConfig(std::string name, const std::string& value, MaterialKeys key);
    MaterialConfig(std::string name, const std::string& value, const std::string& keyPath);
    // The view's properties and recipes under a new name, with the given setting (not the view's).
    MaterialConfig(std::string name, const ConfigurationView& configuration,
                   std::optional<PBRConfigurationSetting> setting);
    // A copy under a new name; both indices take the source's variantIndex.
    MaterialConfig(std::string name, const MaterialConfig& materialConfig);

    // The variant in force. Writing it writes selectedVariantIndex too.
    std::optional<Index> variantIndex() const { return variantIndex_; }
    void setVariantIndex(std::optional<Index> index);

    const std::vector<MaterialVariant>& variants() const { return variants_; }
    // Replacing the list clears both indices when it ends up empty.
    void setVariants(std::vector<MaterialVariant> variants);

    std::optional<MaterialVariant> variant(std::optional<Index> index) const;
    void addVariant(MaterialVariant variant);
    // A variant with this name and copies of the material's recipes (identity included) and properties.
    MaterialVariant addVariant(const std::string& name);
    // Positions outside the list change nothing. Indices are not shifted.
    void removeVariant(Index index);
    void replaceVariant(Index index, MaterialVariant variant);

    std::optional<MaterialVariant> selectedVariant() const { return variant(selectedVariantIndex); }
    // The variant at variantIndex, else the material itself.
    ConfigurationView selectedConfiguration() const;
    ConfigurationView defaultConfiguration() const;
    std::optional<std::string> currentVariantName() const;
    std::optional<std::string> filterImageFile() const { return selectedConfiguration().imageFile(); }

    // The named variant's setting when it has one, else the material's own.
    std::optional<PBRConfigurationSetting> settingFor(const std::optional<std::string>& variantName) const;
    void setName(const std::string& newName) { name = newName; }
    // Renames the first variant with that name; nothing when there is none.
    void setName(const std::string& newName, const std::string& variantName);
    // Stores at the named variant, else at the material itself.
    void setSetting(const std::optional<PBRConfigurationSetting>& value, const std::optional<std::string>& variantName);

    // Recipe, source photo and crop of the material or of a variant. A named variant that does not exist, and a
    // stored variant index that no longer designates a variant, write to the material itself, where readers look.
    using MaterialFilterConfiguration<MaterialConfig>::setFilterSetting;
    void setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop,
                            const std::optional<std::string>& variantName);
    void setFilterImageFile(const std::optional<std::string>& file, const std::optional<std::string>& variantName);
    void setFilterSetting(const FilterSetting& setting, FilterName map, const std::optional<std::string>& variantName);

    static MaterialConfig fromJson(const Json& json, const std::string& path);
    // The material's recipes are written for a reader that gives them `reader` (a project scene reads its materials
    // under usedSetting, a document its own under onlyChangedSetting; FilterConfig::storedFor), the variants' for
    // onlyChangedSetting, so that every map reads back as it reads here.
    OrderedJson toJson(FilterConfig::EncodePolicy reader = FilterConfig::EncodePolicy::onlyChangedSetting) const;

    // Reading a document clears both indices of its own materials.
    void clearVariantIndices() {
        variantIndex_.reset();
        selectedVariantIndex.reset();
    }

private:
    // The variant a setter targets, or -1 for the material itself.
    Index targetFor(const std::optional<std::string>& variantName, bool followIndex) const;
    template <typename Change> void changeTarget(Index target, Change change);

    std::optional<Index> variantIndex_;
    std::vector<MaterialVariant> variants_;
};

} // namespace surfkit
