#include "Lumatex/LumatexExport/RequestScene.h"

#include <algorithm>
#include <limits>

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace lumatex {

namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using surfkit::ExporterError;
using surfkit::PBRDocument;
using surfkit::PBRProjectScenePtr;
using surfkit::PBRScene;
using PreviewMode = PBRScene::PreviewMode;

constexpr const char* kJPGQualityKey = "JPGQuality";

std::exception_ptr cannotConfigProjectScene() {
    return std::make_exception_ptr(ExporterError::internalError(PBRDocument::CannotConfigProjectSceneMessage));
}

// The project scene the options name, with the node rules of its scene record: "projectScene" is the scene file,
// else "material" is the label of a project scene.
PBRProjectScenePtr namedProjectScene(ExportRequest& request, const RequestOptions& options) {
    const PBRDocument& document = *request.document;
    if (const auto& path = options.projectScene) {
        if (const auto& records = document.configuration().scenes)
            for (const auto& record : *records)
                if (record.sceneFile == *path) {
                    request.nodeConfig = record.nodeConfig;
                    break;
                }
        return document.projectSceneFor(fs::path(*path));
    }
    if (const auto& material = options.material) {
        for (const auto& scene : document.projectScenes())
            if (scene->label() == *material) return scene;
    }
    return nullptr;
}

// "textureSize" becomes the service's maximum export image size; "imageQuality" its JPEG quality.
void storeExportSettings(const RequestOptions& options) {
    if (const auto& size = options.textureSize)
        surfkit::exportOptions::setMaxImageSize(static_cast<int>(
            std::clamp<std::int64_t>(*size, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    if (const auto& quality = options.imageQuality)
        platform::foundation::UserDefaults::standard().setDouble(kJPGQualityKey, static_cast<float>(*quality));
}

} // namespace

void openRequestScene(const std::shared_ptr<ExportRequest>& request,
                      std::function<void(std::exception_ptr error)> completion) {
    auto document = std::make_shared<PBRDocument>();
    request->document = document;
    try {
        document->readPBRConfiguration(request->sourceURL, request->documentType);
    } catch (const std::exception& error) {
        platform::foundation::logWarning("ExportService",
                                         "snapshot " + request->sourceURL.string() + " not read: " + error.what());
        return completion(std::make_exception_ptr(ExporterError::fileError(request->sourceURL.string())));
    }
    document->setFileURL(request->sourceURL);

    const RequestOptions options = readRequestOptions(request->userInfo);
    if (const auto& nodeName = options.nodeName)
        request->sceneOptions[PBRScene::rawValue(PBRScene::UserInfoKey::rootNode)] = *nodeName;
    request->sceneOptions[PBRScene::rawValue(PBRScene::UserInfoKey::previewMode)] = PreviewMode::export_;
    // Building the export scene gives the document its project scenes; the scene itself is not kept.
    if (!document->defaultScene(PreviewMode::export_, request->sceneOptions))
        return completion(cannotConfigProjectScene());

    const PBRProjectScenePtr projectScene = namedProjectScene(*request, options);
    storeExportSettings(options);
    if (request->nodeConfig)
        request->sceneOptions[PBRScene::rawValue(PBRScene::UserInfoKey::nodeConfig)] = *request->nodeConfig;
    if (!projectScene) return completion(cannotConfigProjectScene());

    document->select(nullptr, std::nullopt, projectScene, request->sceneOptions,
                     [request, completion = std::move(completion)](PBRProjectScenePtr selected,
                                                                   std::exception_ptr error, std::optional<bool>) {
                         request->projectScene = selected;
                         if (error) {
                             platform::foundation::logWarning("ExportService", "project scene not selected: " +
                                                                                   surfkit::errorDescription(error));
                             return completion(cannotConfigProjectScene());
                         }
                         if (!selected || !selected->scene()) return completion(cannotConfigProjectScene());
                         // A scene file that cannot be read loads as a scene without any of its nodes: nothing
                         // was loaded, and exporting it would report an empty file as a success.
                         if (selected->scene()->rootNode()->childNodes().empty()) {
                             platform::foundation::logWarning("ExportService",
                                                              "project scene " + selected->label() + " holds no nodes");
                             return completion(cannotConfigProjectScene());
                         }
                         completion(nullptr);
                     });
}

scn::NodePtr requestExportNode(const ExportRequest& request) {
    return surfkit::chosenExportNode(*request.projectScene->scene(), request.userInfo);
}

void closeRequestDocument(ExportRequest& request) {
    if (request.projectScene && request.projectScene->materialTree())
        request.projectScene->materialTree()->clearCache();
    request.projectScene.reset();
    request.nodeConfig.reset();
    if (const auto document = request.document) {
        document->setSelectedProjectScene(nullptr);
        for (const auto& scene : document->projectScenes())
            if (scene->materialTree()) scene->materialTree()->clearCache();
        document->setProjectScenes({});
        document->setThumbnails({});
        document->setFilterSet(nullptr);
        document->setDocWrapper(nullptr);
        document->setConfiguration(surfkit::Configuration());
        // Closing: the document lets go of what belongs to the open document.
        document->cleanup(true);
    }
    request.document.reset();
}

} // namespace lumatex
