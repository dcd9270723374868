// One export run in the calling process: the exporter chosen by the destination's extension, the export operation
// with the delegate, run on a utility thread that waits for it, then the completion on that thread. The export
// service runs each request's export this way, and a client whose service cannot be started runs the same request
// this way in its own process.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Scene/Node.h"
#include "Platform/Scene/Scene.h"
#include "SurfkitCore/Export/ExportDelegate.h"
#include "SurfkitCore/Export/ExportInfo.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"

namespace surfkit {

class ExportRunner {
public:
    // Returns at once. The scene and node stay the export's until the completion has run; the delegate hears the
    // export's callbacks on the utility thread (SceneExportOperation.h says which and in what order).
    static void run(platform::scene::ScenePtr scene, platform::scene::NodePtr node, ExportInfo exportInfo,
                    std::optional<ExportUserInfo> userInfo, std::shared_ptr<ExportDelegate> delegate,
                    std::function<void()> completion);
};

} // namespace surfkit
