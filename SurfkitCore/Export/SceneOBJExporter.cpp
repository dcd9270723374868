/*
 * Writes the texture files, prepares the scene and hands over to writeScene(), which runs only if
 * no texture failed or stopped the export; exportItem() points each material property at its file.
 */
#include "SurfkitCore/Export/SceneOBJExporter.h"

#include "Platform/Foundation/Text.h"

namespace surfkit {

bool SceneOBJExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    if (writeImages(delegate, progressHandler)) return false;
    prepareExport();
    return writeScene(delegate, progressHandler);
}

TextureNaming SceneOBJExporter::textureNaming() const {
    return textureNamings::obj;
}

void SceneOBJExporter::exportItem(const ExportItem& item) {
    if (!item.path || !item.property) return;
    using platform::foundation::lastPathComponent;
    // Keeps just the last folder and file name: "/out/a_textures/wood.png" becomes "
    // a_textures/wood.png".
    const std::string folder = lastPathComponent(platform::foundation::stringByDeletingLastPathComponent(*item.path));
    item.property->setContents(platform::scene::Value(" " + folder + "/" + lastPathComponent(*item.path)));
}

} // namespace surfkit
