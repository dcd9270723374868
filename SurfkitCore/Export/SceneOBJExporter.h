// Writes Wavefront OBJ with its MTL file: the texture files first, referenced relative to the scene file
// (" ./<scene>_textures/<file>"), the materials prepared without a scale, then the scene written with the image
// delegate for maps still in memory.
#pragma once

#include "SurfkitCore/Export/SceneImageExporter.h"

namespace surfkit {

class SceneOBJExporter : public SceneImageExporter {
public:
    using SceneImageExporter::SceneImageExporter;

    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    // textureNamings::obj: relative paths, texture names of material and map only.
    TextureNaming textureNaming() const override;
    // Points the item's property at its file, as the text " <texture folder>/<file>": the leading blank is part of
    // the reference.
    void exportItem(const ExportItem& item) override;
};

} // namespace surfkit
