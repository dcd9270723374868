/*
 * Texture files, preparation and scene are written strictly in this order, and the closing report
 * follows only a successful scene.
 */
#include "SurfkitCore/Export/SceneUSDZSceneExporter.h"

namespace surfkit {

bool SceneUSDZSceneExporter::write(platform::scene::SceneExportDelegate* delegate,
                                   const ProgressHandler& progressHandler) {
    // True means the export ends here, before the scene is changed.
    if (writeImages(delegate, progressHandler)) return false;
    prepareExport();
    const bool written = writeScene(delegate, progressHandler);
    if (written && progressHandler) progressHandler(1.0f, nullptr, stopFlag());
    return written;
}

TextureNaming SceneUSDZSceneExporter::textureNaming() const {
    return textureNamings::usdz;
}

void SceneUSDZSceneExporter::exportItem(const ExportItem& item) {
    if (!item.path || !item.property) return;
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(*item.path, error);
    // If no absolute path can be made, the path is used as given.
    item.property->setContents(platform::scene::URL::fileURL(error ? std::filesystem::path(*item.path) : file));
}

void SceneUSDZSceneExporter::prepareExport() {
    prepareMaterials();
    const auto& root = scene() ? scene()->rootNode() : nullptr;
    if (!root) return;
    const auto sphere = root->boundingSphere();
    // Negated, so a radius that is not a number also leaves the scene unscaled, as does exactly 5.
    if (!sphere || !(sphere->radius > largeSceneRadius)) return;
    for (const auto& child : root->childNodes())
        child->setScale({0.01, 0.01, 0.01});
}

} // namespace surfkit
