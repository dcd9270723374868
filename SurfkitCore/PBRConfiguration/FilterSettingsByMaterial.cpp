#include "SurfkitCore/PBRConfiguration/FilterSettingsByMaterial.h"

#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/MaterialStoredValues.h"

namespace surfkit {

using platform::scene::MaterialPtr;

namespace liveRecords {

std::string recipeMaterialName(const Configuration& configuration, const platform::scene::Material* material) {
    if (material && material->name()) return *material->name();
    return configuration.currentMaterialName().value_or(Configuration::UntitledMaterialName);
}

} // namespace liveRecords

namespace {

// The selected scene when a scene index is selected, there is a scene list and the index lies inside it.
const SceneConfig* selectedSceneIn(const Configuration& configuration) {
    return configuration.hasSelectedScene() ? configuration.selectedScene() : nullptr;
}

} // namespace

std::optional<FilterConfig> Configuration::filterConfig(const MaterialPtr& material) const {
    return filterConfigFor(liveRecords::recipeMaterialName(*this, material.get()), currentVariantName());
}

std::optional<std::vector<Vector2D>> Configuration::filterImageCrop(const MaterialPtr& material) const {
    const std::optional<FilterConfig> config = filterConfig(material);
    return config ? config->crop : std::nullopt;
}

std::optional<std::string> Configuration::filterImageFile(const MaterialPtr& material) const {
    if (const std::optional<FilterConfig> config = filterConfig(material); config && config->imageFile) {
        return config->imageFile;
    }
    // A scene material without a source photo of its own shows the diffuse image its scene file gave it.
    const SceneConfig* scene = selectedSceneIn(*this);
    if (!scene || !material || !material->name()) return std::nullopt;
    const std::string& name = *material->name();
    if (!scene->hasFilterSetting(name)) return std::nullopt;
    const std::optional<std::string> diffuse = scene->diffuseContents(name);
    if (!diffuse || (!diffuse->empty() && diffuse->front() == '#')) return std::nullopt;
    return diffuse;
}

std::optional<FilterSetting> Configuration::filterSetting(FilterName map, const MaterialPtr& material) const {
    return filterSetting(map, liveRecords::recipeMaterialName(*this, material.get()), currentVariantName());
}

void Configuration::setFilterImageCrop(const std::optional<std::vector<Vector2D>>& crop, const MaterialPtr& material) {
    if (!material || !material->name()) return;
    setFilterImageCrop(crop, *material->name(), currentVariantName());
}

void Configuration::setFilterImageFile(const std::string& file, const MaterialPtr& material) {
    if (!material || !material->name()) return;
    setFilterImageFile(std::optional<std::string>(file), *material->name(), currentVariantName());
}

void Configuration::setFilterSetting(const FilterSetting& recipe, FilterName map, const MaterialPtr& material) {
    const std::string name = liveRecords::recipeMaterialName(*this, material.get());
    const std::optional<std::string> variant = currentVariantName();
    if (!variant && selection.sceneIndex && scenes) {
        const SceneConfig* scene = selectedScene();
        if (!scene) return; // a scene index outside the list selects nothing to store into
        if (!scene->hasFilterSetting(name)) {
            // A recipe that switches nothing on is not worth a record of its own.
            if (!recipe.isActive()) return;
            // The scene file gave the material its maps; they are recorded before the first recipe replaces one,
            // so the others keep showing and can be restored.
            const std::filesystem::path sceneURL(scene->sceneFile);
            for (const auto& [value, key] : filterNames::materialContents(material.get(), sceneURL)) {
                addMaterialConfig(value, key, {material});
            }
        } else if (!filterSetting(map, name, variant) && !recipe.isActive()) {
            return;
        }
    }
    setFilterSetting(recipe, map, name, variant);
}

} // namespace surfkit
