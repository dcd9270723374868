// The variant list of the material a selection names: adding a copy of the selected variant, reading the list and
// replacing it.
#include "SurfkitCore/PBRConfiguration/Configuration.h"

namespace surfkit {

namespace {

bool inRange(const std::optional<Index>& index, std::size_t count) {
    return index && *index >= 0 && static_cast<std::uint64_t>(*index) < count;
}

} // namespace

std::optional<ConfigurationSelection> Configuration::addVariant(const ConfigurationSelection& selected) {
    const std::optional<MaterialConfig> record = materialConfigFor(selected.sceneIndex, selected.materialIndex);
    if (!record) return std::nullopt;
    const std::string name = newVariantName(std::nullopt, selected);
    MaterialConfig source(name);
    source.material = record->material;
    source.filterConfig = record->filterConfig;
    if (const auto variant = record->variant(selected.variantIndex)) {
        source.material = variant->material;
        source.filterConfig = variant->filterConfig;
    }
    ConfigurationSelection added = selected;
    added.variantIndex = static_cast<Index>(record->variants().size());
    setMaterialConfig(source, name, std::nullopt, added);
    return added;
}

std::vector<MaterialVariant> Configuration::variants(const ConfigurationSelection& selected) const {
    if (auto record = materialConfigFor(selected.sceneIndex, selected.materialIndex)) return record->variants();
    return {};
}

void Configuration::setVariants(const std::vector<MaterialVariant>& variants, const ConfigurationSelection& selected) {
    if (!selected.materialIndex) return;
    MaterialConfigDictionary* store = &materialConfig;
    const std::vector<std::string>* names = &materials;
    if (selected.sceneIndex) {
        if (!scenes || !inRange(selected.sceneIndex, scenes->size())) return;
        SceneConfig& scene = (*scenes)[static_cast<std::size_t>(*selected.sceneIndex)];
        store = &scene.materialConfig;
        names = &scene.materials;
    }
    if (!inRange(selected.materialIndex, names->size())) return;
    if (MaterialConfig* record = findMaterial(*store, (*names)[static_cast<std::size_t>(*selected.materialIndex)]))
        record->setVariants(variants);
}

} // namespace surfkit
