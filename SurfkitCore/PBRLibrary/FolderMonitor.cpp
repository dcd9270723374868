#include "SurfkitCore/PBRLibrary/FolderMonitor.h"

#include <algorithm>
#include <system_error>

#include "Platform/Foundation/FileWatcher.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Text.h"

namespace surfkit {

namespace {

constexpr const char* logCategory = "FolderMonitor";
constexpr const char* finderFileName = ".DS_Store";

std::string pathText(const std::filesystem::path& url) {
    std::string text = url.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Whether path is folder or lies below it, comparing whole components: "/a/lib" does not hold "/a/library".
bool isInside(std::string_view path, std::string_view folder) {
    auto inner = components(path);
    auto outer = components(folder);
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool isChange(const MonitorEvent& event) {
    return (event.flags & (FolderMonitor::changeFlags | FolderMonitor::mustScanSubDirsFlag)) != 0;
}

class WatcherStream final : public FolderMonitor::EventStream {
public:
    explicit WatcherStream(std::unique_ptr<platform::foundation::FileWatcher> watcher) : watcher_(std::move(watcher)) {}
    const std::vector<std::string>& paths() const override { return watcher_->paths(); }

private:
    std::unique_ptr<platform::foundation::FileWatcher> watcher_;
};

} // namespace

FolderMonitor& FolderMonitor::shared() {
    static FolderMonitor* monitor = new FolderMonitor();
    return *monitor;
}

FolderMonitor::StreamFactory FolderMonitor::fileWatcherStreams() {
    return [](const std::vector<std::string>& paths, std::uint32_t, std::chrono::milliseconds latency,
              EventHandler handler) -> std::unique_ptr<EventStream> {
        auto watcher = platform::foundation::FileWatcher::create(
            paths, latency, [handler = std::move(handler)](const std::vector<platform::foundation::FileEvent>& batch) {
                std::vector<MonitorEvent> events;
                events.reserve(batch.size());
                for (const auto& event : batch)
                    events.push_back({event.path, event.flags});
                handler(events);
            });
        if (!watcher) return nullptr;
        return std::make_unique<WatcherStream>(std::move(watcher));
    };
}

FolderMonitor::FolderMonitor(StreamFactory factory, platform::foundation::NotificationCenter* center)
    : factory_(std::move(factory)),
      center_(center ? center : &platform::foundation::NotificationCenter::defaultCenter()) {}

FolderMonitor::~FolderMonitor() = default;

MonitorStore* FolderMonitor::findStore(const std::string& path) {
    auto it = std::find_if(stores_.begin(), stores_.end(), [&](const MonitorStore& s) { return s.path.path == path; });
    return it == stores_.end() ? nullptr : &*it;
}

void FolderMonitor::addMonitor(const std::filesystem::path& url) {
    std::string path = pathText(url);
    std::error_code error;
    auto status = std::filesystem::status(url, error);
    if (error || !std::filesystem::exists(status)) {
        platform::foundation::logInfo(logCategory, "not watched, nothing exists at \"" + path + "\"");
        return;
    }
    std::lock_guard lock(mutex_);
    if (std::filesystem::is_directory(status)) {
        if (auto* found = findStore(path)) {
            if (found->type == MonitorStore::StoreType::folderStore) {
                found->path += 1;
            } else {
                // The folder was watched only for files in it; from now on the folder itself is watched too.
                found->type = MonitorStore::StoreType::folderStore;
                found->path.counter = 1;
            }
        } else {
            stores_.emplace_back(path);
        }
    } else {
        std::string folder = platform::foundation::stringByDeletingLastPathComponent(path);
        if (auto* found = findStore(folder)) {
            auto file = std::find_if(found->files.begin(), found->files.end(),
                                     [&](const ReferencingString& f) { return f.path == path; });
            if (file != found->files.end())
                *file += 1;
            else
                found->files.emplace_back(path);
        } else {
            stores_.emplace_back(folder, path);
        }
    }
    rebuildStream();
}

void FolderMonitor::removeMonitor(const std::filesystem::path& url) {
    std::string path = pathText(url);
    std::lock_guard lock(mutex_);
    // Decided by what was asked for, not by what is on disk now: a folder or file that was removed meanwhile must
    // still be withdrawable.
    auto folderStore = std::find_if(stores_.begin(), stores_.end(), [&](const MonitorStore& s) {
        return s.path.path == path && s.type == MonitorStore::StoreType::folderStore;
    });
    if (folderStore != stores_.end()) {
        if (folderStore->path.counter >= 2) {
            folderStore->path -= 1;
        } else if (!folderStore->files.empty()) {
            // Files inside are still asked for: keep watching them.
            folderStore->type = MonitorStore::StoreType::fileStore;
            folderStore->path.counter = 1;
        } else {
            stores_.erase(folderStore);
        }
        rebuildStream();
        return;
    }
    std::string folder = platform::foundation::stringByDeletingLastPathComponent(path);
    auto* found = findStore(folder);
    if (!found) return;
    auto file = std::find_if(found->files.begin(), found->files.end(),
                             [&](const ReferencingString& f) { return f.path == path; });
    if (file == found->files.end()) return;
    if (file->counter < 2)
        found->files.erase(file);
    else
        *file -= 1;
    if (found->files.empty() && found->type == MonitorStore::StoreType::fileStore) {
        stores_.erase(stores_.begin() + (found - stores_.data()));
    }
    rebuildStream();
}

void FolderMonitor::rebuildStream() {
    std::vector<std::string> paths;
    paths.reserve(stores_.size());
    for (const auto& s : stores_)
        paths.push_back(s.path.path);
    if (stream_ && stream_->paths() == paths) return;
    stream_.reset();
    if (paths.empty()) return;
    stream_ = factory_(paths, streamCreateFlags, streamLatency,
                       [this](const std::vector<MonitorEvent>& events) { handleEvents(events); });
    if (!stream_) {
        // Tried again with the next request, so the folders do not stay unwatched for good.
        platform::foundation::logWarning(logCategory, "no event stream could be made; changes are not reported");
    }
}

std::vector<MonitorStore> FolderMonitor::store() const {
    std::lock_guard lock(mutex_);
    return stores_;
}

std::optional<std::vector<std::string>> FolderMonitor::streamPaths() const {
    std::lock_guard lock(mutex_);
    if (!stream_) return std::nullopt;
    return stream_->paths();
}

void FolderMonitor::handleEvents(const std::vector<MonitorEvent>& events) {
    // Observers may add or withdraw requests while they are told; they see the stores as the batch found them.
    std::vector<MonitorStore> stores = store();
    for (const auto& s : stores) {
        if (s.type == MonitorStore::StoreType::folderStore) {
            // The first real change decides; a metadata-only event before it does not hide it.
            auto trigger = std::find_if(events.begin(), events.end(), [&](const MonitorEvent& event) {
                bool about = isInside(event.path, s.path.path) ||
                             ((event.flags & mustScanSubDirsFlag) && isInside(s.path.path, event.path));
                return about && platform::foundation::lastPathComponent(event.path) != finderFileName &&
                       isChange(event);
            });
            if (trigger != events.end()) center_->post(FolderChangedNotification, &s, {{eventKey, *trigger}});
        }
        // A file asked for inside a watched folder is told of its own changes as well: whoever watches the file
        // does not listen for the folder's notification.
        for (const auto& file : s.files) {
            auto trigger = std::find_if(events.begin(), events.end(), [&](const MonitorEvent& event) {
                bool about =
                    event.path == file.path || ((event.flags & mustScanSubDirsFlag) && isInside(file.path, event.path));
                return about && isChange(event);
            });
            if (trigger != events.end()) center_->post(FileChangedNotification, &s, {{eventKey, *trigger}});
        }
    }
}

std::string FolderMonitor::description() const {
    std::lock_guard lock(mutex_);
    if (stores_.empty()) return "Folder monitor is empty";
    std::string text;
    for (const auto& s : stores_)
        text += s.description();
    return text;
}

} // namespace surfkit
