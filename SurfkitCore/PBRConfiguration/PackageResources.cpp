#include "SurfkitCore/PBRConfiguration/PackageResources.h"

#include <cstdio>
#include <cstdlib>

namespace surfkit {

namespace fnd = platform::foundation;

namespace {
// Lies in whichever binary holds the package's code; its address tells which one that is.
const char bundleFinder = 0;
} // namespace

std::vector<std::filesystem::path> PackageResources::candidateFolders(const void* codeAddress) {
    return {fnd::Bundle::shareFolder(), fnd::Bundle::shareFolderOfBinary(codeAddress), fnd::Bundle::programFolder()};
}

std::vector<std::filesystem::path> PackageResources::candidateFolders() {
    return candidateFolders(&bundleFinder);
}

std::optional<fnd::Bundle> PackageResources::locate(const std::string& package,
                                                    const std::vector<std::filesystem::path>& candidates) {
    for (const auto& folder : candidates) {
        if (folder.empty()) continue;
        if (auto found = fnd::Bundle::atFolder(folder / package)) return found;
    }
    return std::nullopt;
}

std::string PackageResources::missingBundleMessageFor(const std::string& package) {
    return "unable to find bundle named " + package + "_" + package;
}

fnd::Bundle PackageResources::require(const std::string& package,
                                      const std::vector<std::filesystem::path>& candidates) {
    if (auto found = locate(package, candidates)) return *found;
    std::fprintf(stderr, "%s\n", missingBundleMessageFor(package).c_str());
    std::fflush(stderr);
    std::abort();
}

const fnd::Bundle& PackageResources::bundle() {
    static const fnd::Bundle found = require();
    return found;
}

} // namespace surfkit
