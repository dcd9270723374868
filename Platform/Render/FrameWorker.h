// Draws the frames of one view on a thread of its own, in an offscreen context of its own, and hands each picture to
// the main queue: the thread that asks for frames never waits on one, however long a frame takes (a software GL
// compiles its programs on first use, and tessellates on the thread that draws). Requests are taken up newest
// first: one that comes while a frame is being drawn replaces any other still waiting, and a frame that would show
// what the last one showed is not drawn at all (Renderer::renderIfChanged).
//
// Life: make it on the main thread with what to do with each frame, ask for frames with request(), destroy it on
// the main thread. Destroying it waits for nothing: a frame being drawn is finished on its thread and dropped, and
// the thread then ends (finishAll waits for such threads at the end of a program).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Render/Capabilities.h"
#include "Platform/Render/Renderer.h"
#include "Platform/Scene/Scene.h"

namespace platform::render {

class FrameWorker {
public:
    struct Request {
        scene::ScenePtr scene;
        scene::NodePtr pointOfView;
        int width = 0, height = 0;
        RendererOptions options;
        // Drawn even when nothing it shows has changed (an image it names has been resolved since).
        bool force = false;
    };
    struct Frame {
        // Premultiplied colour as 32-bit words 0xAARRGGBB (bytes B, G, R, A), top row first; null when nothing
        // had changed: the frame delivered before shows what this one would have.
        std::shared_ptr<const std::vector<std::uint8_t>> pixels;
        int width = 0, height = 0;
        // What it was drawn with, and the number request() answered for the request it shows.
        RendererOptions options;
        std::uint64_t request = 0;
        // Whether environment lighting was still being baked (the frame shows a stand-in light then; a frame
        // with the baked lighting follows by itself).
        bool bakingLighting = false;
        // The scene change count the frame shows every change up to (Renderer::drawnChanges).
        std::uint64_t sceneChanges = 0;
        // How long the frame took to draw and read back, on the frame thread.
        std::chrono::microseconds drawingTime{0};
    };

    // delivered runs on the main queue with the answer to each request taken up (a frame drawn, or word that the
    // last one stands); failed once, on the main queue, when no renderer
    // could be made (with the reason; no frame comes then).
    FrameWorker(std::function<void(Frame)> delivered, std::function<void(const std::string&)> failed);
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Asks for a frame; answers its number (counting from 1).
    std::uint64_t request(Request request);
    // A picture of its own (a snapshot, a thumbnail): drawn always, once no frame of the view waits, and handed
    // to done on the main queue (never, when the FrameWorker is gone first; with no pixels when it could not be
    // drawn). Pictures asked for are all drawn, in order.
    void picture(Request request, std::function<void(Frame)> done);
    // Turns contents into images for the frames from the next one on, called on the frame thread; an empty one
    // leaves it to the renderer's own decoding of paths (Renderer::setImageResolver).
    void setImageResolver(ImageResolver resolver);
    // What the frame thread's renderer can do, once it has been made.
    std::optional<RendererCapabilities> capabilities() const;

    // Waits until every frame thread of the process has ended, at most timeout; false when some still draws.
    static bool finishAll(std::chrono::milliseconds timeout);
    // Runs on every frame thread before each frame is drawn: tests hold a frame in the middle with it. None by
    // default.
    static void setFrameHook(std::function<void()> hook);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace platform::render
