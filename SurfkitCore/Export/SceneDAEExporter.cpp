#include "SurfkitCore/Export/SceneDAEExporter.h"

namespace surfkit {

bool SceneDAEExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    writeImages(delegate, progressHandler);
    prepareExport();
    return writeScene(nullptr, progressHandler);
}

std::optional<std::string> SceneDAEExporter::imagePath(const ExportItem& item) const {
    return imagePath(item, false, false);
}

void SceneDAEExporter::prepareExport() {
    prepareMaterials();
    scaleExportNode(0.01);
}

} // namespace surfkit
