#include "SurfkitCore/Export/SceneOBJExporter.h"

namespace surfkit {

bool SceneOBJExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    writeImages(delegate, progressHandler);
    prepareExport();
    return writeScene(delegate, progressHandler);
}

std::optional<std::string> SceneOBJExporter::imagePath(const ExportItem& item) const {
    return imagePath(item, true, false);
}

} // namespace surfkit
