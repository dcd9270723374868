#include "Lumatex/LumatexThumbnail/ThumbnailProvider.h"

#include <algorithm>
#include <cmath>

#include "Lumatex/Lumatex/SceneView/SceneSnapshot.h"
#include "Lumatex/LumatexPreview/PreviewDocument.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace lumatex {

using platform::scene::Transaction;
using surfkit::ExporterError;
using surfkit::PBRDocument;
using surfkit::PBRProjectScenePtr;
using Mode = surfkit::PBRSceneDefaults::PreviewMode;

namespace {

// The smallest maps and environment image a picture is drawn with, whatever its size.
constexpr int kSmallestMaps = 256;
constexpr int kSmallestEnvironment = 512;

std::exception_ptr internalError(const std::string& reason) {
    return std::make_exception_ptr(ExporterError::internalError(reason));
}

} // namespace

platform::imaging::BitmapPtr ThumbnailReply::draw() const {
    return image ? platform::imaging::resizedRGBA8(image, contextSize) : nullptr;
}

// What one request keeps while it is answered.
struct ThumbnailProvider::Request {
    std::shared_ptr<PBRDocument> document;
    platform::imaging::Size maximumSize;
    Completion handler;

    void reply(platform::imaging::BitmapPtr image) const { handler(ThumbnailReply{maximumSize, std::move(image)}, {}); }
    void fail(std::exception_ptr error) const { handler(std::nullopt, std::move(error)); }
};

ThumbnailProvider::~ThumbnailProvider() = default;

ThumbnailProvider::ThumbnailProvider(surfkit::GPUProbe::Check gpuCheck) : gpuCheck_(std::move(gpuCheck)) {}

void ThumbnailProvider::provideThumbnail(const ThumbnailRequest& request, Completion handler) {
    auto call = std::make_shared<Request>();
    call->maximumSize = request.maximumSize;
    call->handler = std::move(handler);
    const auto fileError = [&] { return std::make_exception_ptr(ExporterError::fileError(request.fileURL.string())); };
    // The stored thumbnail of the first project scene, found without asking for a GPU: the scene for a program
    // without one gives the document the same project scenes with the same thumbnails.
    surfkit::GPUProbe::install([] { return false; });
    surfkit::PBRScenePtr thumbnailScene;
    try {
        call->document = readPreviewDocument(request.fileURL);
    } catch (...) {
        return call->fail(std::current_exception());
    }
    thumbnailScene = call->document->defaultScene(Mode::thumbnail, std::nullopt);
    if (!thumbnailScene || call->document->projectScenes().empty()) return call->fail(fileError());
    // A flat document's picture beside it is the small one of its window; rendered afresh it is sharp at any size.
    if (call->document->isPackageForm())
        if (const auto stored = call->document->projectScenes().front()->thumbnail()) return call->reply(stored);

    // No stored picture: the document is opened again and its scene built for the renderer there is, with maps no
    // larger than such a picture shows (twice its side). The renderer's context is made meanwhile.
    const double side = std::max(request.maximumSize.width, request.maximumSize.height);
    platform::foundation::UserDefaults::standard().registerDefaults(
        {{surfkit::FilterSet::displayScaleSizeKey, std::max(kSmallestMaps, static_cast<int>(std::ceil(side * 2)))}});
    if (!renderer_ && !makingRenderer_.valid())
        makingRenderer_ = std::async(std::launch::async, [this] {
            auto made = platform::render::OffscreenRenderer::create(&rendererFailure_);
            if (made) made->releaseCurrent();
            return made;
        });
    surfkit::GPUProbe::install(gpuCheck_);
    try {
        call->document = readPreviewDocument(request.fileURL);
    } catch (...) {
        return call->fail(std::current_exception());
    }
    thumbnailScene = call->document->defaultScene(Mode::thumbnail, std::nullopt);
    if (!thumbnailScene || call->document->projectScenes().empty()) return call->fail(fileError());
    const PBRProjectScenePtr first = call->document->projectScenes().front();

    // Completes before select returns for a built-in scene; for a scene still to load, once it has loaded.
    call->document->select(
        thumbnailScene->selectedNode(), std::nullopt, first, std::nullopt,
        [this, call](PBRProjectScenePtr projectScene, std::exception_ptr error, std::optional<bool>) {
            if (error) return call->fail(error);
            // The selection always gives a scene or an error; were it ever to give neither, the
            // request still ends.
            if (!projectScene || !projectScene->scene())
                return call->fail(internalError(PBRDocument::CannotConfigProjectSceneMessage));
            render(call, projectScene);
        });
}

void ThumbnailProvider::render(const std::shared_ptr<Request>& call, const PBRProjectScenePtr& projectScene) {
    const surfkit::PBRScenePtr scene = projectScene->scene();
    const int width = static_cast<int>(call->maximumSize.width);
    const int height = static_cast<int>(call->maximumSize.height);
    const platform::scene::NodePtr pointOfView = surfkit::defaultCameraNode(*scene);
    CameraController camera;
    Transaction::flush();
    Transaction::begin();
    Transaction::setAnimationDuration(0);
    if (pointOfView) {
        if (const auto node = surfkit::firstVisibleNode(*scene))
            camera.frameNodes(*pointOfView, {node}, height > 0 ? double(width) / height : 1);
        // The stored camera replaces the framing; without one the framing stays.
        if (const auto stored = storedCameraTransform(*call->document)) pointOfView->setTransform(*stored);
    }
    Transaction::commit();

    if (!renderer_ && makingRenderer_.valid()) renderer_ = makingRenderer_.get();
    if (!renderer_) {
        renderer_ = platform::render::OffscreenRenderer::create(&rendererFailure_);
        if (!renderer_) return call->fail(internalError("no OpenGL context for the render: " + rendererFailure_));
    }
    // The lighting of a picture this small needs no more of its environment image than a small copy.
    const auto resolver = documentImageResolver(call->document);
    if (const auto environment = resolver(scene->lightingEnvironment()->contents())) {
        const int most = std::max(kSmallestEnvironment, 2 * std::max(width, height));
        surfkit::animate(
            0, [&] { scene->lightingEnvironment()->setContents(platform::imaging::downScaleTo(environment, most)); });
    }
    auto image = sceneSnapshot(*renderer_, scene, pointOfView, width, height, resolver);
    if (!image) return call->fail(internalError("the scene could not be rendered at that size"));
    call->reply(std::move(image));
}

} // namespace lumatex
