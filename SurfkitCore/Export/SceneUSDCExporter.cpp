/*
 * Prepares the materials, then scales the export node to 0.01.
 */
#include "SurfkitCore/Export/SceneUSDCExporter.h"

namespace surfkit {

void SceneUSDCExporter::prepareExport() {
    prepareMaterials();
    scaleExportNode(0.01);
}

} // namespace surfkit
