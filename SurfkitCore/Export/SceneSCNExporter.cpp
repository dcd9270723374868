#include "SurfkitCore/Export/SceneSCNExporter.h"

namespace surfkit {

bool SceneSCNExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    prepareExport();
    return writeScene(delegate, progressHandler);
}

void SceneSCNExporter::prepareExport() {
    prepareMaterials();
    scaleExportNode(1);
}

} // namespace surfkit
