// The filters of a filter set and the recipes they start with: which class makes each map, and the setting of a
// map of a material, with the fallback (and its storing) when the document holds none.
#include "SurfkitCore/PBRFilter/FilterSet.h"

#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"

namespace surfkit {

namespace {

// One filter of each class, made once, to ask for the class's default and zero settings.
const ImageFilter* prototype(FilterName name) {
    static const std::map<FilterName, ImageFilterPtr> prototypes = [] {
        std::map<FilterName, ImageFilterPtr> result;
        for (const auto& [map, className] : FilterSet::classDict())
            result[map] = ImageFilterClassRegistry::make(std::string(ImageFilter::packageName) + "." + className);
        return result;
    }();
    auto found = prototypes.find(name);
    return found == prototypes.end() ? nullptr : found->second.get();
}

} // namespace

const std::map<FilterName, std::string>& FilterSet::classDict() {
    static const std::map<FilterName, std::string> classes{
        {FilterName::diffuse, "AlbedoFilter"},
        {FilterName::normal, "NormalFilter"},
        {FilterName::roughness, "RoughnessFilter"},
        {FilterName::metallic, "MetallicFilter"},
        {FilterName::occlusion, "AmbientOcclusionFilter"},
        {FilterName::displacement, "DisplacementFilter"},
        {FilterName::coat, "CoatFilter"},
        {FilterName::coatNormal, "CoatNormalFilter"},
        {FilterName::coatRoughness, "CoatRoughnessFilter"},
    };
    return classes;
}

bool FilterSet::fallbackIsDefault() const {
    auto document = document_.lock();
    if (!document) return true;
    if (!document->configuration().selection.sceneIndex) return true;
    return currentVariant_.has_value();
}

std::string FilterSet::recordName(const MaterialPtr& material, const Configuration& configuration) const {
    if (material && material->name()) return *material->name();
    return configuration.currentMaterialName().value_or(Configuration::UntitledMaterialName);
}

std::optional<FilterSetting> FilterSet::storedSetting(FilterName name, const std::string& materialName,
                                                      const std::optional<std::string>& variant) const {
    auto document = document_.lock();
    if (!document) return std::nullopt;
    return document->configuration().filterSetting(name, materialName, variant);
}

void FilterSet::storeDefaultSetting(const FilterSetting& setting, FilterName name, const std::string& materialName,
                                    const std::optional<std::string>& variant) {
    auto document = document_.lock();
    if (!document) return;
    // Into the record of that name in the store the selection reads, when there is one: nothing is created.
    document->modifyConfiguration(
        [&](Configuration& configuration) { configuration.setFilterSetting(setting, name, materialName, variant); });
}

FilterSet::StartingSetting FilterSet::startingSetting(FilterName name, const MaterialPtr& material) const {
    StartingSetting start{name, std::nullopt, false};
    auto document = document_.lock();
    if (document) {
        const Configuration& configuration = document->configuration();
        start.setting =
            configuration.filterSetting(name, recordName(material, configuration), configuration.currentVariantName());
    }
    const ImageFilter* classDefaults = prototype(name);
    if (!start.setting && classDefaults) {
        if (fallbackIsDefault()) {
            start.setting = classDefaults->defaultFilterSetting(name);
            start.store = document != nullptr;
        } else {
            start.setting = classDefaults->zeroFilterSetting(name);
        }
    }
    return start;
}

void FilterSet::storeStartingSetting(const StartingSetting& start, const MaterialPtr& material) {
    auto document = document_.lock();
    if (!start.store || !start.setting || !document) return;
    if (material) {
        document->modifyConfiguration(
            [&](Configuration& stored) { stored.setFilterSetting(*start.setting, start.name, material); });
    } else {
        storeDefaultSetting(*start.setting, start.name, Configuration::UntitledMaterialName, std::nullopt);
    }
}

ImageFilterPtr FilterSet::filterWith(const StartingSetting& start) const {
    auto className = classDict().find(start.name);
    if (className == classDict().end()) return nullptr;
    auto filter =
        ImageFilterClassRegistry::make(std::string(ImageFilter::packageName) + "." + className->second, sourceCIImage_);
    if (!filter) return nullptr;
    filter->setCrop(crop_);
    if (start.setting) filter->applySetting(*start.setting);
    if (auto normal = std::dynamic_pointer_cast<NormalFilter>(filter)) normal->setHeightCache(heightCache_);
    return filter;
}

ImageFilterPtr FilterSet::makeFilter(FilterName name, const MaterialPtr& material) {
    if (name == FilterName::undefined) return nullptr;
    if (!sourceCIImage_) return nullptr;
    if (classDict().find(name) == classDict().end()) return nullptr;
    const StartingSetting start = startingSetting(name, material);
    storeStartingSetting(start, material);
    return filterWith(start);
}

FilterSet::Filters FilterSet::makeFilters(const MaterialPtr& material) {
    Filters result;
    Source source = sourceImage(material);
    if (!source.image) return result;
    setSource(source.image, source.crop);
    if (!sourceCIImage_) return result;
    // Every map's setting is found before any is stored: storing the first default gives the record a filter
    // configuration, and every later map would then read the factory default in place of its own fallback (a
    // default the user stored for it).
    std::vector<StartingSetting> starts;
    for (FilterName name : filterNames::allCases())
        if (name != FilterName::undefined && classDict().count(name)) starts.push_back(startingSetting(name, material));
    for (const StartingSetting& start : starts)
        storeStartingSetting(start, material);
    for (const StartingSetting& start : starts)
        if (auto filter = filterWith(start)) result.insert(filter);
    return result;
}

ImageFilterPtr FilterSet::addFilter(FilterName name, const MaterialPtr& material) {
    auto filter = makeFilter(name, material);
    if (filter && filters_) filters_->insert(filter);
    return filter;
}

std::pair<FilterSetting, bool> FilterSet::configuredSetting(FilterName name, const std::string& materialName,
                                                            const std::optional<std::string>& variant) const {
    if (auto stored = storedSetting(name, materialName, variant)) return {*stored, false};
    const ImageFilter* classDefaults = prototype(name);
    if (!classDefaults) return {FilterSetting(), false};
    if (!fallbackIsDefault()) return {classDefaults->zeroFilterSetting(name), false};
    return {classDefaults->defaultFilterSetting(name), true};
}

FilterSetting FilterSet::configFilter(FilterName name, const std::string& materialName,
                                      const std::optional<std::string>& variant) {
    auto [setting, store] = configuredSetting(name, materialName, variant);
    if (store) storeDefaultSetting(setting, name, materialName, variant);
    return setting;
}

void FilterSet::configFilters(const std::string& materialName) {
    if (!filters_) return;
    // All looked up before any is stored, as in makeFilters.
    std::vector<std::pair<FilterName, FilterSetting>> defaults;
    for (const auto& filter : *filters_) {
        auto [setting, store] = configuredSetting(filter->identifier(), materialName, currentVariant_);
        if (store) defaults.emplace_back(filter->identifier(), std::move(setting));
    }
    for (const auto& [name, setting] : defaults)
        storeDefaultSetting(setting, name, materialName, currentVariant_);
}

FilterSetting FilterSet::filterSetting(const MaterialPtr& material) const {
    if (auto document = document_.lock()) {
        const Configuration& configuration = document->configuration();
        if (auto stored = configuration.filterSetting(FilterName::diffuse, recordName(material, configuration),
                                                      configuration.currentVariantName()))
            return *stored;
    }
    const ImageFilter* albedo = prototype(FilterName::diffuse);
    return fallbackIsDefault() ? albedo->defaultFilterSetting() : albedo->zeroFilterSetting();
}

FilterSetting FilterSet::filterSetting(const std::string& materialName,
                                       const std::optional<std::string>& variant) const {
    if (auto stored = storedSetting(FilterName::diffuse, materialName, variant)) return *stored;
    const ImageFilter* albedo = prototype(FilterName::diffuse);
    return fallbackIsDefault() ? albedo->defaultFilterSetting() : albedo->zeroFilterSetting();
}

FilterSetting FilterSet::filterSetting(const MaterialPtr& material, const ImageFilter& filter) const {
    const FilterName name = filter.identifier();
    if (auto document = document_.lock()) {
        const Configuration& configuration = document->configuration();
        if (auto stored = configuration.filterSetting(name, recordName(material, configuration),
                                                      configuration.currentVariantName()))
            return *stored;
    }
    return fallbackIsDefault() ? filter.defaultFilterSetting(name) : filter.zeroFilterSetting(name);
}

ImageFilterPtr FilterSet::AlbedoFilterWith(const ImagePtr& ciImage) {
    auto filter = ImageFilterClassRegistry::make(
        std::string(ImageFilter::packageName) + "." + classDict().at(FilterName::diffuse), ciImage);
    if (!filter) return nullptr;
    filter->applySetting(filter->defaultFilterSetting(FilterName::diffuse));
    return filter;
}

} // namespace surfkit
