// Pictures of the 3D view rendered without the live view's aids, for thumbnails, printing and copying.
#include <epoxy/egl.h>

#include <cstring>

#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Platform/Render/OffscreenRenderer.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRDocument/GPUProbe.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace lumatex {

namespace {

constexpr double kSnapshotTessellationFactor = 15;

// One offscreen renderer for the process, made on the first snapshot; none where no context can be made.
platform::render::OffscreenRenderer* sharedOffscreenRenderer() {
    static std::unique_ptr<platform::render::OffscreenRenderer> renderer = [] {
        std::string reason;
        auto made = platform::render::OffscreenRenderer::create(&reason);
        if (!made) qWarning("3D view snapshots: no offscreen renderer: %s", reason.c_str());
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
    const auto node = scene_ ? surfkit::firstVisibleNode(*scene_) : nullptr;
    const auto geometry = node ? node->geometry() : nullptr;
    const auto tessellator = geometry ? geometry->tessellator() : std::nullopt;
    if (!tessellator || !tessellator->isAdaptive || !tessellator->isScreenSpace) return offscreenSnapshot(size);
    surfkit::animate(0, [&] {
        auto fixed = *tessellator;
        fixed.isAdaptive = false;
        fixed.isScreenSpace = false;
        fixed.edgeTessellationFactor = kSnapshotTessellationFactor;
        fixed.insideTessellationFactor = kSnapshotTessellationFactor;
        geometry->setTessellator(fixed);
    });
    QImage result = offscreenSnapshot(size);
    surfkit::animate(0, [&] {
        auto back = geometry->tessellator().value_or(*tessellator);
        back.isAdaptive = true;
        back.isScreenSpace = true;
        geometry->setTessellator(back);
    });
    return result;
}

QImage SceneView::offscreenSnapshot(const QSize& size) {
    if (!pbrScene_ || !surfkit::GPUProbe::isAvailable()) return snapshot();
    const surfkit::PBRScenePtr scene = pbrScene_;
    const auto camera = pointOfView_ ? pointOfView_->camera() : nullptr;
    const std::optional<bool> hdr = camera ? std::optional(camera->wantsHDR) : std::nullopt;
    const platform::scene::Value background = scene->background()->contents();
    const bool grid = scene->gridIsVisible();
    surfkit::animate(0, [&] {
        if (hdr && *hdr) camera->wantsHDR = false;
        if (grid) scene->setWantsGrid(false);
        if (!background.isNone()) scene->background()->setContents(platform::foundation::Color::grey(0, 0));
    });
    QImage result;
    // The offscreen context cannot be made current on this thread while the widget's is.
    if (context()) doneCurrent();
    if (auto* offscreen = sharedOffscreenRenderer(); offscreen && size.width() > 0 && size.height() > 0) {
        if (offscreen->makeCurrent()) offscreen->renderer().setImageResolver(resolver_);
        if (const auto bitmap = offscreen->render(scene_, pointOfView_, size.width(), size.height(), 4))
            result = toImage(*bitmap);
        // Let the offscreen context go again, so the widget's own can be made current for its next frame.
        if (EGLDisplay display = eglGetCurrentDisplay(); display != EGL_NO_DISPLAY)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    surfkit::animate(0, [&] {
        if (hdr && *hdr) camera->wantsHDR = true;
        if (!background.isNone()) scene_->background()->setContents(background);
        if (grid) scene->setWantsGrid(true);
    });
    return result.isNull() ? snapshot() : result;
}

} // namespace lumatex
