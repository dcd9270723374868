// A package's resource bundle, looked up over three folders in turn: the program's resources (share/lumatex beside
// the program), the share folder beside the binary that holds the package's code (a shared library has its own),
// and the program's own folder. A missing bundle means a broken installation: the process stops with a clear
// message instead of running without its resources. The core package's own bundle is looked up once per process
// (bundle()); another package (the interface package) looks up its own folder by name through the same rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Bundle.h"

namespace surfkit {

class PackageResources {
public:
    // The core package's folder name inside each candidate folder.
    static constexpr const char* packageName = "SurfkitCore";
    static constexpr const char* missingBundleMessage = "unable to find bundle named SurfkitCore_SurfkitCore";

    // The core package's resource bundle; the first call looks it up and stops the process when there is none.
    static const platform::foundation::Bundle& bundle();

    // The folders searched, in order, for the package whose code holds codeAddress (any function or object of
    // it). Tests point the first two at other resources with platform::foundation::Bundle::setShareFolder() while
    // the package is linked into the test program.
    static std::vector<std::filesystem::path> candidateFolders(const void* codeAddress);
    // The same for the core package.
    static std::vector<std::filesystem::path> candidateFolders();

    // One lookup, without caching and without stopping: the package's folder in the first candidate folder that
    // holds one.
    static std::optional<platform::foundation::Bundle> locate(const std::string& package,
                                                              const std::vector<std::filesystem::path>& candidates);
    static std::optional<platform::foundation::Bundle>
    locate(const std::vector<std::filesystem::path>& candidates = candidateFolders()) {
        return locate(packageName, candidates);
    }

    // "unable to find bundle named <package>_<package>".
    static std::string missingBundleMessageFor(const std::string& package);
    // One lookup that stops the process (missingBundleMessageFor(package) on stderr, then abort) when nothing is
    // found.
    static platform::foundation::Bundle require(const std::string& package,
                                                const std::vector<std::filesystem::path>& candidates);
    static platform::foundation::Bundle
    require(const std::vector<std::filesystem::path>& candidates = candidateFolders()) {
        return require(packageName, candidates);
    }
};

} // namespace surfkit
