/*
 * Draws a picture of a scene by changing the scene itself for one render and then changing it
 * back. sceneSnapshot nests the two steps: tessellation is fixed first, the view aids are switched
 * off inside that, and the two are undone in reverse order. The changes go through
 * surfkit::animate with a duration of 0, so that the render does not catch a value partway.
 */
#include "Lumatex/Lumatex/SceneView/SceneSnapshot.h"

#include <optional>

#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace lumatex {

void withSnapshotTessellation(const platform::scene::Scene& scene, const std::function<void()>& render) {
    const auto node = surfkit::firstVisibleNode(scene);
    const auto geometry = node ? node->geometry() : nullptr;
    const auto tessellator = geometry ? geometry->tessellator() : std::nullopt;
    // With no visible node, geometry or tessellator, or with just one of the two flags set, render
    // still runs once, on the scene as it stands.
    if (!tessellator || !tessellator->isAdaptive || !tessellator->isScreenSpace) return render();
    surfkit::animate(0, [&] {
        auto fixed = *tessellator;
        fixed.isAdaptive = false;
        fixed.isScreenSpace = false;
        fixed.edgeTessellationFactor = snapshotTessellationFactor;
        fixed.insideTessellationFactor = snapshotTessellationFactor;
        geometry->setTessellator(fixed);
    });
    render();
    surfkit::animate(0, [&] {
        // Read again, so that other tessellator changes made during render survive; the first copy
        // serves only if the geometry has none by then.
        auto back = geometry->tessellator().value_or(*tessellator);
        back.isAdaptive = true;
        back.isScreenSpace = true;
        geometry->setTessellator(back);
    });
}

platform::imaging::BitmapPtr renderWithoutViewAids(platform::render::OffscreenRenderer& renderer,
                                                   const surfkit::PBRScenePtr& scene,
                                                   const platform::scene::NodePtr& pointOfView, int width, int height,
                                                   const platform::render::ImageResolver& resolver) {
    if (!scene || width <= 0 || height <= 0) return nullptr;
    const auto camera = pointOfView ? pointOfView->camera() : nullptr;
    // Empty without a camera, which skips both HDR steps; a camera whose HDR was already off is
    // not touched either.
    const std::optional<bool> hdr = camera ? std::optional(camera->wantsHDR) : std::nullopt;
    const platform::scene::Value background = scene->background()->contents();
    const bool grid = scene->gridIsVisible();
    surfkit::animate(0, [&] {
        if (hdr && *hdr) camera->wantsHDR = false;
        if (grid) scene->setWantsGrid(false);
        if (!background.isNone()) scene->background()->setContents(platform::foundation::Color::grey(0, 0));
    });
    if (renderer.makeCurrent()) renderer.renderer().setImageResolver(resolver);
    platform::imaging::BitmapPtr result = renderer.render(scene, pointOfView, width, height, 4);
    // Let the offscreen context go again, so that another (a widget's) can be made current on this thread.
    renderer.releaseCurrent();
    surfkit::animate(0, [&] {
        if (hdr && *hdr) camera->wantsHDR = true;
        if (!background.isNone()) scene->background()->setContents(background);
        if (grid) scene->setWantsGrid(true);
    });
    return result;
}

platform::imaging::BitmapPtr sceneSnapshot(platform::render::OffscreenRenderer& renderer,
                                           const surfkit::PBRScenePtr& scene,
                                           const platform::scene::NodePtr& pointOfView, int width, int height,
                                           const platform::render::ImageResolver& resolver) {
    // Needed although renderWithoutViewAids checks too: the scene is dereferenced before that
    // call.
    if (!scene) return nullptr;
    platform::imaging::BitmapPtr result;
    withSnapshotTessellation(
        *scene, [&] { result = renderWithoutViewAids(renderer, scene, pointOfView, width, height, resolver); });
    return result;
}

} // namespace lumatex
