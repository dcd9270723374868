// The core package's resource folder, looked up once per process. A missing folder means a broken installation:
// the process stops with a clear message instead of running without its resources.
#pragma once

#include <optional>

#include "Platform/Foundation/Bundle.h"

namespace surfkit {

class PackageResources {
public:
    static constexpr const char* packageName = "SurfkitCore";
    static constexpr const char* missingBundleMessage = "unable to find bundle named SurfkitCore_SurfkitCore";

    // The resource bundle in use; the first call looks it up and stops the process when there is none.
    static const platform::foundation::Bundle& bundle();

    // One lookup, without caching and without stopping.
    static std::optional<platform::foundation::Bundle> locate();
    // One lookup that stops the process (message on stderr, then abort) when nothing is found.
    static platform::foundation::Bundle require();
};

} // namespace surfkit
