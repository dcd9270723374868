// The operations of Configuration that resolve the selection against its stores: current material and variant,
// scene list, material and variant storing, map recipes by material name, and view settings.
#include "SurfkitCore/PBRConfiguration/Configuration.h"

#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
bool inRange(const std::optional<Index>& index, size_t count) {
    return index && *index >= 0 && static_cast<std::uint64_t>(*index) < count;
}

std::optional<Index> positionOfVariant(const MaterialConfig& record, const std::string& variantName) {
    const auto& variants = record.variants();
    for (size_t i = 0; i < variants.size(); ++i)
        if (text::sameText(variants[i].name, variantName)) return static_cast<Index>(i);
    return std::nullopt;
}

const std::string falseText = "false";
const std::string trueText = "true";
} // namespace

// --- Selection -------------------------------------------------------------------------------------------------------

void Configuration::setVariantIndex(std::optional<Index> index) {
    selection.variantIndex = index;
    setSelectedVariantIndex(index);
    // setSelectedVariantIndex only moved the selected variant; the variant in force follows here.
    std::string target = currentMaterialName().value_or(materials.empty() ? UntitledMaterialName : materials.front());
    if (MaterialConfigDictionary* store = selectedStore())
        if (MaterialConfig* record = findMaterial(*store, target)) record->setVariantIndex(index);
}

std::optional<Index> Configuration::selectedVariantIndex() const {
    if (auto record = selectedMaterialConfig()) return record->selectedVariantIndex;
    return std::nullopt;
}

void Configuration::setSelectedVariantIndex(std::optional<Index> index) {
    std::string target = currentMaterialName().value_or(materials.empty() ? UntitledMaterialName : materials.front());
    if (MaterialConfigDictionary* store = selectedStore())
        if (MaterialConfig* record = findMaterial(*store, target)) record->selectedVariantIndex = index;
}

std::optional<MaterialVariant> Configuration::selectedVariant() const {
    if (auto record = selectedMaterialConfig()) return record->selectedVariant();
    return std::nullopt;
}

std::optional<std::string> Configuration::currentVariantName() const {
    if (!selection.sceneIndex && !selection.variantIndex) return std::nullopt;
    if (auto record = selectedMaterialConfig()) return record->currentVariantName();
    return std::nullopt;
}

std::optional<MaterialStore> Configuration::currentMaterialStore() const {
    MaterialStore store;
    if (!selection.sceneIndex) {
        store.name = name;
        store.materialConfig = materialConfig;
        store.materials = materials;
        store.materialIndex = selection.materialIndex;
        return store;
    }
    const SceneConfig* scene = selectedScene();
    if (!scene) return std::nullopt;
    store.name = scene->name;
    store.materialConfig = scene->materialConfig;
    store.materials = scene->materials;
    store.materialIndex = scene->materialIndex;
    return store;
}

std::optional<ConfigurationView> Configuration::currentMaterialConfiguration() const {
    std::string target = currentMaterialName().value_or(materials.empty() ? UntitledMaterialName : materials.front());
    const MaterialConfigDictionary* store = selectedStore();
    if (!store) return std::nullopt;
    if (const MaterialConfig* record = findMaterial(*store, target)) return record->selectedConfiguration();
    return std::nullopt;
}

std::optional<MaterialConfig> Configuration::materialConfigFor(const ConfigurationSelection& selected) const {
    return materialConfigFor(selected.sceneIndex, selected.materialIndex);
}

std::optional<ConfigurationView> Configuration::materialConfigurationFor(const ConfigurationSelection& selected) const {
    if (!selected.materialIndex) return std::nullopt;
    if (!selected.sceneIndex || !scenes) return materialConfigurationAt(*selected.materialIndex, selected.variantIndex);
    if (!inRange(selected.sceneIndex, scenes->size())) return std::nullopt;
    return (*scenes)[static_cast<size_t>(*selected.sceneIndex)].materialConfigurationAt(*selected.materialIndex,
                                                                                        selected.variantIndex);
}

std::optional<ConfigurationView> Configuration::selectedMaterialConfiguration() const {
    if (auto record = selectedMaterialConfig()) return record->selectedConfiguration();
    return std::nullopt;
}

std::optional<std::string> Configuration::selectedConfigurationName() const {
    if (auto view = selectedMaterialConfiguration()) return view->name;
    return std::nullopt;
}

void Configuration::setCurrentMaterial(const std::optional<std::string>& materialName,
                                       const std::optional<std::string>& variantName) {
    if (!materialName) {
        selection.materialIndex.reset();
        setVariantIndex(std::nullopt);
        return;
    }
    if (!positionOf(currentMaterials(), *materialName)) {
        // A record the dictionary already holds under the name (one whose name is missing from the list) is kept
        // and only listed again: replacing it with a new record would throw away its recipes and source photo.
        if (SceneConfig* scene = selectedSceneForUpdate()) {
            const MaterialConfig* existing = findMaterial(scene->materialConfig, *materialName);
            scene->setMaterialConfig(existing ? *existing : MaterialConfig(*materialName), *materialName, std::nullopt,
                                     selection.materialIndex, std::nullopt);
        } else {
            const MaterialConfig* existing = findMaterial(materialConfig, *materialName);
            MaterialStoring<Configuration>::setMaterialConfig(existing ? *existing : MaterialConfig(*materialName),
                                                              *materialName, std::nullopt, selection.materialIndex,
                                                              std::nullopt);
        }
    }
    auto position = positionOf(currentMaterials(), *materialName);
    if (!position) {
        setVariantIndex(std::nullopt);
        selection.materialIndex.reset();
        return;
    }
    selection.materialIndex = position;
    auto record = materialConfigFor(selection.sceneIndex, position);
    if (variantName && record) {
        if (auto variant = positionOfVariant(*record, *variantName)) {
            setVariantIndex(variant);
            setSelectedVariantIndex(variant);
            return;
        }
    }
    if (selection.sceneIndex && record)
        setVariantIndex(record->selectedVariantIndex);
    else
        setVariantIndex(std::nullopt);
}

std::optional<Index> Configuration::sceneIndexFor(const std::optional<std::string>& sceneName) const {
    if (!sceneName || !scenes || scenes->empty()) return std::nullopt;
    for (size_t i = 0; i < scenes->size(); ++i)
        if ((*scenes)[i].name && text::sameText(*(*scenes)[i].name, *sceneName)) return static_cast<Index>(i);
    for (size_t i = 0; i < scenes->size(); ++i)
        if (text::sameText(text::deletingPathExtension((*scenes)[i].sceneFile), *sceneName))
            return static_cast<Index>(i);
    return std::nullopt;
}

std::optional<Index> Configuration::materialIndexFor(const std::optional<std::string>& materialName,
                                                     std::optional<Index> scene) const {
    if (!materialName) return std::nullopt;
    if (!scene) return positionOf(materials, *materialName);
    if (!scenes || !inRange(scene, scenes->size())) return std::nullopt;
    return positionOf((*scenes)[static_cast<size_t>(*scene)].materials, *materialName);
}

std::optional<Index> Configuration::variantIndexFor(const std::optional<std::string>& variantName,
                                                    std::optional<Index> material, std::optional<Index> scene) const {
    auto record = materialConfigFor(scene, material);
    if (!record || !variantName) return std::nullopt;
    return positionOfVariant(*record, *variantName);
}

ConfigurationSelection Configuration::selectionFor(const std::optional<std::string>& sceneName,
                                                   const std::optional<std::string>& materialName,
                                                   const std::optional<std::string>& variantName) const {
    auto scene = sceneIndexFor(sceneName);
    auto material = materialIndexFor(materialName, scene);
    return ConfigurationSelection(scene, material, variantIndexFor(variantName, material, scene));
}

Configuration Configuration::configurationNamed(const std::string& newName, const Configuration& source) {
    Configuration result = withName(newName);
    auto current = source.currentMaterialName();
    auto record = source.selectedMaterialConfig();
    if (current && record) {
        result.materialConfig = {{newName, *record}};
        if (source.fileMapping) {
            auto files = record->imageFiles();
            result.fileMapping.emplace();
            for (const auto& mapping : *source.fileMapping)
                if (std::any_of(files.begin(), files.end(),
                                [&](const std::string& file) { return text::sameText(file, mapping.path); }))
                    result.fileMapping->push_back(mapping);
        } else {
            result.fileMapping.reset();
        }
    } else {
        result.materialConfig = source.currentMaterialConfig();
        result.fileMapping = source.fileMapping;
    }
    MaterialConfig& entry = result.materialConfig.try_emplace(newName, MaterialConfig(newName)).first->second;
    entry.filterConfig = source.currentFilterConfig();
    result.nodeConfig = source.nodeConfig;
    result.setting = source.setting;
    return result;
}

std::string Configuration::description() const {
    return "name=" + name.value_or("nil") + " node=" + nodeConfig.toJson().dump() +
           ", materialConfig=" + materialDictionaryJson(materialConfig).dump() +
           " filterConfig=" + currentFilterConfig().toJson(FilterSettingDictionary{}).dump();
}

// --- Scenes ----------------------------------------------------------------------------------------------------------

std::optional<Index> Configuration::indexForPath(const std::string& path) const {
    if (!scenes) return std::nullopt;
    for (size_t i = 0; i < scenes->size(); ++i)
        if (text::sameText((*scenes)[i].sceneFile, path)) return static_cast<Index>(i);
    return std::nullopt;
}

std::optional<SceneConfig> Configuration::sceneConfigAt(Index index) const {
    if (!scenes || !inRange(index, scenes->size())) return std::nullopt;
    return (*scenes)[static_cast<size_t>(index)];
}

std::optional<MaterialConfig> Configuration::materialConfigFor(std::optional<Index> scene,
                                                               std::optional<Index> material) const {
    if (!material) return std::nullopt;
    if (!scene) return materialConfigAt(*material);
    if (!scenes || !inRange(scene, scenes->size())) return std::nullopt;
    return (*scenes)[static_cast<size_t>(*scene)].materialConfigAt(*material);
}

bool Configuration::addScene(const std::string& path) {
    if (!scenes) scenes.emplace();
    if (indexForPath(path)) return false;
    scenes->emplace_back(path);
    return true;
}

bool Configuration::removeScene(const std::string& path) {
    auto index = indexForPath(path);
    if (!index) return false;
    scenes->erase(scenes->begin() + *index);
    return true;
}

void Configuration::setName(const std::optional<std::string>& sceneName, const SceneConfig& sceneConfig) {
    if (auto index = indexForPath(sceneConfig.sceneFile)) (*scenes)[static_cast<size_t>(*index)].name = sceneName;
}

std::optional<SceneConfig> Configuration::sceneConfigFor(const std::optional<std::filesystem::path>& url) const {
    if (!url) return std::nullopt;
    if (auto index = indexForPath(url->string())) return (*scenes)[static_cast<size_t>(*index)];
    return std::nullopt;
}

void Configuration::setExportConfig(const std::optional<SceneExport>& exportConfig, const std::string& forSceneFile) {
    if (auto index = indexForPath(forSceneFile)) (*scenes)[static_cast<size_t>(*index)].exportConfig = exportConfig;
}

void Configuration::setCurrentScene(const std::optional<std::string>& path) {
    if (!path) {
        selection.sceneIndex.reset();
        return;
    }
    selection.sceneIndex = indexForPath(*path);
    selection.materialIndex.reset();
}

std::optional<SceneConfig> Configuration::currentSceneConfig() const {
    if (!selection.sceneIndex) return std::nullopt;
    return sceneConfigAt(*selection.sceneIndex);
}

std::optional<std::filesystem::path> Configuration::currentSceneURL() const {
    auto scene = currentSceneConfig();
    if (!scene) return std::nullopt;
    std::filesystem::path file(text::standardizedFilePath(scene->sceneFile));
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    return error ? file : absolute;
}

// --- Materials in the chosen store
// -------------------------------------------------------------------------------------

void Configuration::setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& materialName) {
    setMaterialConfig(record, materialName, std::nullopt);
}

void Configuration::setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& materialName,
                                      const std::optional<std::string>& oldName) {
    setMaterialConfig(record, materialName, oldName, selection);
}

void Configuration::setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& materialName,
                                      const std::optional<std::string>& oldName,
                                      const ConfigurationSelection& selected) {
    setMaterialConfig(record, materialName, oldName, selected.sceneIndex, selected.materialIndex,
                      selected.variantIndex);
}

void Configuration::setMaterialConfig(const std::optional<MaterialConfig>& record, const std::string& materialName,
                                      const std::optional<std::string>& oldName, std::optional<Index> scene,
                                      std::optional<Index> material, std::optional<Index> variant) {
    // A scene index outside the list falls back to the document's own materials.
    if (scene && scenes && inRange(scene, scenes->size()))
        (*scenes)[static_cast<size_t>(*scene)].setMaterialConfig(record, materialName, oldName, material, variant);
    else
        MaterialStoring<Configuration>::setMaterialConfig(record, materialName, oldName, material, variant);
}

void Configuration::removeMaterialConfig(const std::string& materialName) {
    setMaterialConfig(std::nullopt, materialName, std::nullopt, selection.sceneIndex, selection.materialIndex,
                      selection.variantIndex);
}

MaterialConfig Configuration::addMaterial(const std::string& materialName) {
    MaterialConfig record(materialName);
    if (!positionOf(materials, materialName)) materials.push_back(materialName);
    MaterialStoring<Configuration>::setMaterialConfig(record, materialName);
    return record;
}

void Configuration::removeMaterial(const std::string& materialName) {
    setMaterialConfig(std::nullopt, materialName);
    if (thumbnails) thumbnails->erase(materialName);
}

std::vector<std::string> Configuration::usedMaterialNames(const std::optional<ConfigurationSelection>& selected) const {
    const std::optional<Index> sceneIndex = selected ? selected->sceneIndex : selection.sceneIndex;
    if (!sceneIndex) return materialAndVariantNames();
    if (!scenes || !inRange(sceneIndex, scenes->size())) return {};
    return (*scenes)[static_cast<size_t>(*sceneIndex)].materialAndVariantNames();
}

std::string Configuration::newMaterialName(const std::string& nameTemplate,
                                           const std::optional<std::vector<std::string>>& exclude,
                                           const std::optional<ConfigurationSelection>& selected) const {
    std::vector<std::string> taken = usedMaterialNames(selected);
    if (exclude) taken.insert(taken.end(), exclude->begin(), exclude->end());
    auto isTaken = [&](const std::string& name) { return std::find(taken.begin(), taken.end(), name) != taken.end(); };
    std::string candidate = nameTemplate;
    for (int counter = 1; isTaken(candidate); ++counter)
        candidate = nameTemplate + "_" + std::to_string(counter);
    return candidate;
}

std::string Configuration::newMaterialName(const std::optional<std::vector<std::string>>& exclude,
                                           const std::optional<ConfigurationSelection>& selected) const {
    return newMaterialName(UntitledMaterialName, exclude, selected);
}

std::string Configuration::newVariantName(const std::optional<std::vector<std::string>>& exclude,
                                          const std::optional<ConfigurationSelection>& selected) const {
    return newMaterialName(currentMaterialName().value_or(UntitledMaterialName), exclude, selected);
}

void Configuration::renameConfiguration(const std::string& from, const std::string& to) {
    // Renaming to the same name would store the copy and then remove it again.
    if (text::sameText(from, to)) return;
    if (hasSelectedScene() && !selectedScene()) return;
    const MaterialConfigDictionary* store = hasSelectedScene() ? &selectedScene()->materialConfig : &materialConfig;
    const MaterialConfig* existing = findMaterial(*store, from);
    if (!existing) return;
    MaterialConfig copy(to, *existing);
    // A rename changes the material itself, whatever variant is selected.
    if (!selection.sceneIndex) {
        auto position = positionOf(materials, from);
        if (!position) return;
        MaterialStoring<Configuration>::setMaterialConfig(copy, to, from, position, std::nullopt);
        MaterialStoring<Configuration>::setMaterialConfig(std::nullopt, from, std::nullopt, position, std::nullopt);
        return;
    }
    auto scene = sceneConfigAt(*selection.sceneIndex);
    if (!scene) return;
    auto position = positionOf(scene->materials, from);
    if (!position) return;
    SceneConfig& stored = (*scenes)[static_cast<size_t>(*selection.sceneIndex)];
    stored.setMaterialConfig(copy, to, from, position, std::nullopt);
    stored.setMaterialConfig(std::nullopt, from, std::nullopt, position, std::nullopt);
}

void Configuration::setValue(const std::optional<std::string>& value, const std::string& key,
                             const std::string& materialName) {
    if (!selection.materialIndex) return;
    // The value goes to the selected material (and variant), and only when that is the material named.
    if (!selection.sceneIndex) {
        auto selected = material(*selection.materialIndex);
        if (selected && text::sameText(*selected, materialName))
            setValueForMaterialIndex(value, key, *selection.materialIndex, selection.variantIndex);
        return;
    }
    if (!scenes || !inRange(selection.sceneIndex, scenes->size())) return;
    SceneConfig& scene = (*scenes)[static_cast<size_t>(*selection.sceneIndex)];
    auto selected = scene.material(*selection.materialIndex);
    if (selected && text::sameText(*selected, materialName))
        scene.setValueForMaterialIndex(value, key, *selection.materialIndex, selection.variantIndex);
}

// --- Map recipes by material name
// --------------------------------------------------------------------------------------

std::optional<ConfigurationView> Configuration::materialConfigurationFor(const std::string& materialName,
                                                                         const std::string& variantName) const {
    const MaterialConfigDictionary* store = selectedStore();
    const MaterialConfig* record = store ? findMaterial(*store, materialName) : nullptr;
    if (!record) return std::nullopt;
    if (auto position = positionOfVariant(*record, variantName))
        return ConfigurationView(record->variants()[static_cast<size_t>(*position)]);
    return std::nullopt;
}

std::optional<ConfigurationView> Configuration::selectedConfigurationFor(const std::string& materialName) const {
    const MaterialConfigDictionary* store = selectedStore();
    const MaterialConfig* record = store ? findMaterial(*store, materialName) : nullptr;
    if (!record) return std::nullopt;
    return record->selectedConfiguration();
}

std::optional<FilterConfig> Configuration::filterConfigFor(const std::string& materialName,
                                                           const std::optional<std::string>& variantName) const {
    auto view =
        variantName ? materialConfigurationFor(materialName, *variantName) : selectedConfigurationFor(materialName);
    if (!view) return std::nullopt;
    return view->filterConfig;
}

bool Configuration::hasFilterImageCrop(const std::string& materialName,
                                       const std::optional<std::string>& variantName) const {
    auto config = filterConfigFor(materialName, variantName);
    return config && config->crop;
}

std::optional<std::string> Configuration::filterImageFile(const std::string& materialName,
                                                          const std::optional<std::string>& variantName) const {
    auto config = filterConfigFor(materialName, variantName);
    return config ? config->imageFile : std::nullopt;
}

std::optional<FilterSetting> Configuration::filterSetting(FilterName map, const std::string& materialName,
                                                          const std::optional<std::string>& variantName) const {
    auto config = filterConfigFor(materialName, variantName);
    if (!config) return std::nullopt;
    return config->recipe(map);
}

std::vector<std::string> Configuration::imageFiles(const std::string& materialName,
                                                   const std::optional<std::string>& variantName) const {
    auto config = filterConfigFor(materialName, variantName);
    return config ? config->imageFiles() : std::vector<std::string>{};
}

bool Configuration::hasFilterSetting(const std::string& materialName) const {
    if (!selection.sceneIndex) return true;
    const SceneConfig* scene = selectedScene();
    return scene && scene->hasFilterSetting(materialName);
}

void Configuration::setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop,
                                       const std::string& materialName, const std::optional<std::string>& variantName) {
    MaterialConfigDictionary* store = selectedStore();
    if (MaterialConfig* record = store ? findMaterial(*store, materialName) : nullptr)
        record->setFilterImageCrop(crop, variantName);
}

void Configuration::setFilterImageFile(const std::optional<std::string>& file, const std::string& materialName,
                                       const std::optional<std::string>& variantName) {
    MaterialConfigDictionary* store = selectedStore();
    if (MaterialConfig* record = store ? findMaterial(*store, materialName) : nullptr)
        record->setFilterImageFile(file, variantName);
}

void Configuration::setFilterSetting(const FilterSetting& recipe, FilterName map, const std::string& materialName,
                                     const std::optional<std::string>& variantName) {
    MaterialConfigDictionary* store = selectedStore();
    if (MaterialConfig* record = store ? findMaterial(*store, materialName) : nullptr)
        record->setFilterSetting(recipe, map, variantName);
}

// --- Thumbnails ------------------------------------------------------------------------------------------------------

void Configuration::setThumbnail(const std::string& name, const std::string& forKey) {
    if (!thumbnails) thumbnails.emplace();
    thumbnails->insert_or_assign(forKey, name);
}

// --- View settings
// -----------------------------------------------------------------------------------------------------

std::optional<PBRConfigurationSetting> Configuration::currentSetting() const {
    if (hasSelectedScene()) {
        const SceneConfig* scene = selectedScene();
        return scene ? scene->setting : std::nullopt;
    }
    auto current = currentMaterialName();
    if (!current) return setting;
    const MaterialConfig* record = findMaterial(materialConfig, *current);
    if (!record) return setting;
    if (auto variantName = currentVariantName()) {
        if (auto position = positionOfVariant(*record, *variantName)) {
            const auto& variant = record->variants()[static_cast<size_t>(*position)];
            if (variant.setting) return variant.setting;
        }
    }
    if (record->setting) return record->setting;
    return setting;
}

void Configuration::setSetting(const std::optional<PBRConfigurationSetting>& value) {
    if (hasSelectedScene()) {
        if (SceneConfig* scene = selectedSceneForUpdate()) scene->setting = value;
        return;
    }
    auto current = currentMaterialName();
    if (!current) {
        setting = value;
        return;
    }
    if (MaterialConfig* record = findMaterial(materialConfig, *current))
        record->setSetting(value, currentVariantName());
}

void Configuration::setSetting(const std::optional<PBRConfigurationSetting>& value,
                               const std::optional<std::string>& materialName,
                               const std::optional<std::string>& variantName) {
    if (!materialName) {
        setting = value;
        return;
    }
    if (MaterialConfig* record = findMaterial(materialConfig, *materialName)) record->setSetting(value, variantName);
}

void Configuration::setSetting(const std::optional<PBRProperty>& property, PBRConfigurationSetting::SettingKey key) {
    PBRProperty stored = property.value_or(PBRProperty::withString(falseText));
    PBRConfigurationSetting changed = currentSetting().value_or(PBRConfigurationSetting());
    changed.setProperty(stored, key);
    setSetting(std::optional<PBRConfigurationSetting>(changed));
}

std::optional<PBRProperty> Configuration::property(PBRConfigurationSetting::SettingKey key) const {
    auto current = currentSetting();
    return current ? current->property(key) : std::nullopt;
}

bool Configuration::isLocked() const {
    auto locked = property(PBRConfigurationSetting::SettingKey::lockForEditing);
    return locked && locked->stringValue == trueText;
}

} // namespace surfkit
