// The core package's resource bundle, looked up once per process over three folders in turn: the program's
// resources (share/lumatex beside the program), the share folder beside the binary that holds this package's code
// (a shared library has its own), and the program's own folder. A missing bundle means a broken installation: the
// process stops with a clear message instead of running without its resources.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "Platform/Foundation/Bundle.h"

namespace surfkit {

class PackageResources {
public:
    // The bundle's folder name inside each candidate folder.
    static constexpr const char* packageName = "SurfkitCore";
    static constexpr const char* missingBundleMessage = "unable to find bundle named SurfkitCore_SurfkitCore";

    // The resource bundle in use; the first call looks it up and stops the process when there is none.
    static const platform::foundation::Bundle& bundle();

    // The folders searched, in order. Tests point the first two at other resources with
    // platform::foundation::Bundle::setShareFolder() while the package is linked into the test program.
    static std::vector<std::filesystem::path> candidateFolders();
    // One lookup, without caching and without stopping: the bundle in the first candidate folder that holds one.
    static std::optional<platform::foundation::Bundle>
    locate(const std::vector<std::filesystem::path>& candidates = candidateFolders());
    // One lookup that stops the process (message on stderr, then abort) when nothing is found.
    static platform::foundation::Bundle
    require(const std::vector<std::filesystem::path>& candidates = candidateFolders());
};

} // namespace surfkit
