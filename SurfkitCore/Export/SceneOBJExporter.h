// Writes Wavefront OBJ with its MTL file: the texture files first, referenced relative to the scene file
// (" ./<scene>_textures/<file>"), the materials prepared without a scale, then the scene written with the image
// delegate for maps still in memory.
#pragma once

#include "SurfkitCore/Export/SceneImageExporter.h"

namespace surfkit {

class SceneOBJExporter : public SceneImageExporter {
public:
    using SceneImageExporter::imagePath;
    using SceneImageExporter::SceneImageExporter;

    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    // Relative paths; texture names of material and map only.
    std::optional<std::string> imagePath(const ExportItem& item) const override;
};

} // namespace surfkit
