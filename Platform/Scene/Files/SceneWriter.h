// Writing a whole scene graph to a scene file of one format. SceneWriters gives the writer of a file's extension;
// the bitmaps a writer meets as material contents go to a SceneExportDelegate, which decides where they are written.
//
// The contract every writer keeps:
// - Reports go to the progress handler on the writing thread, in the order the work happens: progress from 0 to 1
//   with no error, or an error (with the progress reached) in place of a progress report.
// - A write that succeeds sends exactly one report of 1.0, its last, and returns true. A write that fails reports
//   its error and returns false; what was at the destination before stays as it was.
// - Once the handler sets stop, the writer stops at its next step and fails.
#pragma once

#include <filesystem>
#include <functional>

#include "Platform/Foundation/Error.h"
#include "Platform/Scene/Scene.h"

namespace platform::scene {

class SceneExportDelegate;

// progress: 0 to 1; error: none, or the failure (valid during the call only); stop: set it to stop the write.
using SceneWriteProgressHandler = std::function<void(float progress, const foundation::Error* error, bool& stop)>;

class SceneWriter {
public:
    virtual ~SceneWriter() = default;

    // Writes the scene to url. Each bitmap held as a material property's contents is handed to the delegate, when
    // there is one, and the file it returns is what the scene file references (none: no image there). The handler
    // may be empty.
    virtual bool write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
                       const SceneWriteProgressHandler& progressHandler) = 0;
};

} // namespace platform::scene
