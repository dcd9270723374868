#include "SurfkitCore/PBRDocument/SceneFileWatch.h"

#include <system_error>

#include "SurfkitCore/PBRLibrary/FolderMonitor.h"

namespace surfkit {

SceneFileWatch::SceneFileWatch(std::filesystem::path url) : url_(std::move(url)) {
    // The monitor ignores a request for a path where nothing is; withdrawing one later would take away another
    // client's request for a file made there meanwhile.
    std::error_code error;
    if (!std::filesystem::exists(url_, error)) return;
    FolderMonitor::shared().addMonitor(url_);
    watching_ = true;
}

void SceneFileWatch::release() {
    if (watching_.exchange(false)) FolderMonitor::shared().removeMonitor(url_);
}

void SceneFileWatches::adopt(const std::shared_ptr<SceneFileWatch>& watch) {
    if (!watch) return;
    std::lock_guard lock(mutex_);
    std::erase_if(watches_, [](const std::weak_ptr<SceneFileWatch>& held) { return held.expired(); });
    watches_.push_back(watch);
}

void SceneFileWatches::releaseAll() {
    std::vector<std::weak_ptr<SceneFileWatch>> watches;
    {
        std::lock_guard lock(mutex_);
        watches.swap(watches_);
    }
    for (const auto& held : watches)
        if (const auto watch = held.lock()) watch->release();
}

} // namespace surfkit
