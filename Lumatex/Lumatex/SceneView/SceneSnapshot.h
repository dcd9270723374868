// Pictures of a preview scene rendered offscreen, without a window and without the live view's aids. The 3D view's
// own snapshots go through these, and so do the programs that show a document without a window (the thumbnailer,
// the previewer's image mode), which make no widget at all.
#pragma once

#include <functional>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Render/OffscreenRenderer.h"
#include "Platform/Render/Renderer.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"

namespace lumatex {

// The factor both tessellation levels take for a snapshot in place of screen-space tessellation.
inline constexpr double snapshotTessellationFactor = 15;

// Runs render while the first visible node's geometry, when it tessellates adaptively in screen space, tessellates
// by the fixed snapshot factor; afterwards it is adaptive in screen space again, its factors left at the snapshot's.
void withSnapshotTessellation(const platform::scene::Scene& scene, const std::function<void()>& render);

// The scene drawn from the point of view at width x height pixels with 4x multisampling, as an 8-bit RGBA bitmap
// (top row first, transparent where the background is clear): for the picture the camera's HDR, the scene's grid and
// its background are switched off, and put back afterwards. Images named by contents come through resolver. Null
// when the renderer cannot draw that size. The renderer's context is current on the calling thread while it draws
// and is released afterwards.
platform::imaging::BitmapPtr renderWithoutViewAids(platform::render::OffscreenRenderer& renderer,
                                                   const surfkit::PBRScenePtr& scene,
                                                   const platform::scene::NodePtr& pointOfView, int width, int height,
                                                   const platform::render::ImageResolver& resolver = {});

// Both: the snapshot of a scene as the 3D view's image(size) makes it.
platform::imaging::BitmapPtr sceneSnapshot(platform::render::OffscreenRenderer& renderer,
                                           const surfkit::PBRScenePtr& scene,
                                           const platform::scene::NodePtr& pointOfView, int width, int height,
                                           const platform::render::ImageResolver& resolver = {});

} // namespace lumatex
