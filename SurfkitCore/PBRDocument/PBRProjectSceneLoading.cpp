// Loading a scene file into a new user scene in the background, and configuring a loaded scene's materials.
#include <exception>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Scene/Files/GLTFReader.h"
#include "Platform/Scene/Files/SceneLoadingOptions.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogCategory = "PBRProjectScene";

// Scene files load one after another on a queue of their own, beside the interface and the map renders.
platform::foundation::OperationQueue& loadingQueue() {
    static auto* queue = [] {
        auto* made = new platform::foundation::OperationQueue("Scene Loading Queue");
        made->setMaxConcurrentOperationCount(1);
        made->keepForTheProcess();
        return made;
    }();
    return *queue;
}

PBRScene::PreviewMode previewMode(const std::optional<PBRScene::UserInfo>& userInfo) {
    if (userInfo) {
        const auto found = userInfo->find(PBRScene::rawValue(PBRScene::UserInfoKey::previewMode));
        if (found != userInfo->end())
            if (const auto* mode = std::any_cast<PBRScene::PreviewMode>(&found->second)) return *mode;
    }
    return PBRScene::PreviewMode::liveView;
}

bool isGLTF(const fs::path& url) {
    const std::string extension = url.extension().string();
    return extension == ".gltf" || extension == ".glb";
}

// The glTF path: any failure to read or convert the file is the file error of its path, with the reader's reason,
// which the log tells too.
PBRScenePtr readGLTF(const fs::path& url, PBRScene::PreviewMode mode, const std::optional<PBRScene::UserInfo>& userInfo,
                     const std::weak_ptr<ConfigurationDocument>& document, std::optional<std::string>& reason) {
    try {
        return PBRScene::make(platform::scene::GLTFReader::read(url), mode, userInfo, document);
    } catch (const std::exception& error) {
        reason = platform::foundation::reasonOf(error);
    } catch (...) {
        reason = "The reader failed without saying why.";
    }
    platform::foundation::logWarning(kLogCategory, "glTF file " + url.string() + " not read: " + *reason);
    return nullptr;
}

} // namespace

void PBRProjectScene::loadScene(const fs::path& url, std::shared_ptr<ConfigurationDocument> document,
                                std::optional<PBRScene::UserInfo> userInfo, LoadCompletion completionHandler) {
    std::weak_ptr<ConfigurationDocument> delegate = document;
    loadingQueue().addOperation([url, delegate, userInfo = std::move(userInfo),
                                 completion = std::move(completionHandler)]() mutable {
        const PBRScene::PreviewMode mode = previewMode(userInfo);
        PBRScenePtr scene;
        std::optional<std::string> reason;
        if (isGLTF(url))
            scene = readGLTF(url, mode, userInfo, delegate, reason);
        else
            scene = PBRScene::make(url, mode, userInfo, platform::scene::SceneLoadingOptions::forFile(url), delegate);
        // Document and scene state change on the main thread only.
        platform::foundation::MainQueue::async([url, scene, reason, completion = std::move(completion)] {
            if (!completion) return;
            if (!scene) {
                completion(nullptr, std::make_exception_ptr(ExporterError::fileError(url.string(), reason)));
                return;
            }
            auto projectScene = std::make_shared<PBRProjectScene>(url, scene, url.stem().string(), nullptr);
            projectScene->setLoaded(true);
            completion(std::move(projectScene), nullptr);
        });
    });
}

void PBRProjectScene::config(const std::shared_ptr<ConfigurationDocument>& document,
                             const std::shared_ptr<PBRImageProvider>& imageProvider,
                             const ConfigCompletion& completionHandler) {
    // Kept alive through the completion, whoever else lets go of it meanwhile.
    PBRProjectScenePtr self = shared_from_this();
    if (!scene_ || !isLoaded_) {
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    auto tree = std::make_shared<MaterialTree>(currentRootNode(*scene_));
    if (document) {
        document->modifyConfiguration([](Configuration& configuration) { configuration.runAnimation = false; });
        FilterSet::configTree(*tree, document, imageProvider, false, std::nullopt);
        document->modifyConfiguration([](Configuration& configuration) { configuration.runAnimation = true; });
    }
    materialTree_ = tree;
    tree->setState(MaterialTree::TreeState::filtered);
    if (completionHandler) completionHandler(self);
}

} // namespace surfkit
