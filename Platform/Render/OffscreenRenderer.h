// Renders a scene to a bitmap with no window: snapshots, thumbnails, export previews, in an EGL context of its own.
// Use it from one thread at a time: each call makes its context current on the calling thread.
#pragma once

#include <memory>
#include <string>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Render/Renderer.h"

namespace platform::render {

class OffscreenContext;
namespace detail {
class ReadbackTarget;
}

class OffscreenRenderer {
public:
    // A renderer with its own offscreen context; null with the reason when none can be made (no GL here).
    static std::unique_ptr<OffscreenRenderer> create(std::string* failureReason = nullptr);
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // Draws the scene from the point of view at width x height pixels with that many samples and returns it as
    // an 8-bit sRGB RGBA bitmap (straight alpha, top row first), transparent where the background is clear. Null
    // for an empty size or one beyond the context's limits. Makes the context current on the calling thread.
    imaging::BitmapPtr render(const scene::ScenePtr& scene, const scene::NodePtr& pointOfView, int width, int height,
                              int samples = 4);

    // The drawing part of render(): the frame is finished (glFinish) in the offscreen framebuffer but not read
    // back. False where render() would answer null. Timing a frame uses this.
    bool draw(const scene::ScenePtr& scene, const scene::NodePtr& pointOfView, int width, int height, int samples = 4);

    Renderer& renderer() { return *renderer_; }
    // Makes the renderer's context current on this thread (for direct use of renderer()).
    bool makeCurrent();
    // Lets the context go from this thread, so that another can draw with it.
    void releaseCurrent();

private:
    OffscreenRenderer() = default;
    std::unique_ptr<OffscreenContext> context_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<detail::ReadbackTarget> target_;
};

} // namespace platform::render
