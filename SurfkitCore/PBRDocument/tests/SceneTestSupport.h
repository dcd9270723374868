// Shared pieces of the preview-scene tests: a GPU probe answer for the length of a test, named nodes with geometry,
// and a document whose configuration the scenes consult.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRDocument/GPUProbe.h"

namespace surfkit::testing {

// The probe answers as given until the end of the scope, then no probe is installed.
class GPUAnswer {
public:
    explicit GPUAnswer(bool available) {
        GPUProbe::install([available] { return available; });
    }
    ~GPUAnswer() { GPUProbe::install(nullptr); }
    GPUAnswer(const GPUAnswer&) = delete;
    GPUAnswer& operator=(const GPUAnswer&) = delete;
};

// For the length of a test the main queue runs delayed work as soon as it is turned, so that the completions of
// animated transactions (a fade, a highlight) run at the next drain instead of after their real duration. The thread
// that makes it is the main thread.
class ImmediateMainQueue {
public:
    ImmediateMainQueue() : backend_(std::make_shared<Backend>()) {
        platform::foundation::MainQueue::installBackend(backend_);
    }
    ~ImmediateMainQueue() {
        platform::foundation::MainQueue::drain();
        platform::foundation::MainQueue::installBackend(nullptr);
    }
    ImmediateMainQueue(const ImmediateMainQueue&) = delete;
    ImmediateMainQueue& operator=(const ImmediateMainQueue&) = delete;

private:
    struct Backend : platform::foundation::MainQueueBackend {
        std::mutex mutex;
        std::condition_variable posted;
        std::deque<Task> tasks;
        std::thread::id main = std::this_thread::get_id();

        void post(Task task) override {
            {
                std::lock_guard lock(mutex);
                tasks.push_back(std::move(task));
            }
            posted.notify_all();
        }
        void postAfter(Clock::duration, Task task) override { post(std::move(task)); }
        bool isMainThread() const override { return std::this_thread::get_id() == main; }
        bool processEvents(Clock::time_point deadline) override {
            std::deque<Task> due;
            {
                std::unique_lock lock(mutex);
                posted.wait_until(lock, deadline, [&] { return !tasks.empty(); });
                due.swap(tasks);
            }
            for (auto& task : due)
                task();
            return !due.empty();
        }
    };
    std::shared_ptr<Backend> backend_;
};

// A triangle with one material (named as given, unnamed for none).
inline platform::scene::GeometryPtr triangle(std::optional<std::string> materialName = std::string("Material")) {
    using namespace platform::scene;
    auto geometry =
        Geometry::make({GeometrySource::fromFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, GeometrySourceSemantic::vertex)},
                       {GeometryElement::triangles({0, 1, 2})});
    auto material = Material::make();
    material->setName(std::move(materialName));
    geometry->setMaterials({material});
    return geometry;
}

inline platform::scene::NodePtr meshNode(std::optional<std::string> name, bool hidden = false) {
    auto node = platform::scene::Node::make(triangle(), std::move(name));
    node->setHidden(hidden);
    return node;
}

inline platform::scene::NodePtr namedNode(const std::string& name,
                                          const std::vector<platform::scene::NodePtr>& children = {}) {
    auto node = platform::scene::Node::make(name);
    for (const auto& child : children)
        node->addChildNode(child);
    return node;
}

// The names of a node's children, "-" for an unnamed one.
inline std::vector<std::string> childNames(const platform::scene::NodePtr& node) {
    std::vector<std::string> names;
    for (const auto& child : node->childNodes())
        names.push_back(child->name().value_or("-"));
    return names;
}

} // namespace surfkit::testing
