#include "Platform/Foundation/FileWatcher.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"

namespace platform::foundation {

namespace {

constexpr const char* logCategory = "FileWatcher";

// One mask for every watch: inotify keeps one mask per watched inode, so a folder reached twice (as part of a tree
// and as the parent of a watched path) must always be added with the same one.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool isInside(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Whether path is a folder we may descend into: a real folder, not a link to one.
bool isRealFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint32_t kindFlags(const std::string& path, bool isDir) {
    if (isDir) return FileWatcher::ItemIsDir;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return FileWatcher::ItemIsSymlink;
    return FileWatcher::ItemIsFile;
}

} // namespace

struct FileWatcher::State {
    struct Watch {
        std::string path;
        // Part of a watched folder tree: every change inside is reported.
        bool tree = false;
        // Names inside this folder that are watched paths of their own: only their changes are reported.
        std::set<std::string> roots;
    };

    std::vector<std::string> roots;
    std::chrono::milliseconds latency{0};
    Handler handler;

    FileDescriptor inotify;
    FileDescriptor wake;
    std::thread reader;
    std::atomic<bool> stopped{false};

    // Touched by the creating thread until the reader starts, then by the reader only.
    std::unordered_map<int, Watch> watches;
    std::vector<FileEvent> pending;
    std::unordered_map<std::string, std::size_t> pendingIndex;
    std::chrono::steady_clock::time_point deadline;

    void add(const std::string& path, std::uint32_t flags) {
        if (pending.empty()) deadline = std::chrono::steady_clock::now() + latency;
        auto [it, inserted] = pendingIndex.try_emplace(path, pending.size());
        if (inserted)
            pending.push_back({path, flags});
        else
            pending[it->second].flags |= flags;
    }

    int addWatch(const std::string& path, bool followLink) {
        int wd = ::inotify_add_watch(inotify.get(), path.c_str(), watchMask | (followLink ? 0u : IN_DONT_FOLLOW));
        if (wd < 0 && errno != ENOENT && errno != ENOTDIR) {
            // Running out of watches must not go unnoticed: changes below this folder would never be seen.
            logWarning(logCategory, "cannot watch \"" + path + "\": " + std::strerror(errno));
        }
        return wd;
    }

    // Watches folder and everything below it. With reportContents, what is already inside is reported as created:
    // a folder that was just made may have been filled before its watch was in place.
    void addTree(const std::string& folder, bool isRoot, bool reportContents) {
        std::vector<std::string> stack{folder};
        while (!stack.empty()) {
            std::string current = std::move(stack.back());
            stack.pop_back();
            int wd = addWatch(current, isRoot && current == folder);
            if (wd < 0) continue;
            auto& watch = watches[wd];
            if (watch.tree && watch.path != current) {
                // The same folder reached under a second path (a bind mount looping back): do not descend again.
                continue;
            }
            watch.path = current;
            watch.tree = true;
            std::error_code error;
            for (std::filesystem::directory_iterator
                     it(current, std::filesystem::directory_options::skip_permission_denied, error),
                 end;
                 !error && it != end; it.increment(error)) {
                std::string child = it->path().string();
                bool folderChild = isRealFolder(child);
                if (reportContents) add(child, ItemCreated | kindFlags(child, folderChild));
                if (folderChild) stack.push_back(child);
            }
        }
    }

    void removeTree(const std::string& folder) {
        for (auto it = watches.begin(); it != watches.end();) {
            auto& watch = it->second;
            if (watch.tree && isInside(watch.path, folder)) {
                watch.tree = false;
                if (watch.roots.empty()) {
                    ::inotify_rm_watch(inotify.get(), it->first);
                    it = watches.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }

    void watchRoot(const std::string& root) {
        // The parent is watched for the root's own name, so the root is found again after it was removed or
        // replaced, and a file root is seen however it is rewritten.
        std::string parent = parentOf(root);
        if (!parent.empty() && parent != root) {
            int wd = addWatch(parent, true);
            if (wd >= 0) {
                auto& watch = watches[wd];
                if (watch.path.empty()) watch.path = parent;
                watch.roots.insert(nameOf(root));
            }
        }
        std::error_code error;
        if (std::filesystem::is_directory(root, error)) addTree(root, true, false);
    }

    bool isRootName(const Watch& watch, const std::string& name) const { return watch.roots.count(name) > 0; }

    void handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // The kernel dropped events: every watched path has to be looked at again.
            for (const auto& root : roots)
                add(root, MustScanSubDirs | KernelDropped);
            return;
        }
        auto found = watches.find(event.wd);
        if (found == watches.end()) return;
        if (event.mask & IN_IGNORED) {
            watches.erase(found);
            return;
        }
        const Watch& watch = found->second;
        std::string name = event.len > 0 ? std::string(event.name) : std::string();
        std::string path = name.empty() ? watch.path : joined(watch.path, name);
        bool isDir = (event.mask & IN_ISDIR) != 0 || (name.empty() && watch.tree);
        bool isRoot = !name.empty() && isRootName(watch, name);
        if (!watch.tree && !isRoot) return;

        std::uint32_t flags = 0;
        if (event.mask & IN_CREATE) flags |= ItemCreated;
        if (event.mask & (IN_DELETE | IN_DELETE_SELF)) flags |= ItemRemoved;
        if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) flags |= ItemRenamed;
        if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) flags |= ItemModified;
        if (event.mask & IN_ATTRIB) flags |= ItemInodeMetaMod;
        if (flags == 0) return;
        // A moved watch keeps its inode but not its path: its own "moved" event names a place it no longer is, and
        // the parent reports the move under the right names.
        if (name.empty() && (event.mask & IN_MOVE_SELF)) return;

        add(path, flags | kindFlags(path, isDir));

        if (isDir && !name.empty()) {
            bool watchedBelow = watch.tree || isRoot;
            if (watchedBelow && (event.mask & (IN_MOVED_FROM | IN_DELETE))) removeTree(path);
            if (watchedBelow && (event.mask & (IN_CREATE | IN_MOVED_TO)) && isRealFolder(path))
                addTree(path, isRoot, (event.mask & IN_CREATE) != 0);
        }
    }

    void flush() {
        if (pending.empty()) return;
        std::vector<FileEvent> batch;
        batch.swap(pending);
        pendingIndex.clear();
        MainQueue::async([self = selfReference.lock(), batch = std::move(batch)] {
            if (self && !self->stopped.load()) self->handler(batch);
        });
    }

    void run() {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!stopped.load()) {
            int timeout = -1;
            if (!pending.empty()) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                logError(logCategory, std::string("watching stopped: ") + std::strerror(errno));
                break;
            }
            if (stopped.load() || (ready > 0 && (fds[1].revents & POLLIN))) break;
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                for (;;) {
                    ssize_t length = ::read(inotify.get(), buffer, sizeof buffer);
                    if (length <= 0) break;
                    for (ssize_t offset = 0; offset < length;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                        handle(*event);
                        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    }
                }
            }
            if (!pending.empty() && std::chrono::steady_clock::now() >= deadline) flush();
        }
    }

    std::weak_ptr<State> selfReference;
};

std::unique_ptr<FileWatcher> FileWatcher::create(std::vector<std::string> paths, std::chrono::milliseconds latency,
                                                 Handler handler) {
    auto state = std::make_shared<State>();
    state->selfReference = state;
    state->latency = latency;
    state->handler = std::move(handler);
    state->inotify = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    state->wake = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state->inotify || !state->wake) {
        logError(logCategory, std::string("no file watching: ") + std::strerror(errno));
        return nullptr;
    }
    for (const auto& path : paths)
        state->roots.push_back(withoutTrailingSlashes(path));
    for (const auto& root : state->roots)
        state->watchRoot(root);
    state->reader = std::thread([raw = state.get()] { raw->run(); });
    return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(paths), std::move(state)));
}

FileWatcher::~FileWatcher() {
    stop();
}

void FileWatcher::stop() {
    if (!state_ || state_->stopped.exchange(true)) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(state_->wake.get(), &one, sizeof one);
    if (state_->reader.joinable()) state_->reader.join();
}

} // namespace platform::foundation
