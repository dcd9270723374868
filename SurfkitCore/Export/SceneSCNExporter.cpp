/*
 * Preparation runs before writeScene, so the scene is written with the materials prepared and the
 * node scale set; writeScene's result is returned unchanged.
 */
#include "SurfkitCore/Export/SceneSCNExporter.h"

namespace surfkit {

bool SceneSCNExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    prepareExport();
    return writeScene(delegate, progressHandler);
}

ExporterError SceneSCNExporter::unreportedFailure() const {
    return ExporterError::creationFailure();
}

void SceneSCNExporter::prepareExport() {
    prepareMaterials();
    scaleExportNode(1);
}

} // namespace surfkit
