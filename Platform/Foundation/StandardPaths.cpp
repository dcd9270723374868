#include "Platform/Foundation/StandardPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Bundle.h"

namespace platform::foundation {

namespace {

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
    std::vector<char> buffer(16384);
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

std::filesystem::path createTemporaryFolder(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path parent;
    if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
        runtime && std::filesystem::is_directory(*runtime, ec))
        parent = *runtime;
    else
        parent = std::filesystem::temp_directory_path(ec);
    if (ec) throw FileError(parent, ec.message());
    std::string name = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw FileError(name, std::strerror(errno));
    return name;
}

} // namespace platform::foundation
