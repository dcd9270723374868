#include "Lumatex/LumatexExport/RequestScene.h"

#include <algorithm>
#include <limits>

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace lumatex {

namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using surfkit::ExporterError;
using surfkit::ExportUserInfoKey;
using surfkit::PBRDocument;
using surfkit::PBRProjectScene;
using surfkit::PBRProjectScenePtr;
using surfkit::PBRScene;
using surfkit::PBRScenePtr;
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

// The first material of every geometry node below the scene's current root takes the name, so that the document's
// record of that material configures it.
void nameDefaultMaterials(PBRScene& scene, const std::optional<std::string>& name) {
    if (!name) return;
    surfkit::currentRootNode(scene)->enumerateHierarchy([&](const scn::NodePtr& node) {
        if (const auto geometry = node->geometry()) {
            const auto materials = geometry->materials();
            if (!materials.empty()) materials.front()->setName(*name);
        }
        return true;
    });
}

// The export scene of the document: the export mode's resource scene built with the scene options, its default node
// shown and selected with the current material's name, and the document's project scenes made with it as their
// default scene. None when the core's resources cannot be found.
PBRScenePtr buildExportScene(const std::shared_ptr<PBRDocument>& document, const PBRScene::UserInfo& options) {
    const auto url = PBRScene::resourceURL(surfkit::PBRSceneDefaults::defaultResource(PreviewMode::export_));
    if (!url) return nullptr;
    auto scene = PBRScene::make(*url, PreviewMode::export_, options, {}, document);
    scene->setDelegate(document);
    scene->setTessellationMode(PBRScene::TessellationMode::edge, std::nullopt);
    scene->setupDefaultScene();
    const auto node = scene->defaultNode().first;
    if (!node) return scene;
    if (const auto first = surfkit::firstVisibleNode(*scene); first && first != node) first->setHidden(true);
    if (node->isHidden()) node->setHidden(false);
    scene->setSelectedNode(node);
    nameDefaultMaterials(*scene, document->configuration().currentMaterialName());
    document->initializeProjectScenes(scene);
    return scene;
}

// Configures the loaded project scene for the document's materials and makes it the selected one.
void configureSelected(const std::shared_ptr<PBRDocument>& document, const PBRProjectScenePtr& projectScene,
                       const std::function<void(PBRProjectScenePtr)>& completion) {
    document->configScene(projectScene, [document, completion](PBRProjectScenePtr configured) {
        if (configured) document->setSelectedProjectScene(configured);
        completion(std::move(configured));
    });
}

// Selects the project scene with no node and no variant: a built-in scene makes its material current on the export
// scene; a user scene becomes the current scene and is loaded first when it is not, the loaded object taking the
// place and label of the one given. The completion gets the scene selected, or none.
void selectProjectScene(const std::shared_ptr<PBRDocument>& document, const PBRProjectScenePtr& projectScene,
                        const PBRScene::UserInfo& options, std::function<void(PBRProjectScenePtr)> completion) {
    if (!projectScene->url()) {
        if (!projectScene->scene()) return completion(nullptr);
        const std::string label = projectScene->label();
        document->modifyConfiguration(
            [&](surfkit::Configuration& configuration) { configuration.setCurrentMaterial(label, std::nullopt); });
        nameDefaultMaterials(*projectScene->scene(), label);
        return configureSelected(document, projectScene, completion);
    }
    const fs::path url = *projectScene->url();
    document->modifyConfiguration(
        [&](surfkit::Configuration& configuration) { configuration.setCurrentScene(url.string()); });
    // Another scene's materials: the filters are made again from their records.
    if (const auto filterSet = document->filterSet()) filterSet->reset();
    if (projectScene->isLoaded()) return configureSelected(document, projectScene, completion);
    PBRProjectScene::loadScene(url, document, options,
                               [document, projectScene, completion = std::move(completion)](PBRProjectScenePtr loaded,
                                                                                            std::exception_ptr error) {
                                   if (error || !loaded) return completion(nullptr);
                                   loaded->setLabel(projectScene->label());
                                   auto scenes = document->projectScenes();
                                   std::replace(scenes.begin(), scenes.end(), projectScene, loaded);
                                   document->setProjectScenes(std::move(scenes));
                                   configureSelected(document, loaded, completion);
                               });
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
    if (!buildExportScene(document, request->sceneOptions)) return completion(cannotConfigProjectScene());

    const PBRProjectScenePtr projectScene = namedProjectScene(*request);
    storeExportSettings(*request);
    if (request->nodeConfig)
        request->sceneOptions[PBRScene::rawValue(PBRScene::UserInfoKey::nodeConfig)] = *request->nodeConfig;
    if (!projectScene) return completion(cannotConfigProjectScene());

    selectProjectScene(document, projectScene, request->sceneOptions,
                       [request, completion = std::move(completion)](PBRProjectScenePtr selected) {
                           request->projectScene = selected;
                           if (!selected || !selected->scene()) return completion(cannotConfigProjectScene());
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
