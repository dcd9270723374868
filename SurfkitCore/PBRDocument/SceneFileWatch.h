// One watch of a scene file at the process's folder monitor: requested when made (for a file that exists), and
// withdrawn exactly once, when released or destroyed, whichever comes first. A project scene holds its watch and the
// document it belongs to can release it, so no watch outlives either.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace surfkit {

class SceneFileWatch {
public:
    explicit SceneFileWatch(std::filesystem::path url);
    ~SceneFileWatch() { release(); }
    SceneFileWatch(const SceneFileWatch&) = delete;
    SceneFileWatch& operator=(const SceneFileWatch&) = delete;

    const std::filesystem::path& url() const { return url_; }
    // Whether the request is still outstanding.
    bool isWatching() const { return watching_.load(); }
    // Withdraws the request; later calls do nothing. Safe from any thread.
    void release();

private:
    std::filesystem::path url_;
    std::atomic<bool> watching_{false};
};

// The watches of one document's scenes, released together when the document goes.
class SceneFileWatches {
public:
    SceneFileWatches() = default;
    ~SceneFileWatches() { releaseAll(); }
    SceneFileWatches(const SceneFileWatches&) = delete;
    SceneFileWatches& operator=(const SceneFileWatches&) = delete;

    // Keeps the watch weakly: the project scene owns it.
    void adopt(const std::shared_ptr<SceneFileWatch>& watch);
    void releaseAll();

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<SceneFileWatch>> watches_;
};

} // namespace surfkit
