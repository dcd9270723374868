#include "Platform/Render/FrameWorker.h"

#include <epoxy/gl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Render/OffscreenContext.h"
#include "Platform/Render/ReadbackTarget.h"

namespace platform::render {

using foundation::MainQueue;

namespace {

// The frame threads still running in the process, owned or not.
struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

struct FrameHook {
    std::mutex mutex;
    std::function<void()> hook;
};

FrameHook& frameHook() {
    static FrameHook* hook = new FrameHook;
    return *hook;
}

Running& running() {
    static Running* threads = new Running; // outlives every thread, whenever the process ends
    return *threads;
}

// Draws the request into the target (only when something changed, unless always) and reads it back.
FrameWorker::Frame draw(Renderer& renderer, detail::ReadbackTarget& target, const FrameWorker::Request& request,
                        bool always) {
    FrameWorker::Frame frame;
    frame.width = request.width;
    frame.height = request.height;
    frame.options = request.options;
    if (request.width <= 0 || request.height <= 0) return frame;
    target.ensure(request.width, request.height);
    renderer.setOptions(request.options);
    renderer.setScene(request.scene);
    renderer.setPointOfView(request.pointOfView);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    const auto began = std::chrono::steady_clock::now();
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(frameHook().mutex);
        hook = frameHook().hook;
    }
    if (hook) hook();
    const bool drawn = always ? renderer.render(request.width, request.height)
                              : renderer.renderIfChanged(request.width, request.height);
    if (drawn) frame.pixels = std::make_shared<const std::vector<std::uint8_t>>(target.read(GL_BGRA));
    frame.bakingLighting = renderer.backgroundEnvironmentBakes() > 0;
    frame.sceneChanges = renderer.drawnChanges();
    frame.drawingTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    return frame;
}

} // namespace

struct FrameWorker::Shared {
    std::function<void(Frame)> delivered;
    std::function<void(const std::string&)> failed;

    // Guarded by mutex.
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> pending;
    std::deque<std::pair<Request, std::function<void(Frame)>>> pictures;
    std::uint64_t pendingNumber = 0, requested = 0;
    // The request drawn last, drawn again when baked lighting comes in.
    std::optional<Request> last;
    std::uint64_t lastNumber = 0;
    bool stop = false;
    std::optional<RendererCapabilities> capabilities;
    std::optional<ImageResolver> resolver; // to be handed to the renderer

    // Main thread only: whether the FrameWorker still wants what the thread sends.
    bool owned = true;

    static void run(const std::shared_ptr<Shared>& self);
    // On the main queue, unless the owner has gone.
    void post(std::function<void(Shared&)> work, const std::shared_ptr<Shared>& self) {
        MainQueue::async([self, work = std::move(work)] {
            if (self->owned) work(*self);
        });
    }
};

void FrameWorker::Shared::run(const std::shared_ptr<Shared>& self) {
    std::string reason;
    std::unique_ptr<OffscreenContext> context = OffscreenContext::create(&reason);
    std::unique_ptr<Renderer> renderer = context ? Renderer::create(&reason) : nullptr;
    if (!renderer) {
        self->post([reason](Shared& s) { s.failed(reason); }, self);
    } else {
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->capabilities = renderer->capabilities();
        }
        // Runs on the main queue: the last frame is drawn again, with the lighting that came in.
        std::weak_ptr<Shared> weak = self;
        renderer->setEnvironmentBakedHandler([weak] {
            const auto s = weak.lock();
            if (!s) return;
            std::lock_guard<std::mutex> lock(s->mutex);
            if (!s->pending && s->last) {
                s->pending = s->last;
                s->pendingNumber = s->lastNumber;
            }
            if (s->pending) s->pending->force = true;
            s->wake.notify_one();
        });
        detail::ReadbackTarget target;
        for (;;) {
            Request request;
            std::uint64_t number = 0;
            std::optional<ImageResolver> resolver;
            std::optional<std::pair<Request, std::function<void(Frame)>>> picture;
            {
                std::unique_lock<std::mutex> lock(self->mutex);
                self->wake.wait(lock, [&] { return self->stop || self->pending || !self->pictures.empty(); });
                if (self->stop) break;
                resolver.swap(self->resolver);
                // The view's frame first: a picture waits while the view wants one.
                if (self->pending) {
                    request = std::move(*self->pending);
                    number = self->pendingNumber;
                    self->pending.reset();
                    self->last = request;
                    self->lastNumber = number;
                } else {
                    picture = std::move(self->pictures.front());
                    self->pictures.pop_front();
                }
            }
            if (picture) {
                if (resolver) renderer->setImageResolver(std::move(*resolver));
                Frame frame = draw(*renderer, target, picture->first, true);
                self->post([frame = std::move(frame), done = std::move(picture->second)](Shared&) { done(frame); },
                           self);
                picture.reset();
                continue;
            }
            if (resolver) renderer->setImageResolver(std::move(*resolver));
            if (request.width <= 0 || request.height <= 0) continue;
            Frame frame = draw(*renderer, target, request, request.force);
            frame.request = number;
            self->post([frame = std::move(frame)](Shared& s) { s.delivered(frame); }, self);
        }
    }
    {
        // Nothing of the scene is held past the end.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->pending.reset();
        self->last.reset();
    }
    renderer.reset();
    context.reset();
    Running& threads = running();
    std::lock_guard<std::mutex> lock(threads.mutex);
    --threads.count;
    threads.ended.notify_all();
}

FrameWorker::FrameWorker(std::function<void(Frame)> delivered, std::function<void(const std::string&)> failed)
    : shared_(std::make_shared<Shared>()) {
    shared_->delivered = std::move(delivered);
    shared_->failed = std::move(failed);
    {
        Running& threads = running();
        std::lock_guard<std::mutex> lock(threads.mutex);
        ++threads.count;
    }
    std::thread([shared = shared_] { Shared::run(shared); }).detach();
}

FrameWorker::~FrameWorker() {
    shared_->owned = false;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
    shared_->wake.notify_one();
}

std::uint64_t FrameWorker::request(Request request) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // A frame asked for while another waits keeps the force of the one it replaces.
    const bool force = request.force || (shared_->pending && shared_->pending->force);
    shared_->pending = std::move(request);
    shared_->pending->force = force;
    shared_->pendingNumber = ++shared_->requested;
    shared_->wake.notify_one();
    return shared_->pendingNumber;
}

void FrameWorker::setImageResolver(ImageResolver resolver) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->resolver = std::move(resolver);
}

void FrameWorker::picture(Request request, std::function<void(Frame)> done) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->pictures.emplace_back(std::move(request), std::move(done));
    shared_->wake.notify_one();
}

std::optional<RendererCapabilities> FrameWorker::capabilities() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->capabilities;
}

void FrameWorker::setFrameHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(frameHook().mutex);
    frameHook().hook = std::move(hook);
}

bool FrameWorker::finishAll(std::chrono::milliseconds timeout) {
    Running& threads = running();
    std::unique_lock<std::mutex> lock(threads.mutex);
    return threads.ended.wait_for(lock, timeout, [&] { return threads.count == 0; });
}

} // namespace platform::render
