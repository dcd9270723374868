// Writes a scene as our own ".scn" archive (SceneArchive.h). With an export delegate every bitmap held as material
// contents is handed to it, once per property, and the archive stores the file URL it answers in place of the
// bitmap (no file: the bitmap stays embedded); without one every bitmap is embedded. The file is written atomically.
#pragma once

#include "Platform/Scene/Files/SceneWriter.h"

namespace platform::scene {

class SCNWriter : public SceneWriter {
public:
    bool write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
               const SceneWriteProgressHandler& progressHandler) override;
};

} // namespace platform::scene
