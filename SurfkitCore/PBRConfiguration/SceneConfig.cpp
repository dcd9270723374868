#include "SurfkitCore/PBRConfiguration/SceneConfig.h"

namespace surfkit {

namespace {
const std::string keySceneFile = "sceneFile";
const std::string keyName = "name";
const std::string keyExportConfig = "exportConfig";
const std::string keyNodeConfig = "nodeConfig";
const std::string keyMaterialConfig = "materialConfig";
const std::string keyFileMapping = "fileMapping";
const std::string keySetting = "setting";
const std::string keyMaterials = "materials";
const std::string keyDestinationFileName = "destinationFileName";

template <typename Dictionary> auto* findIn(Dictionary& dictionary, const std::string& name) {
    auto it = dictionary.find(name);
    if (it != dictionary.end()) return &it->second;
    for (auto& [key, value] : dictionary)
        if (text::sameText(key, name)) return &value;
    return static_cast<decltype(&it->second)>(nullptr);
}
} // namespace

const MaterialConfig* findMaterial(const MaterialConfigDictionary& dictionary, const std::string& name) {
    return findIn(dictionary, name);
}

MaterialConfig* findMaterial(MaterialConfigDictionary& dictionary, const std::string& name) {
    return findIn(dictionary, name);
}

void eraseMaterial(MaterialConfigDictionary& dictionary, const std::string& name) {
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (text::sameText(it->first, name)) {
            dictionary.erase(it);
            return;
        }
    }
}

std::optional<Index> positionOf(const std::vector<std::string>& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (text::sameText(list[i], name)) return static_cast<Index>(i);
    return std::nullopt;
}

void SceneConfig::setValue(const std::optional<std::string>& value, const std::string& key,
                           const std::string& materialName, std::optional<Index> variantIndex) {
    if (auto position = positionOf(materials, materialName))
        setValueForMaterialIndex(value, key, *position, variantIndex);
}

bool SceneConfig::hasFilterSetting(const std::string& materialName) const {
    const MaterialConfig* record = findMaterial(materialConfig, materialName);
    return record && record->filterConfig;
}

bool SceneConfig::hasFilterImageCrop(const std::string& materialName) const {
    const MaterialConfig* record = findMaterial(materialConfig, materialName);
    return record && record->filterConfig && record->filterConfig->crop;
}

void SceneConfig::setFilterSetting(const FilterSetting& setting, FilterName map, const std::string& materialName) {
    if (MaterialConfig* record = findMaterial(materialConfig, materialName))
        record->MaterialFilterConfiguration<MaterialConfig>::setFilterSetting(setting, map);
}

void SceneConfig::setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop,
                                     const std::string& materialName) {
    if (MaterialConfig* record = findMaterial(materialConfig, materialName))
        record->setFilterImageCrop(crop, std::nullopt);
}

void SceneConfig::setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop,
                                     const platform::scene::MaterialPtr& material) {
    if (material && material->name()) setFilterImageCrop(crop, *material->name());
}

OrderedJson materialDictionaryJson(const MaterialConfigDictionary& dictionary, FilterConfig::EncodePolicy reader) {
    OrderedJson json = OrderedJson::object();
    for (const auto& [name, config] : dictionary)
        json[name] = config.toJson(reader);
    return json;
}

OrderedJson fileMappingJson(const std::vector<FileMapping>& list) {
    OrderedJson json = OrderedJson::array();
    for (const auto& mapping : list)
        json.push_back(mapping.toJson());
    return json;
}

std::optional<std::string> SceneConfig::diffuseContents(const std::string& materialName) const {
    const MaterialConfig* material = findMaterial(materialConfig, materialName);
    if (!material) return std::nullopt;
    return material->valueForString(materialKeys::contentsPath(MaterialKeys::diffuse), true);
}

SceneConfig SceneConfig::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    SceneConfig scene(reader.requiredString(keySceneFile));
    scene.name = reader.optionalString(keyName);
    if (const Json* target = reader.value(keyExportConfig)) {
        scene.exportConfig = SceneExport::fromJson(*target, reader.pathFor(keyExportConfig));
    } else if (const Json* legacy = reader.value(keyDestinationFileName); legacy && legacy->is_string()) {
        scene.exportConfig = SceneExport(legacy->get<std::string>(), 0);
    }
    const Json* nodes = reader.value(keyNodeConfig);
    if (!nodes) throw DecodingError(reader.pathFor(keyNodeConfig), "required key is missing");
    scene.nodeConfig = NodeConfig::fromJson(*nodes, reader.pathFor(keyNodeConfig));
    if (auto materials = reader.optionalDictionary<MaterialConfig>(keyMaterialConfig, &MaterialConfig::fromJson))
        scene.materialConfig = std::move(*materials);
    scene.materials = reader.optionalStringArray(keyMaterials).value_or(std::vector<std::string>{});
    if (!scene.materialConfig.empty() && scene.materials.size() != scene.materialConfig.size()) {
        scene.materials.clear();
        for (const auto& [name, material] : scene.materialConfig)
            scene.materials.push_back(name);
    }
    scene.fileMapping = reader.optionalArray<FileMapping>(keyFileMapping, &FileMapping::fromJson);
    if (const Json* setting = reader.value(keySetting))
        scene.setting = PBRConfigurationSetting::fromJson(*setting, reader.pathFor(keySetting));
    for (auto& [name, material] : scene.materialConfig)
        if (material.filterConfig) material.filterConfig->encodePolicy = FilterConfig::EncodePolicy::usedSetting;
    return scene;
}

OrderedJson SceneConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keySceneFile] = sceneFile;
    if (name) json[keyName] = *name;
    if (exportConfig) json[keyExportConfig] = exportConfig->toJson();
    json[keyNodeConfig] = nodeConfig.toJson();
    // Read back under usedSetting (fromJson): a material made while the program runs has its recipes written so.
    json[keyMaterialConfig] = materialDictionaryJson(materialConfig, FilterConfig::EncodePolicy::usedSetting);
    if (fileMapping) json[keyFileMapping] = fileMappingJson(*fileMapping);
    if (setting) json[keySetting] = setting->toJson();
    json[keyMaterials] = materials;
    return json;
}

} // namespace surfkit
