#include "Platform/Scene/Importer/AssimpFileSystem.h"

#include <algorithm>
#include <cstring>

namespace platform::scene::detail {

std::filesystem::path AssimpFileSystem::inside(const char* file) const {
    if (folder_.empty() || !file || !*file) return {};
    std::filesystem::path path(file);
    if (path.is_relative()) path = folder_ / path;
    path = path.lexically_normal();
    const std::filesystem::path base = folder_.lexically_normal();
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue; // the trailing separator of a folder path
        if (p == path.end() || *p != *b) return {};
    }
    if (p == path.end()) return {}; // the folder itself
    return path;
}

bool AssimpFileSystem::Exists(const char* file) const {
    const std::filesystem::path path = inside(file);
    return !path.empty() && DefaultIOSystem::Exists(path.c_str());
}

Assimp::IOStream* AssimpFileSystem::Open(const char* file, const char* mode) {
    if (!mode || std::strpbrk(mode, "wa+")) return nullptr;
    const std::filesystem::path path = inside(file);
    if (path.empty()) return nullptr;
    return DefaultIOSystem::Open(path.c_str(), "rb");
}

} // namespace platform::scene::detail
