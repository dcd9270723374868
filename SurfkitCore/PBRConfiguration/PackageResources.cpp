#include "SurfkitCore/PBRConfiguration/PackageResources.h"

#include <cstdio>
#include <cstdlib>

namespace surfkit {

std::optional<platform::foundation::Bundle> PackageResources::locate() {
    return platform::foundation::Bundle::forPackage(packageName);
}

platform::foundation::Bundle PackageResources::require() {
    if (auto found = locate()) return *found;
    std::fprintf(stderr, "%s\n", missingBundleMessage);
    std::fflush(stderr);
    std::abort();
}

const platform::foundation::Bundle& PackageResources::bundle() {
    static const platform::foundation::Bundle found = require();
    return found;
}

} // namespace surfkit
