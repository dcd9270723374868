#include "Platform/Foundation/Bundle.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform::foundation {

namespace {

std::mutex mainMutex;
// Every main bundle ever made stays alive, so references handed out earlier remain valid.
std::vector<std::unique_ptr<Bundle>>& mainBundles() {
    static std::vector<std::unique_ptr<Bundle>> bundles;
    return bundles;
}

std::mutex shareMutex;
std::filesystem::path& shareOverride() {
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path executable() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

// The prefix a binary's folder lies in: bin/ and lib/ sit directly in it, helper programs in libexec/lumatex/.
std::filesystem::path installPrefix(const std::filesystem::path& binaryFolder) {
    const std::filesystem::path folder = binaryFolder.lexically_normal();
    if (folder.filename() == "lumatex" && folder.parent_path().filename() == "libexec")
        return folder.parent_path().parent_path();
    return folder.parent_path();
}

// share/lumatex beside the folder a binary lies in.
std::filesystem::path shareFolderBeside(const std::filesystem::path& binaryFolder) {
    return (installPrefix(binaryFolder) / "share" / "lumatex").lexically_normal();
}

constexpr const char* identifierPrefix = "org.lumatex.";

} // namespace

std::filesystem::path Bundle::programFolder() {
    std::filesystem::path exe = executable();
    if (exe.empty()) {
        std::error_code error;
        return std::filesystem::current_path(error);
    }
    return exe.parent_path();
}

std::optional<std::filesystem::path> Bundle::helperProgram(const std::string& name) {
    const auto path = (installPrefix(programFolder()) / "libexec" / "lumatex" / name).lexically_normal();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

std::filesystem::path Bundle::shareFolder() {
    {
        std::lock_guard lock(shareMutex);
        if (!shareOverride().empty()) return shareOverride();
    }
    return shareFolderBeside(programFolder());
}

std::filesystem::path Bundle::shareFolderOfBinary(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return shareFolder();
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::canonical(info.dli_fname, error);
    if (error) return shareFolder();
    const bool isProgram = std::filesystem::equivalent(binary, executable(), error);
    if (error || isProgram) return shareFolder();
    return shareFolderBeside(binary.parent_path());
}

void Bundle::setShareFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(shareMutex);
    shareOverride() = folder;
}

std::optional<Bundle> Bundle::atFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return std::nullopt;
    const std::string name = folder.filename().string();
    return Bundle(identifierPrefix + name, name, folder);
}

std::optional<Bundle> Bundle::forPackage(const std::string& package) {
    return atFolder(shareFolder() / package);
}

const Bundle& Bundle::main() {
    std::lock_guard lock(mainMutex);
    auto& bundles = mainBundles();
    if (bundles.empty())
        bundles.push_back(
            std::unique_ptr<Bundle>(new Bundle("org.lumatex.Lumatex", "Lumatex", shareFolder() / "Lumatex")));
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
