// What every exporter offers its export operation: writing the destination, reporting through one progress handler
// of the scene writers' form, and the folder its texture files go into.
#pragma once

#include <filesystem>

#include "Platform/Scene/Files/SceneExportDelegate.h"
#include "Platform/Scene/Files/SceneWriter.h"

namespace surfkit {

class SCNExportWriter {
public:
    using ProgressHandler = platform::scene::SceneWriteProgressHandler;

    virtual ~SCNExportWriter() = default;

    // Writes the destination. The delegate places the images the scene writer meets; when it is also an
    // SCNExporterDelegate it writes the texture files of the export items. Errors go to the handler (which may be
    // empty); the result says whether the destination was written.
    virtual bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) = 0;
    virtual std::filesystem::path textureFolderURL() const = 0;
};

} // namespace surfkit
