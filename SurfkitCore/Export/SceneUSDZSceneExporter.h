// Writes a USD package (".usdz"): the texture files first, the materials prepared, a scene larger than a sphere of
// radius 5 scaled down to a hundredth, then the scene written with the image delegate, and one more report of 1.0
// once it was written.
#pragma once

#include "SurfkitCore/Export/SceneImageExporter.h"

namespace surfkit {

class SceneUSDZSceneExporter : public SceneImageExporter {
public:
    using SceneImageExporter::SceneImageExporter;

    // The radius of the root node's bounding sphere above which the root's children are scaled to 0.01.
    static constexpr double largeSceneRadius = 5.0;

    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    // textureNamings::usdz: absolute paths, texture names of material and map only.
    TextureNaming textureNaming() const override;
    // Points the item's property at its file as a file URL (of the absolute path).
    void exportItem(const ExportItem& item) override;
    // The material preparation, then the size rule; the export node's own scale is left alone.
    void prepareExport() override;
};

} // namespace surfkit
