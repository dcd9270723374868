#include "SurfkitCore/PBRConfiguration/MaterialApply.h"

#include "SurfkitCore/PBRConfiguration/Configuration.h"

namespace surfkit::liveRecords {

const MaterialConfigDictionary* materialScope(const Configuration& configuration) {
    if (!configuration.hasSelectedScene()) return &configuration.materialConfig;
    const SceneConfig* scene = configuration.selectedScene();
    return scene ? &scene->materialConfig : nullptr;
}

MaterialConfigDictionary* materialScope(Configuration& configuration) {
    return const_cast<MaterialConfigDictionary*>(materialScope(std::as_const(configuration)));
}

const MaterialConfig* record(const Configuration& configuration, const platform::scene::Material* material) {
    if (!material || !material->name()) return nullptr;
    const MaterialConfigDictionary* scope = materialScope(configuration);
    return scope ? findMaterial(*scope, *material->name()) : nullptr;
}

} // namespace surfkit::liveRecords
