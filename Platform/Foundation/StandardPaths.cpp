/*
 * Finds the user's base folders and manages one temporary folder per process. The data and
 * configuration lookups prefer their own variable and otherwise build on homeFolder(), so an empty
 * result there travels up to the caller. The temporary folder is made on first use under a mutex,
 * remembered with the pid that made it, and removed by an explicit call or by an exit handler
 * registered once. isInsideTemporaryFolders() goes by path text and prefix, which lets it
 * recognise folders made by other runs too.
 */
#include "Platform/Foundation/StandardPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Bundle.h"

namespace platform::foundation {

namespace {

// An unset, empty or relative value counts as absent; an empty string fails the test because its
// first character is the terminator.
std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absoluteFromEnvironment("HOME")) return home;
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r stores the entry's strings in this buffer, and pw_dir points into it, so the path
    // has to be built before the buffer goes away.
    std::vector<char> buffer(16384);
    // A user without an entry is reported as success with found left null, which is why the return
    // code alone is not enough.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> dataHome() {
    if (auto data = absoluteFromEnvironment("XDG_DATA_HOME")) return data;
    if (auto home = homeFolder()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> configHome() {
    if (auto config = absoluteFromEnvironment("XDG_CONFIG_HOME")) return config;
    if (auto home = homeFolder()) return *home / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> applicationSupportFolder() {
    auto data = dataHome();
    if (!data) return std::nullopt;
    const std::string& name = Bundle::main().name();
    return *data / (name.empty() ? std::string("Lumatex") : name);
}

namespace {

constexpr const char* kProgramPrefix = "lumatex-";

// The folder temporary items go in: $XDG_RUNTIME_DIR when it is an absolute folder, else the system's.
std::filesystem::path temporaryParent() {
    std::error_code ec;
    if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
        runtime && std::filesystem::is_directory(*runtime, ec))
        return *runtime;
    // This call sets ec afresh, so a failed check of the runtime folder above does not count as an
    // error here.
    std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
    if (ec) throw FileError(parent, ec);
    return parent;
}

std::filesystem::path makeUniqueFolder(const std::filesystem::path& parent, const std::string& prefix) {
    // mkdtemp overwrites the six X in place, so it needs a writable string, and it creates the
    // folder with mode 0700.
    std::string name = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw FileError::fromErrno(name, errno);
    return name;
}

struct ProcessFolder {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
    // The pid that made the folder. After a fork the child holds a copy of path but has another
    // pid, which is how it knows the folder is not its own.
    pid_t owner = 0;
};

ProcessFolder& processFolder() {
    // Never destroyed: the exit handler below runs after static destructors may have run.
    static ProcessFolder* folder = new ProcessFolder;
    return *folder;
}

void removeAtExit() {
    removeProcessTemporaryFolder();
}

} // namespace

std::filesystem::path processTemporaryFolder() {
    ProcessFolder& folder = processFolder();
    std::lock_guard lock(folder.mutex);
    std::error_code ec;
    // Reuse needs a folder that this process made and that still exists. A child with pid 200 that
    // inherited the folder of pid 100 gets a new "lumatex-200-" one, and so does a process whose
    // folder was deleted while it ran.
    if (folder.path && folder.owner == ::getpid() && std::filesystem::is_directory(*folder.path, ec))
        return *folder.path;
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(removeAtExit); });
    // If this throws, path and owner keep their former values and the next call tries again.
    folder.path = makeUniqueFolder(temporaryParent(), kProgramPrefix + std::to_string(::getpid()) + "-");
    folder.owner = ::getpid();
    return *folder.path;
}

void removeProcessTemporaryFolder() noexcept {
    ProcessFolder& folder = processFolder();
    std::lock_guard lock(folder.mutex);
    // A forked child shares the parent's memory, not its folder.
    if (!folder.path || folder.owner != ::getpid()) return;
    // Errors are dropped because this is noexcept and also runs at exit. The path is forgotten
    // either way, so a later request makes a new folder.
    std::error_code ec;
    std::filesystem::remove_all(*folder.path, ec);
    folder.path.reset();
}

std::filesystem::path createTemporaryFolder(const std::string& prefix) {
    return makeUniqueFolder(processTemporaryFolder(), prefix);
}

bool isInsideTemporaryFolders(const std::filesystem::path& path) {
    if (!path.is_absolute()) return false;
    // Folding ".." first keeps "/tmp/lumatex-1/../x" from counting as inside: it becomes "/tmp/x".
    const std::filesystem::path normal = path.lexically_normal();
    std::vector<std::filesystem::path> parents;
    if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR")) parents.push_back(*runtime);
    std::error_code ec;
    if (std::filesystem::path system = std::filesystem::temp_directory_path(ec); !ec) parents.push_back(system);
    for (const std::filesystem::path& parent : parents) {
        // With parent "/tmp", "/tmp/lumatex-42-abc/a.png" gives "lumatex-42-abc/a.png", whose
        // first component has the prefix and is followed by another, so it matches. "/var/x" gives
        // "../var/x" and is skipped.
        const std::filesystem::path inside = normal.lexically_relative(parent.lexically_normal());
        if (inside.empty() || *inside.begin() == "..") continue;
        auto first = inside.begin();
        // The folder itself is no item inside it.
        if (first->string().starts_with(kProgramPrefix) && std::next(first) != inside.end()) return true;
    }
    return false;
}

} // namespace platform::foundation
