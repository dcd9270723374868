#include "Platform/Foundation/Bundle.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>
#include <system_error>

namespace platform::foundation {

namespace {

std::mutex mainMutex;
// Every main bundle ever made stays alive, so references handed out earlier remain valid.
std::vector<std::unique_ptr<Bundle>>& mainBundles() {
    static std::vector<std::unique_ptr<Bundle>> bundles;
    return bundles;
}

std::filesystem::path executableFolder() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path(error);
    return exe.parent_path();
}

} // namespace

std::filesystem::path Bundle::shareFolder() {
    if (const char* overridden = std::getenv("LUMATEX_SHARE_DIR"); overridden && *overridden) return overridden;
    return (executableFolder().parent_path() / "share" / "lumatex").lexically_normal();
}

std::optional<Bundle> Bundle::forPackage(const std::string& package) {
    std::error_code error;
    auto folder = shareFolder() / package;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return Bundle("org.lumatex." + package, package, folder);
}

const Bundle& Bundle::main() {
    std::lock_guard lock(mainMutex);
    auto& bundles = mainBundles();
    if (bundles.empty())
        bundles.push_back(std::unique_ptr<Bundle>(new Bundle("org.lumatex.Lumatex", "Lumatex", shareFolder() / "Lumatex")));
    return *bundles.back();
}

void Bundle::setMainProgram(const std::string& identifier, const std::string& name) {
    std::lock_guard lock(mainMutex);
    mainBundles().push_back(std::unique_ptr<Bundle>(new Bundle(identifier, name, shareFolder() / name)));
}

std::optional<std::filesystem::path> Bundle::urlForResource(const std::string& name,
                                                            const std::string& extension) const {
    std::filesystem::path file = resourcePath_ / (extension.empty() ? name : name + "." + extension);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

} // namespace platform::foundation
