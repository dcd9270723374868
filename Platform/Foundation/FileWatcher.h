// Watches folders (recursively) and single files for changes through inotify, and hands the changes to the main
// queue in batches: every change that arrives within the latency after the first one of a batch goes into the same
// batch, one event per changed path with the flags of everything that happened to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {

struct FileEvent {
    // The absolute path of the item that changed, under the watched path it was found through.
    std::string path;
    // FileWatcher's flags, OR-ed over the batch.
    std::uint32_t flags = 0;

    bool operator==(const FileEvent&) const = default;
};

class FileWatcher {
public:
    // Event flags. The item flags keep the values the stored monitors test; the others say how far to trust a
    // batch: after MustScanSubDirs the client has to look at the path itself, changes below it may have been lost.
    static constexpr std::uint32_t MustScanSubDirs = 0x1;
    static constexpr std::uint32_t KernelDropped = 0x4;
    static constexpr std::uint32_t ItemCreated = 0x100;
    static constexpr std::uint32_t ItemRemoved = 0x200;
    static constexpr std::uint32_t ItemInodeMetaMod = 0x400;
    static constexpr std::uint32_t ItemRenamed = 0x800;
    static constexpr std::uint32_t ItemModified = 0x1000;
    static constexpr std::uint32_t ItemIsFile = 0x10000;
    static constexpr std::uint32_t ItemIsDir = 0x20000;
    static constexpr std::uint32_t ItemIsSymlink = 0x40000;

    using Handler = std::function<void(const std::vector<FileEvent>& events)>;

    // Starts watching at once: changes from the moment this returns are reported. A folder is watched with all its
    // subfolders, also those made later; symbolic links inside are reported but never followed. A path that
    // disappears is watched again when it reappears. Answers null when the system refuses an inotify instance.
    static std::unique_ptr<FileWatcher> create(std::vector<std::string> paths, std::chrono::milliseconds latency,
                                               Handler handler);

    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // The paths the watcher was made with, in their order, as given.
    const std::vector<std::string>& paths() const { return paths_; }

    // Ends watching; no batch is handed over after this returns when it is called on the main thread (from another
    // thread, a batch already being handled may still finish). May be called from inside the handler.
    void stop();

    struct State;

private:
    FileWatcher(std::vector<std::string> paths, std::shared_ptr<State> state)
        : paths_(std::move(paths)), state_(std::move(state)) {}

    std::vector<std::string> paths_;
    std::shared_ptr<State> state_;
};

} // namespace platform::foundation
