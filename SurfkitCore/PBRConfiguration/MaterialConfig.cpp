/*
 * Edits one material's stored configuration and converts it to and from JSON. A write goes either
 * to the record itself or to one entry of its variant list; the filter setters choose the place
 * with targetFor and write through changeTarget. Two indices are kept: variantIndex_ decides what
 * the readers show, while selectedVariantIndex is what toJson writes. setVariantIndex sets both
 * alike. Neither is checked when it is stored, so the range is tested wherever an index is used.
 */
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"

#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
const std::string keyName = "name";
const std::string keyMaterial = "material";
const std::string keyFilterConfig = "filterConfig";
const std::string keyVariantIndex = "variantIndex";
const std::string keyVariants = "variants";
const std::string keySetting = "setting";

const std::string legacyMetallicValue = "Metallic";
const std::string legacyLightningKey = "lightning";
const std::string legacyLightingValue = "PBR";

// False for no index, a negative one, or one at or past count. With three variants 0 to 2 pass,
// while 3 and -1 fail; with an empty list nothing passes.
bool inRange(std::optional<Index> index, size_t count) {
    return index && *index >= 0 && static_cast<std::uint64_t>(*index) < count;
}

// Keys of older documents, folded into the current ones.
void migrateMaterial(MaterialDictionary& material) {
    const std::string& metallic = rawValue(MaterialKeys::metallic);
    const std::string& metalness = rawValue(MaterialKeys::metalness);
    const std::string& roughness = rawValue(MaterialKeys::roughness);
    const std::string& lighting = rawValue(MaterialKeys::lighting);
    // Has to run before the next block, which reads metalness and erases the metallic entry. A
    // dictionary with only metallic = "Metallic" first gains metalness = "1.0", then the same
    // value under the contents path of metalness, and finally loses metallic.
    if (auto it = material.find(metallic); it != material.end() && it->second == legacyMetallicValue)
        material[metalness] = "1.0";
    // Without a metallic entry a plain metalness value is left as it is. With one, the contents
    // path is overwritten and the plain metalness entry stays beside it.
    if (material.contains(metallic)) {
        if (auto it = material.find(metalness); it != material.end())
            material[materialKeys::contentsPath(MaterialKeys::metalness)] = it->second;
        material.erase(metallic);
    }
    if (auto it = material.find(roughness); it != material.end()) {
        // try_emplace leaves a value already stored under the contents path alone, so the current
        // form wins over the older one. The plain roughness entry is erased in both cases.
        material.try_emplace(materialKeys::contentsPath(MaterialKeys::roughness), it->second);
        material.erase(roughness);
    }
    // Moved before the value is tested below, so that "lightning" = "PBR" is converted in full:
    // first to lighting = "PBR", then to the text of MaterialLightingMode::pbr.
    if (auto it = material.find(legacyLightningKey); it != material.end()) {
        material[lighting] = it->second;
        material.erase(legacyLightningKey);
    }
    if (auto it = material.find(lighting); it != material.end() && it->second == legacyLightingValue)
        it->second = rawValue(MaterialLightingMode::pbr);
}
} // namespace

MaterialConfig::MaterialConfig(std::string name, const std::string& value, MaterialKeys key)
    : MaterialConfig(std::move(name), value, rawValue(key)) {}

MaterialConfig::MaterialConfig(std::string name, const std::string& value, const std::string& keyPath)
    : name(std::move(name)) {
    setValue(value, keyPath);
}

MaterialConfig::MaterialConfig(std::string name, const ConfigurationView& configuration,
                               std::optional<PBRConfigurationSetting> setting)
    : name(std::move(name)), material(configuration.material), filterConfig(configuration.filterConfig),
      setting(std::move(setting)) {}

MaterialConfig::MaterialConfig(std::string name, const MaterialConfig& other)
    : name(std::move(name)), material(other.material), filterConfig(other.filterConfig), setting(other.setting),
      selectedVariantIndex(other.variantIndex_), variantIndex_(other.variantIndex_), variants_(other.variants_) {}

void MaterialConfig::setVariantIndex(std::optional<Index> index) {
    variantIndex_ = index;
    selectedVariantIndex = index;
}

void MaterialConfig::setVariants(std::vector<MaterialVariant> variants) {
    variants_ = std::move(variants);
    // A shorter list that is not empty leaves the index as it is, even past the end; variant()
    // then returns none and readers fall back to the material itself.
    if (variants_.empty() && variantIndex_) setVariantIndex(std::nullopt);
}

std::optional<MaterialVariant> MaterialConfig::variant(std::optional<Index> index) const {
    if (!inRange(index, variants_.size())) return std::nullopt;
    // Returns a copy, so changing the result does not change the list; replaceVariant writes one
    // back.
    return variants_[static_cast<size_t>(*index)];
}

void MaterialConfig::addVariant(MaterialVariant variant) {
    variants_.push_back(std::move(variant));
}

MaterialVariant MaterialConfig::addVariant(const std::string& variantName) {
    MaterialVariant variant(variantName, filterConfig, material);
    // The list and the caller each get their own copy. The variant in force stays the same; the
    // new one has to be selected separately.
    variants_.push_back(variant);
    return variant;
}

void MaterialConfig::removeVariant(Index index) {
    if (!inRange(index, variants_.size())) return;
    // Goes through setVariants so that removing the last variant also clears an index in force.
    // With A, B, C and index 1, removing position 0 leaves B, C, and index 1 now designates C.
    auto list = variants_;
    list.erase(list.begin() + index);
    setVariants(std::move(list));
}

void MaterialConfig::replaceVariant(Index index, MaterialVariant variant) {
    if (!inRange(index, variants_.size())) return;
    variants_[static_cast<size_t>(index)] = std::move(variant);
}

ConfigurationView MaterialConfig::defaultConfiguration() const {
    ConfigurationView view;
    view.name = name;
    view.filterConfig = filterConfig;
    view.material = material;
    view.setting = setting;
    return view;
}

ConfigurationView MaterialConfig::selectedConfiguration() const {
    // Follows variantIndex_, so assigning selectedVariantIndex alone does not change what is shown
    // here.
    if (auto selected = variant(variantIndex_)) return ConfigurationView(*selected);
    return defaultConfiguration();
}

std::optional<std::string> MaterialConfig::currentVariantName() const {
    if (auto current = variant(variantIndex_)) return current->name;
    return std::nullopt;
}

std::optional<PBRConfigurationSetting> MaterialConfig::settingFor(const std::optional<std::string>& variantName) const {
    if (variantName) {
        for (const auto& candidate : variants_) {
            if (text::sameText(candidate.name, *variantName)) {
                if (candidate.setting) return candidate.setting;
                // The first variant with the name decides. If it has no setting of its own the
                // search ends, and a later variant of the same name is not consulted.
                break;
            }
        }
    }
    return setting;
}

void MaterialConfig::setName(const std::string& newName, const std::string& variantName) {
    for (auto& candidate : variants_) {
        if (text::sameText(candidate.name, variantName)) {
            candidate.name = newName;
            return;
        }
    }
}

void MaterialConfig::setSetting(const std::optional<PBRConfigurationSetting>& value,
                                const std::optional<std::string>& variantName) {
    if (variantName) {
        for (auto& candidate : variants_) {
            if (text::sameText(candidate.name, *variantName)) {
                // An empty value removes the variant's own setting, after which settingFor returns
                // the material's again.
                candidate.setting = value;
                return;
            }
        }
    }
    setting = value;
}

// A given name takes precedence over the index: if no variant has it, the result is -1 even while
// a variant is in force. followIndex matters only without a name. With index 1 of two variants and
// no name, a photo or recipe goes to variant 1, but a crop, which passes false, goes to the
// material.
Index MaterialConfig::targetFor(const std::optional<std::string>& variantName, bool followIndex) const {
    if (variantName) {
        for (size_t i = 0; i < variants_.size(); ++i)
            if (text::sameText(variants_[i].name, *variantName)) return static_cast<Index>(i);
        return -1;
    }
    // A stale index designates no variant, and readers then show the material itself: write there too.
    if (followIndex && inRange(variantIndex_, variants_.size())) return *variantIndex_;
    return -1;
}

// Calls change with either a MaterialConfig or a MaterialVariant, so the callbacks take auto& and
// may use only what both types offer. The target is not checked here: it must come from targetFor,
// with the list unchanged since.
template <typename Change> void MaterialConfig::changeTarget(Index target, Change change) {
    if (target < 0)
        change(*this);
    else
        change(variants_[static_cast<size_t>(target)]);
}

void MaterialConfig::setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop,
                                        const std::optional<std::string>& variantName) {
    changeTarget(targetFor(variantName, false), [&](auto& record) {
        // Like the other setters, a crop creates the filter configuration it belongs to.
        if (crop && !record.filterConfig) record.filterConfig.emplace();
        // No crop clears a stored one, but creates no filter configuration where there was none.
        if (record.filterConfig) record.filterConfig->crop = crop;
    });
}

void MaterialConfig::setFilterImageFile(const std::optional<std::string>& file,
                                        const std::optional<std::string>& variantName) {
    changeTarget(targetFor(variantName, true), [&](auto& record) { record.setImageFile(file); });
}

void MaterialConfig::setFilterSetting(const FilterSetting& recipe, FilterName map,
                                      const std::optional<std::string>& variantName) {
    // The call with two arguments reaches the inherited setter. The using-declaration in the class
    // keeps that one visible; otherwise the version with three arguments would hide it.
    changeTarget(targetFor(variantName, true), [&](auto& record) { record.setFilterSetting(recipe, map); });
}

MaterialConfig MaterialConfig::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    MaterialConfig config(reader.requiredString(keyName));
    if (auto material = reader.optionalStringDictionary(keyMaterial)) {
        migrateMaterial(*material);
        config.material = std::move(*material);
    }
    if (const Json* filter = reader.value(keyFilterConfig))
        config.filterConfig = FilterConfig::fromJson(*filter, reader.pathFor(keyFilterConfig));
    // Taken as stored and without setVariants, so an index survives even when the document has no
    // variants to go with it.
    config.variantIndex_ = reader.optionalInteger(keyVariantIndex);
    config.selectedVariantIndex = config.variantIndex_;
    if (auto variants = reader.optionalArray<MaterialVariant>(keyVariants, &MaterialVariant::fromJson))
        config.variants_ = std::move(*variants);
    if (const Json* setting = reader.value(keySetting))
        config.setting = PBRConfigurationSetting::fromJson(*setting, reader.pathFor(keySetting));
    return config;
}

OrderedJson MaterialConfig::toJson(FilterConfig::EncodePolicy reader) const {
    OrderedJson json = OrderedJson::object();
    json[keyName] = name;
    OrderedJson properties = OrderedJson::object();
    for (const auto& [key, value] : material)
        properties[key] = value;
    json[keyMaterial] = std::move(properties);
    if (filterConfig) json[keyFilterConfig] = filterConfig->storedFor(reader).toJson();
    // Writes selectedVariantIndex, not variantIndex_; fromJson reads the value back into both.
    // Like the other optional parts it is left out when unset, whereas name and material are
    // written even when empty.
    if (selectedVariantIndex) json[keyVariantIndex] = *selectedVariantIndex;
    if (!variants_.empty()) {
        OrderedJson list = OrderedJson::array();
        for (const auto& variant : variants_)
            list.push_back(variant.toJson());
        json[keyVariants] = std::move(list);
    }
    if (setting) json[keySetting] = setting->toJson();
    return json;
}

} // namespace surfkit
