#include "SurfkitCore/Export/SceneDAEExporter.h"

namespace surfkit {

bool SceneDAEExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    if (writeImages(delegate, progressHandler)) return false;
    prepareExport();
    return writeScene(nullptr, progressHandler);
}

TextureNaming SceneDAEExporter::textureNaming() const {
    return textureNamings::dae;
}

void SceneDAEExporter::prepareExport() {
    prepareMaterials();
    scaleExportNode(0.01);
}

} // namespace surfkit
