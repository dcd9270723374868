// Writes COLLADA (".dae"): the texture files first, the materials pointed at them by absolute path, the export
// node at scale 0.01, then the scene written without an image delegate.
#pragma once

#include "SurfkitCore/Export/SceneImageExporter.h"

namespace surfkit {

class SceneDAEExporter : public SceneImageExporter {
public:
    using SceneImageExporter::SceneImageExporter;

    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    // textureNamings::dae: absolute paths, texture names of material and map only.
    TextureNaming textureNaming() const override;
    void prepareExport() override;
};

} // namespace surfkit
