// Our OpenGL renderer of the scene graph: draws a scene from a point of view into the framebuffer bound when
// render() is called, in whatever context is current (a Qt widget's, or an OffscreenContext). Lighting models,
// material slots, image-based lighting, transparency, tessellated displacement and multisampling all happen here;
// textures and environment maps are cached per image identity and freed when their images are gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Render/Capabilities.h"
#include "Platform/Render/HitTest.h"
#include "Platform/Render/TextureCache.h"
#include "Platform/Scene/Scene.h"

namespace platform::render {

struct RendererOptions {
    int samples = 4; // multisampling of the scene pass; 1 for none
    // GPU tessellation where the context has it; off, displaced geometry is subdivided on the CPU instead.
    bool hardwareTessellation = true;
    // Colour written premultiplied by alpha (what a compositing widget expects); off, straight alpha.
    bool premultipliedOutput = true;
    // Draw what implicit animations show now (on screen); off, the model values (snapshots).
    bool presentationValues = true;
    // Environment lighting baked on a worker, the frames lit by the image's mean light alone (and without a sky
    // behind) until it is in; off, the first frame that needs it waits for the bake.
    bool bakeEnvironmentInBackground = false;
    // Where baked environment lighting is kept between runs (read before baking, written after); empty for
    // nowhere.
    std::string environmentCacheFolder;
    // Drawn at a cost a moving view can afford: no GPU tessellation, displaced meshes split on the CPU into at
    // most this many triangles (kept from frame to frame), and as many samples as samples says. 0 for the full
    // drawing.
    std::size_t displacedTriangleBudget = 0;
    // A picture without a live view's aids, drawn without changing the scene: the camera's HDR off, a clear
    // background (transparent there), the nodes of the geometries leftOut left out, and those of fixedFactors,
    // where their tessellation is adaptive in screen space, tessellated by fixed factors of tessellationFactor.
    struct WithoutViewAids {
        std::vector<std::shared_ptr<const scene::Geometry>> leftOut;
        std::vector<std::shared_ptr<const scene::Geometry>> fixedFactors;
        double tessellationFactor = 15;
        friend bool operator==(const WithoutViewAids&, const WithoutViewAids&) = default;
    };
    std::optional<WithoutViewAids> withoutViewAids;

    friend bool operator==(const RendererOptions&, const RendererOptions&) = default;
};

// Turns contents that name an image (a path text, a URL, bytes) into a bitmap; null when there is none.
using ImageResolver = std::function<imaging::BitmapPtr(const scene::Value& contents)>;

class Renderer {
public:
    // A renderer for the current context; null (with the reason) when the context cannot draw (below GL 3.3 core).
    static std::unique_ptr<Renderer> create(std::string* failureReason = nullptr);
    // With the same context current.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    const RendererCapabilities& capabilities() const { return capabilities_; }

    void setScene(scene::ScenePtr scene) { scene_ = std::move(scene); }
    const scene::ScenePtr& scene() const { return scene_; }
    // The node whose camera the scene is seen through; without one (or without its camera) a default camera
    // frames the visible scene.
    void setPointOfView(scene::NodePtr node) { pointOfView_ = std::move(node); }
    const scene::NodePtr& pointOfView() const { return pointOfView_; }
    void setOptions(const RendererOptions& options) { options_ = options; }
    const RendererOptions& options() const { return options_; }
    // Replaces the default resolver, which decodes absolute file paths and file URLs, once while frames keep
    // using them.
    void setImageResolver(ImageResolver resolver);

    // Draws a frame of width x height pixels into the framebuffer bound now, at viewport (0, 0), writing every
    // pixel of it (nothing needs clearing before). Takes the transaction lock while it reads the scene, and lets it
    // go before it resolves images (the resolver runs, and files are decoded, without it) and draws. False, with
    // nothing drawn, for an empty size or when the context cannot make the frame's buffers at that size.
    bool render(int width, int height);
    // render(), unless the frame would show what the last frame drawn here showed: the same size and options, no
    // change to a scene object since (Transaction::changeCount), the same view and lights, no implicit animation
    // running. Then nothing is drawn, the framebuffer is left as it is, and the answer is false.
    bool renderIfChanged(int width, int height);

    // The closest hit under a point of a view of that size (origin bottom left, y up).
    std::vector<HitResult> hitTest(double x, double y, double viewWidth, double viewHeight) const;

    TextureCache& textureCache() { return textures_; }
    // How many environment images have maps made now.
    std::size_t environmentCount() const;
    // The scene change count (Transaction::changeCount) the last frame drawn here was read at: it shows every change
    // counted before it.
    std::uint64_t drawnChanges() const;
    // How many tessellations of displaced meshes have been recorded and kept for the frames after them: one per
    // mesh while its tessellation levels, its displacement and its tessellator stand.
    std::size_t tessellationRecordings() const;
    // How many environment bakes run in the background, or wait to be taken up by the next frame.
    std::size_t backgroundEnvironmentBakes() const;
    // Runs on the main queue when a background bake is in: the next frame shows it.
    void setEnvironmentBakedHandler(std::function<void()> handler) { environmentBaked_ = std::move(handler); }

private:
    class Impl;
    bool draw(int width, int height, bool onlyIfChanged);
    explicit Renderer(const RendererCapabilities& capabilities);

    RendererCapabilities capabilities_;
    RendererOptions options_;
    scene::ScenePtr scene_;
    scene::NodePtr pointOfView_;
    ImageResolver resolver_;
    std::function<void()> environmentBaked_;
    TextureCache textures_;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::render
