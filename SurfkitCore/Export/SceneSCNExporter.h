// Writes our ".scn" scene archive: the materials prepared, the export node at scale 1, and the whole scene written
// with the operation as image delegate, which writes each in-memory map into the texture folder.
#pragma once

#include "SurfkitCore/Export/SCNExporter.h"

namespace surfkit {

class SceneSCNExporter : public SCNExporter {
public:
    using SCNExporter::SCNExporter;

    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    void prepareExport() override;
    // ExporterError::creationFailure.
    ExporterError unreportedFailure() const override;
};

} // namespace surfkit
