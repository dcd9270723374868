// Writes a scene as a USDZ package: a zip of stored entries, each entry's data 64-byte aligned, the scene's root
// layer as a ".usdc" crate first (named after the package), then every texture file its materials reference, copied
// in under "textures/" and referenced by that package-relative path, whether the scene names it by a file URL, an
// absolute path or a path relative to the package's folder. A texture that cannot be read fails the write with a
// SceneFileError (unreadable) naming it, so a package never holds a dangling or an absolute reference. The package is
// written atomically.
#pragma once

#include "Platform/Scene/Files/SceneWriter.h"

namespace platform::scene {

class USDZWriter : public SceneWriter {
public:
    bool write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
               const SceneWriteProgressHandler& progressHandler) override;
};

} // namespace platform::scene
