// The material operations the document and each project scene share over their two fields: a dictionary from
// material name to record, and the ordered list of names. The two are not tied together; each operation says
// which it changes, and every lookup tolerates a listed name without a record.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

using MaterialConfigDictionary = std::map<std::string, MaterialConfig>;

// Looks a material up by name, treating canonically equivalent names as the same name.
const MaterialConfig* findMaterial(const MaterialConfigDictionary& dictionary, const std::string& name);
MaterialConfig* findMaterial(MaterialConfigDictionary& dictionary, const std::string& name);
// Removes the entry under the name (or a canonically equivalent one).
void eraseMaterial(MaterialConfigDictionary& dictionary, const std::string& name);
// The first position of the name in a list of names.
std::optional<Index> positionOf(const std::vector<std::string>& list, const std::string& name);

template <typename Derived> class MaterialStoring {
public:
    std::optional<std::string> material(Index index) const {
        const auto& list = self().materials;
        if (index < 0 || static_cast<std::uint64_t>(index) >= list.size()) return std::nullopt;
        return list[static_cast<size_t>(index)];
    }

    std::optional<MaterialConfig> materialConfigAt(Index index) const {
        auto found = material(index);
        if (!found) return std::nullopt;
        if (const MaterialConfig* record = findMaterial(self().materialConfig, *found)) return *record;
        return std::nullopt;
    }

    std::optional<ConfigurationView> materialConfigurationAt(Index index) const {
        if (auto record = materialConfigAt(index)) return record->defaultConfiguration();
        return std::nullopt;
    }

    // With a variant index, the variant there (none outside the list), never the material itself.
    std::optional<ConfigurationView> materialConfigurationAt(Index index, std::optional<Index> variantIndex) const {
        auto record = materialConfigAt(index);
        if (!record) return std::nullopt;
        if (!variantIndex) return record->defaultConfiguration();
        if (auto variant = record->variant(variantIndex)) return ConfigurationView(*variant);
        return std::nullopt;
    }

    // Stores or (with none) removes the entry; the list is not touched.
    void setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& name) {
        auto& dictionary = self().materialConfig;
        eraseMaterial(dictionary, name);
        if (record) dictionary.insert_or_assign(name, *record);
    }

    // Without a variant index: stores a whole material and keeps the name list in step. With one: stores, replaces
    // or removes a variant of the material at the material index.
    void setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& name,
                           const std::optional<std::string>& oldName, std::optional<Index> materialIndex,
                           std::optional<Index> variantIndex) {
        auto& list = self().materials;
        if (!variantIndex) {
            auto atIndex = materialIndex ? material(*materialIndex) : std::nullopt;
            if (atIndex && text::sameText(*atIndex, name)) {
                if (!record) list.erase(list.begin() + *materialIndex);
            } else if (!record) {
                if (auto position = positionOf(list, name)) list.erase(list.begin() + *position);
            } else if (auto position = oldName ? positionOf(list, *oldName) : std::nullopt) {
                list[static_cast<size_t>(*position)] = name;
            } else if (!positionOf(list, name)) {
                list.push_back(name);
            }
            setMaterialConfig(record, name);
            return;
        }
        if (!materialIndex) return;
        auto owner = material(*materialIndex);
        if (!owner) return;
        MaterialConfig* entry = findMaterial(self().materialConfig, *owner);
        if (!entry) return;
        bool existing = entry->variant(variantIndex).has_value();
        if (!existing) {
            entry->addVariant(variantFrom(record, name));
        } else if (!record) {
            entry->removeVariant(*variantIndex);
        } else {
            entry->replaceVariant(*variantIndex, variantFrom(record, name));
        }
    }

    // Without a variant index removes the entry (the list keeps the name); with one removes that variant.
    void removeMaterialConfig(const std::string& name, std::optional<Index> variantIndex) {
        auto& dictionary = self().materialConfig;
        if (!variantIndex) {
            eraseMaterial(dictionary, name);
            return;
        }
        if (MaterialConfig* entry = findMaterial(dictionary, name)) entry->removeVariant(*variantIndex);
    }

    void setValue(const std::optional<std::string>& value, const std::string& key, const std::string& materialName,
                  std::optional<Index> variantIndex) {
        setValueDefault(value, key, materialName, variantIndex);
    }

    void setValueForMaterialIndex(const std::optional<std::string>& value, const std::string& key, Index materialIndex,
                                  std::optional<Index> variantIndex) {
        // Resolves the name and applies the default behaviour, never a store's own name-based version.
        if (auto name = material(materialIndex)) setValueDefault(value, key, *name, variantIndex);
    }

    // The other materials that use the image file through their own or a variant's filter configuration.
    MaterialConfigDictionary materialConfigUsing(const std::string& imageFile, const std::string& name,
                                                 const std::optional<std::string>& variant) const {
        auto uses = [&](const std::optional<FilterConfig>& config) {
            return config && config->imageFile && text::sameText(*config->imageFile, imageFile);
        };
        MaterialConfigDictionary result;
        for (const auto& [key, entry] : self().materialConfig) {
            bool keep = false;
            if (!text::sameText(key, name)) {
                keep = uses(entry.filterConfig) ||
                       std::any_of(entry.variants().begin(), entry.variants().end(),
                                   [&](const MaterialVariant& candidate) { return uses(candidate.filterConfig); });
            } else if (variant) {
                keep = uses(entry.filterConfig) ||
                       std::any_of(entry.variants().begin(), entry.variants().end(),
                                   [&](const MaterialVariant& candidate) {
                                       return !text::sameText(candidate.name, *variant) && uses(candidate.filterConfig);
                                   });
            }
            if (keep) result.insert_or_assign(key, entry);
        }
        return result;
    }

    std::vector<std::string> materialAndVariantNames() const {
        std::vector<std::string> names;
        auto add = [&](const std::string& candidate) {
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::string& known) { return text::sameText(known, candidate); }))
                names.push_back(candidate);
        };
        for (const auto& [key, entry] : self().materialConfig) {
            add(key);
            for (const auto& variant : entry.variants())
                add(variant.name);
        }
        return names;
    }

protected:
    void setValueDefault(const std::optional<std::string>& value, const std::string& key,
                         const std::string& materialName, std::optional<Index> variantIndex) {
        MaterialConfig* entry = findMaterial(self().materialConfig, materialName);
        if (!entry) return;
        if (!variantIndex) {
            entry->setValue(value, key);
            return;
        }
        auto variant = entry->variant(variantIndex);
        if (!variant) return;
        variant->setValue(value, key);
        entry->replaceVariant(*variantIndex, *variant);
    }

private:
    static MaterialVariant variantFrom(const std::optional<MaterialConfig>& record, const std::string& name) {
        if (!record) return MaterialVariant(name);
        return MaterialVariant(name, record->filterConfig, record->material);
    }

    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// A copy of the document's or a scene's material store, as the current store is handed out.
struct MaterialStore : MaterialStoring<MaterialStore> {
    std::optional<std::string> name;
    MaterialConfigDictionary materialConfig;
    std::vector<std::string> materials;
    std::optional<Index> materialIndex;
};

} // namespace surfkit
