#include "SurfkitCore/PBRConfiguration/Configuration.h"

#include "Platform/Foundation/AtomicFile.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
const std::string keyVersion = "version";
const std::string keyIdentifier = "identifier";
const std::string keyGenerator = "generator";

const std::string keyAsset = "asset";
const std::string keyName = "name";
const std::string keyDestinationFileName = "destinationFileName";
const std::string keyNodeConfig = "nodeConfig";
const std::string keyMaterialConfig = "materialConfig";
const std::string keyFilterConfig = "filterConfig";
const std::string keyFileMapping = "fileMapping";
const std::string keySetting = "setting";
const std::string keyMaterials = "materials";
const std::string keyThumbnails = "thumbnails";
const std::string keyScenes = "scenes";

bool inRange(const std::optional<Index>& index, size_t count) {
    return index && *index >= 0 && static_cast<std::uint64_t>(*index) < count;
}

const std::vector<std::string> noNames;
const MaterialConfigDictionary noMaterials;
} // namespace

const std::string PBRAsset::currentVersion = "2.0";
const std::string PBRAsset::generatorText = "Lumatex - lumatex.org";
const std::string Configuration::UntitledMaterialName = "Material";
const std::string Configuration::UntitledNodeName = "<untitled_node>";

PBRAsset PBRAsset::makeNew() {
    return PBRAsset(currentVersion, text::newUUIDString(), generatorText);
}

PBRAsset PBRAsset::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    auto version = reader.requiredString(keyVersion);
    auto identifier = reader.requiredString(keyIdentifier);
    return PBRAsset(std::move(version), std::move(identifier), reader.optionalString(keyGenerator));
}

OrderedJson PBRAsset::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyVersion] = version;
    json[keyIdentifier] = identifier;
    if (generator) json[keyGenerator] = *generator;
    return json;
}

Configuration::Configuration() {
    setFilterConfig(FilterConfig());
}

Configuration Configuration::withName(const std::string& configurationName) {
    Configuration configuration;
    configuration.materialConfig.clear();
    configuration.materials = {configurationName};
    configuration.name = configurationName;
    configuration.setFilterConfig(FilterConfig());
    return configuration;
}

Configuration Configuration::fromData(std::string_view bytes) {
    try {
        return read(bytes);
    } catch (const std::exception&) {
        return Configuration();
    }
}

Configuration Configuration::fromURL(const std::filesystem::path& file) {
    try {
        return readFile(file);
    } catch (const std::exception&) {
        return Configuration();
    }
}

Configuration Configuration::read(std::string_view bytes) {
    return decode(parseDocumentJson(bytes));
}

Configuration Configuration::readFile(const std::filesystem::path& file) {
    return read(platform::foundation::readFileText(file));
}

Configuration Configuration::decode(const Json& json) {
    JsonObjectReader reader(json, "");
    Configuration configuration;
    configuration.materialConfig.clear();
    configuration.materials.clear();
    if (const Json* header = reader.value(keyAsset)) configuration.asset = PBRAsset::fromJson(*header, keyAsset);
    configuration.name = reader.optionalString(keyName);
    configuration.destinationFileName = reader.optionalString(keyDestinationFileName);
    const Json* nodes = reader.value(keyNodeConfig);
    if (!nodes) throw DecodingError(keyNodeConfig, "required key is missing");
    configuration.nodeConfig = NodeConfig::fromJson(*nodes, keyNodeConfig);
    if (auto materials = reader.optionalDictionary<MaterialConfig>(keyMaterialConfig, &MaterialConfig::fromJson)) {
        for (auto& [key, material] : *materials)
            material.clearVariantIndices();
        configuration.materialConfig = std::move(*materials);
    }
    configuration.fileMapping = reader.optionalArray<FileMapping>(keyFileMapping, &FileMapping::fromJson);
    configuration.scenes = reader.optionalArray<SceneConfig>(keyScenes, &SceneConfig::fromJson);
    if (const Json* viewSetting = reader.value(keySetting))
        configuration.setting = PBRConfigurationSetting::fromJson(*viewSetting, keySetting);
    if (auto order = reader.optionalStringArray(keyMaterials)) {
        configuration.materials = std::move(*order);
    } else {
        // Older documents kept one filter configuration at the root; it moves into the single material.
        std::optional<FilterConfig> legacy;
        if (const Json* filter = reader.value(keyFilterConfig))
            legacy = FilterConfig::fromJson(*filter, keyFilterConfig);
        std::string target =
            configuration.materialConfig.empty() ? UntitledMaterialName : configuration.materialConfig.begin()->first;
        configuration.materials = {target};
        MaterialConfig& entry = configuration.materialConfig.try_emplace(target, MaterialConfig(target)).first->second;
        // A filter configuration the material already holds is its own data: keep it.
        if (legacy)
            entry.filterConfig = std::move(legacy);
        else if (!entry.filterConfig)
            entry.filterConfig.emplace();
    }
    configuration.thumbnails = reader.optionalStringDictionary(keyThumbnails);
    return configuration;
}

OrderedJson Configuration::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyAsset] = asset.toJson();
    if (name) json[keyName] = *name;
    if (destinationFileName) json[keyDestinationFileName] = *destinationFileName;
    json[keyNodeConfig] = nodeConfig.toJson();
    json[keyMaterialConfig] = materialDictionaryJson(materialConfig);
    json[keyMaterials] = materials;
    if (thumbnails) {
        OrderedJson entries = OrderedJson::object();
        for (const auto& [key, file] : *thumbnails)
            entries[key] = file;
        json[keyThumbnails] = std::move(entries);
    }
    if (fileMapping) json[keyFileMapping] = fileMappingJson(*fileMapping);
    if (scenes) {
        OrderedJson list = OrderedJson::array();
        for (const auto& scene : *scenes)
            list.push_back(scene.toJson());
        json[keyScenes] = std::move(list);
    }
    if (setting) json[keySetting] = setting->toJson();
    return json;
}

std::string Configuration::encodedText(bool pretty) const {
    return toJson().dump(pretty ? 2 : -1);
}

const SceneConfig* Configuration::selectedScene() const {
    if (!hasSelectedScene() || !inRange(selection.sceneIndex, scenes->size())) return nullptr;
    return &(*scenes)[static_cast<size_t>(*selection.sceneIndex)];
}

SceneConfig* Configuration::selectedSceneForUpdate() {
    return const_cast<SceneConfig*>(selectedScene());
}

std::optional<SceneConfig> Configuration::selectedSceneConfig() const {
    if (const SceneConfig* scene = selectedScene()) return *scene;
    return std::nullopt;
}

const MaterialConfigDictionary* Configuration::selectedStore() const {
    if (!hasSelectedScene()) return &materialConfig;
    const SceneConfig* scene = selectedScene();
    return scene ? &scene->materialConfig : nullptr;
}

const std::vector<std::string>* Configuration::currentList() const {
    if (!hasSelectedScene()) return &materials;
    const SceneConfig* scene = selectedScene();
    return scene ? &scene->materials : nullptr;
}

std::vector<std::string> Configuration::currentMaterials() const {
    const auto* list = currentList();
    return list ? *list : noNames;
}

MaterialConfigDictionary Configuration::currentMaterialConfig() const {
    const auto* dictionary = selectedStore();
    return dictionary ? *dictionary : noMaterials;
}

std::optional<std::string> Configuration::currentMaterialName() const {
    const auto* list = currentList();
    if (!list || list->empty()) return std::nullopt;
    if (inRange(selection.materialIndex, list->size())) return (*list)[static_cast<size_t>(*selection.materialIndex)];
    return list->front();
}

std::optional<MaterialConfig> Configuration::selectedMaterialConfig() const {
    auto current = currentMaterialName();
    const auto* dictionary = selectedStore();
    if (!current || !dictionary) return std::nullopt;
    if (const MaterialConfig* record = findMaterial(*dictionary, *current)) return *record;
    return std::nullopt;
}

FilterConfig Configuration::currentFilterConfig() const {
    if (auto record = selectedMaterialConfig()) {
        if (auto config = record->selectedConfiguration().filterConfig) return *config;
    }
    const auto* dictionary = selectedStore();
    if (!dictionary) return FilterConfig();
    std::optional<std::string> chosen;
    if (!selection.materialIndex) {
        if (materials.empty()) return FilterConfig();
        chosen = materials.front();
    } else {
        chosen = currentMaterialName(); // an index outside the list falls back to the list's first name
    }
    if (!chosen) return FilterConfig();
    if (const MaterialConfig* record = findMaterial(*dictionary, *chosen); record && record->filterConfig)
        return *record->filterConfig;
    return FilterConfig();
}

void Configuration::setFilterConfig(const FilterConfig& config) {
    // The store currentFilterConfig() reads: the selected scene's materials, or the document's own.
    MaterialConfigDictionary* dictionary = &materialConfig;
    std::vector<std::string>* list = &materials;
    if (hasSelectedScene()) {
        SceneConfig* scene = selectedSceneForUpdate();
        if (!scene) return; // a scene index outside the list selects no materials
        dictionary = &scene->materialConfig;
        list = &scene->materials;
    }
    if (auto current = currentMaterialName()) {
        if (MaterialConfig* record = findMaterial(*dictionary, *current)) {
            // The selected variant's own configuration is what the reader shows, so an edit goes there.
            auto variantIndex = record->variantIndex();
            if (auto variant = record->variant(variantIndex); variant && variant->filterConfig) {
                variant->filterConfig = config;
                record->replaceVariant(*variantIndex, *variant);
            } else {
                record->filterConfig = config;
            }
            return;
        }
    }
    std::string target;
    if (selection.materialIndex && inRange(selection.materialIndex, list->size())) {
        target = (*list)[static_cast<size_t>(*selection.materialIndex)];
    } else if (!list->empty()) {
        target = list->front();
    } else {
        target = dictionary->empty() ? UntitledMaterialName : dictionary->begin()->first;
        *list = {target};
    }
    MaterialConfig* record = findMaterial(*dictionary, target);
    if (!record) record = &dictionary->try_emplace(target, MaterialConfig(target)).first->second;
    record->filterConfig = config;
}

} // namespace surfkit
