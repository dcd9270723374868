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
using surfkit::ExportUserInfoKey;
using surfkit::PBRDocument;
using surfkit::PBRProjectScenePtr;
using surfkit::PBRScene;
using PreviewMode = PBRScene::PreviewMode;

constexpr const char* kJPGQualityKey = "JPGQuality";

std::exception_ptr cannotConfigProjectScene() {
    return std::make_exception_ptr(ExporterError::internalError(PBRDocument::CannotConfigProjectSceneMessage));
}

// The option's value; none when absent.
const scn::Value* option(const ExportRequest& request, ExportUserInfoKey key) {
    if (!request.userInfo) return nullptr;
    const auto found = request.userInfo->find(surfkit::rawValue(key));
    return found == request.userInfo->end() ? nullptr : &found->second;
}

const std::string* textOption(const ExportRequest& request, ExportUserInfoKey key) {
    const scn::Value* value = option(request, key);
    return value ? value->text() : nullptr;
}

// The project scene the options name, with the node rules of its scene record: "projectScene" as text is the scene
// file, else "material" as text is the label of a project scene.
PBRProjectScenePtr namedProjectScene(ExportRequest& request) {
    const PBRDocument& document = *request.document;
    if (const std::string* path = textOption(request, ExportUserInfoKey::projectScene)) {
        if (const auto& records = document.configuration().scenes)
            for (const auto& record : *records)
                if (record.sceneFile == *path) {
                    request.nodeConfig = record.nodeConfig;
                    break;
                }
        return document.projectSceneFor(fs::path(*path));
    }
    if (const std::string* material = textOption(request, ExportUserInfoKey::material)) {
        for (const auto& scene : document.projectScenes())
            if (scene->label() == *material) return scene;
    }
    return nullptr;
}

// "textureSize" as an integer becomes the service's maximum export image size; "imageQuality" as a number its JPEG
// quality. Values of other kinds are ignored.
void storeExportSettings(const ExportRequest& request) {
    if (const scn::Value* size = option(request, ExportUserInfoKey::textureSize))
        if (const auto* integer = size->get<std::int64_t>())
            surfkit::exportOptions::setMaxImageSize(static_cast<int>(
                std::clamp<std::int64_t>(*integer, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    if (const scn::Value* quality = option(request, ExportUserInfoKey::imageQuality)) {
        std::optional<double> number;
        if (const auto* value = quality->get<double>()) number = *value;
        if (const auto* value = quality->get<std::int64_t>()) number = static_cast<double>(*value);
        if (number)
            platform::foundation::UserDefaults::standard().setDouble(kJPGQualityKey, static_cast<float>(*number));
    }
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

    if (const std::string* nodeName = textOption(*request, ExportUserInfoKey::nodeName))
        request->sceneOptions[PBRScene::rawValue(PBRScene::UserInfoKey::rootNode)] = *nodeName;
    request->sceneOptions[PBRScene::rawValue(PBRScene::UserInfoKey::previewMode)] = PreviewMode::export_;
    // Building the export scene gives the document its project scenes; the scene itself is not kept.
    if (!document->defaultScene(PreviewMode::export_, request->sceneOptions))
        return completion(cannotConfigProjectScene());

    const PBRProjectScenePtr projectScene = namedProjectScene(*request);
    storeExportSettings(*request);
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
    const auto& scene = request.projectScene->scene();
    scn::NodePtr root = scene->rootNode();
    if (const std::string* name = textOption(request, ExportUserInfoKey::nodeName))
        if (auto named = root->childNode(*name, true)) return named;
    return root;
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
