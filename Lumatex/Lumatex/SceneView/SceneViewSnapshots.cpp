// Pictures of the 3D view rendered without the live view's aids, for thumbnails, printing and copying.
#include <QPointer>
#include <cstring>

#include "Lumatex/Lumatex/SceneView/SceneSnapshot.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Platform/Render/OffscreenRenderer.h"
#include "SurfkitCore/PBRDocument/GPUProbe.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace lumatex {

namespace {

// One offscreen renderer for the process, made on the first snapshot; none where no context can be made. It keeps
// baked lighting in the live views' cache folder.
platform::render::OffscreenRenderer* sharedOffscreenRenderer() {
    static std::unique_ptr<platform::render::OffscreenRenderer> renderer = [] {
        std::string reason;
        auto made = platform::render::OffscreenRenderer::create(&reason);
        if (!made) {
            qWarning("3D view snapshots: no offscreen renderer: %s", reason.c_str());
            return made;
        }
        // The lighting the live views baked is read from their cache, not baked again.
        auto options = made->renderer().options();
        options.environmentCacheFolder = SceneView::environmentCacheFolder().toStdString();
        made->renderer().setOptions(options);
        return made;
    }();
    return renderer.get();
}

QImage toImage(const platform::imaging::Bitmap& bitmap) {
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGBA8888);
    for (int y = 0; y < bitmap.height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.row(y), std::size_t(bitmap.width()) * 4);
    return image;
}

} // namespace

QImage SceneView::image() {
    return image(size());
}

QImage SceneView::hiresImage() {
    return image(size() * 2);
}

QImage SceneView::image(const QSize& size) {
    if (!scene_) return offscreenSnapshot(size);
    QImage result;
    withSnapshotTessellation(*scene_, [&] { result = offscreenSnapshot(size); });
    return result;
}

void SceneView::imageLater(const QSize& size, std::function<void(QImage)> done) {
    if (!pbrScene_ || !surfkit::GPUProbe::isAvailable() || rendererFailed_ || !worker_) return done(snapshot());
    platform::render::RendererOptions::WithoutViewAids aids;
    aids.tessellationFactor = snapshotTessellationFactor;
    if (const auto grid = pbrScene_->nodeWithName(surfkit::PBRScene::GridNodeName))
        if (const auto geometry = grid->geometry()) aids.leftOut.push_back(geometry);
    // As image(size) leaves the first visible node's screen-space tessellation: its factors at the snapshot's.
    if (const auto node = surfkit::firstVisibleNode(*pbrScene_))
        if (const auto geometry = node->geometry())
            if (auto tessellator = geometry->tessellator();
                tessellator && tessellator->isAdaptive && tessellator->isScreenSpace) {
                aids.fixedFactors.push_back(geometry);
                tessellator->edgeTessellationFactor = snapshotTessellationFactor;
                tessellator->insideTessellationFactor = snapshotTessellationFactor;
                surfkit::animate(0, [&] { geometry->setTessellator(*tessellator); });
            }
    platform::render::FrameWorker::Request request;
    request.scene = pbrScene_;
    request.pointOfView = pointOfView_;
    request.width = size.width();
    request.height = size.height();
    request.options.samples = 4;
    request.options.premultipliedOutput = false;
    request.options.presentationValues = false;
    // Lighting the live view baked is read from its cache; the picture waits for it otherwise.
    request.options.environmentCacheFolder = environmentCacheFolder().toStdString();
    request.options.withoutViewAids = std::move(aids);
    QPointer<SceneView> view(this);
    worker_->picture(
        std::move(request), [view, done = std::move(done)](const platform::render::FrameWorker::Frame& frame) {
            if (!view) return;
            if (!frame.pixels) return done(view->snapshot());
            QImage picture(frame.pixels->data(), frame.width, frame.height, frame.width * 4, QImage::Format_ARGB32);
            done(picture.copy());
        });
}

QImage SceneView::offscreenSnapshot(const QSize& size) {
    if (!pbrScene_ || !surfkit::GPUProbe::isAvailable()) return snapshot();
    QImage result;
    if (auto* offscreen = sharedOffscreenRenderer())
        if (const auto bitmap =
                renderWithoutViewAids(*offscreen, pbrScene_, pointOfView_, size.width(), size.height(), resolver_))
            result = toImage(*bitmap);
    return result.isNull() ? snapshot() : result;
}

} // namespace lumatex
