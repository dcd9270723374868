// Writes a USD layer (".usdc" binary or ".usda" text): the texture files first, with node names in their texture
// names, the materials prepared with the export node at scale 0.01, then the export node written by the asset step.
#pragma once

#include "SurfkitCore/Export/SceneImageExporter.h"

namespace surfkit {

class SceneUSDCExporter : public SceneImageExporter {
public:
    using SceneImageExporter::SceneImageExporter;

    void prepareExport() override;
};

} // namespace surfkit
