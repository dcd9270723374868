#include "SurfkitCore/Export/ExportRunner.h"

#include "Platform/Foundation/OperationQueue.h"
#include "SurfkitCore/Export/SCNExporter.h"
#include "SurfkitCore/Export/SceneExportOperation.h"

namespace surfkit {

namespace {

// The utility threads exports are waited for on; never destroyed, and ended with the process's other queues.
platform::foundation::OperationQueue& utilityQueue() {
    static auto* queue = [] {
        auto* made = new platform::foundation::OperationQueue("Export Utility Queue");
        made->keepForTheProcess();
        return made;
    }();
    return *queue;
}

} // namespace

void ExportRunner::run(platform::scene::ScenePtr scene, platform::scene::NodePtr node, ExportInfo exportInfo,
                       std::optional<ExportUserInfo> userInfo, std::shared_ptr<ExportDelegate> delegate,
                       std::function<void()> completion) {
    auto exporter = SCNExporter::exporterFor(scene, node, exportInfo, std::move(userInfo));
    auto operation = std::make_shared<SceneExportOperation>(std::move(delegate), std::move(exporter));
    utilityQueue().addOperation([scene = std::move(scene), node = std::move(node), operation = std::move(operation),
                                 completion = std::move(completion)] {
        platform::foundation::OperationQueue queue("Scene Export Queue");
        queue.addOperation(operation);
        queue.waitUntilAllOperationsAreFinished();
        if (completion) completion();
    });
}

} // namespace surfkit
