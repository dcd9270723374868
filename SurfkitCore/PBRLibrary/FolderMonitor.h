// The process-wide watcher of folders and single files. Requests are counted, so several clients can watch the same
// path and each withdraws its own. One event stream covers the folders of all requests; each batch of changes
// becomes at most one "FolderChangedNotification" per watched folder and one "FileChangedNotification" per watched
// file (a file watched inside a watched folder gets both), posted on the main thread with a copy of the store as
// object (a const MonitorStore*) and the triggering MonitorEvent under "Event".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRLibrary/MonitorEvent.h"
#include "SurfkitCore/PBRLibrary/MonitorStore.h"

namespace surfkit {

class FolderMonitor {
public:
    static constexpr const char* FolderChangedNotification = "FolderChangedNotification";
    static constexpr const char* FileChangedNotification = "FileChangedNotification";
    static constexpr const char* eventKey = "Event";

    // Item flags that make a change worth reporting: created, removed, renamed, modified.
    static constexpr std::uint32_t changeFlags = 0x1B00;
    // The watcher lost events below a path: whatever is watched there may have changed.
    static constexpr std::uint32_t mustScanSubDirsFlag = 0x1;
    // File-level events, and the latency a batch is collected over.
    static constexpr std::uint32_t streamCreateFlags = 0x10;
    static constexpr std::chrono::milliseconds streamLatency{1000};

    // The event stream the monitor runs on; it delivers batches on the main thread until it is destroyed.
    class EventStream {
    public:
        virtual ~EventStream() = default;
        // The paths it was made with, in order.
        virtual const std::vector<std::string>& paths() const = 0;
    };
    using EventHandler = std::function<void(const std::vector<MonitorEvent>& events)>;
    // Makes a stream over paths; null when the system refuses one.
    using StreamFactory =
        std::function<std::unique_ptr<EventStream>(const std::vector<std::string>& paths, std::uint32_t createFlags,
                                                   std::chrono::milliseconds latency, EventHandler handler)>;

    // The monitor of the process, on the file watcher and the default notification center; never destroyed.
    static FolderMonitor& shared();
    // Streams from the platform's file watcher.
    static StreamFactory fileWatcherStreams();

    // center must outlive the monitor.
    explicit FolderMonitor(StreamFactory factory = fileWatcherStreams(),
                           platform::foundation::NotificationCenter* center = nullptr);
    ~FolderMonitor();
    FolderMonitor(const FolderMonitor&) = delete;
    FolderMonitor& operator=(const FolderMonitor&) = delete;

    // Adds one request for a folder or a file. Nothing happens for a path where nothing exists.
    void addMonitor(const std::filesystem::path& url);
    // Withdraws one request, also for a folder or file that has been removed since it was asked for.
    void removeMonitor(const std::filesystem::path& url);

    // The stores in the order they were made (a copy).
    std::vector<MonitorStore> store() const;
    // The paths of the current stream, none when there is no stream.
    std::optional<std::vector<std::string>> streamPaths() const;

    // Turns one batch into notifications; the stream calls it on the main thread.
    void handleEvents(const std::vector<MonitorEvent>& events);

    // The stores' descriptions one after the other, or "Folder monitor is empty".
    std::string description() const;

private:
    void rebuildStream();
    MonitorStore* findStore(const std::string& path);

    StreamFactory factory_;
    platform::foundation::NotificationCenter* center_;
    // Guards stores_ and stream_: requests may come from any thread while batches are handled on the main thread.
    mutable std::mutex mutex_;
    std::vector<MonitorStore> stores_;
    std::unique_ptr<EventStream> stream_;
};

} // namespace surfkit
