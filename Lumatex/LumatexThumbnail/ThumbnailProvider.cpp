#include "Lumatex/LumatexThumbnail/ThumbnailProvider.h"

#include "Lumatex/Lumatex/SceneView/SceneSnapshot.h"
#include "Lumatex/LumatexPreview/PreviewDocument.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace lumatex {

using platform::scene::Transaction;
using surfkit::ExporterError;
using surfkit::PBRDocument;
using surfkit::PBRProjectScenePtr;
using Mode = surfkit::PBRSceneDefaults::PreviewMode;

namespace {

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

    // No stored picture: the document is opened again and its scene built for the renderer there is.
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

    if (!renderer_) {
        std::string reason;
        renderer_ = platform::render::OffscreenRenderer::create(&reason);
        if (!renderer_) return call->fail(internalError("no OpenGL context for the render: " + reason));
    }
    auto image = sceneSnapshot(*renderer_, scene, pointOfView, width, height, documentImageResolver(call->document));
    if (!image) return call->fail(internalError("the scene could not be rendered at that size"));
    call->reply(std::move(image));
}

} // namespace lumatex
