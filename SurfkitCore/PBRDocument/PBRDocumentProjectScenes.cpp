// The document's project scenes: configuring a loaded scene for the document's materials.
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"

namespace surfkit {

void PBRDocument::configScene(const std::shared_ptr<PBRProjectScene>& projectScene,
                              const std::function<void(std::shared_ptr<PBRProjectScene>)>& completionHandler) {
    if (!projectScene) {
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    const auto self = shared_from_this();
    projectScene->config(self, self, completionHandler);
}

} // namespace surfkit
