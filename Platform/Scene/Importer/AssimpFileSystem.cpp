#include "Platform/Scene/Importer/AssimpFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <assimp/DefaultIOStream.h>

#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/Foundation/FileError.h"

namespace platform::scene::detail {

namespace {

// Assimp's own stream over a file we opened.
class RegularFileStream : public Assimp::DefaultIOStream {
public:
    RegularFileStream(FILE* file, const std::string& name) : DefaultIOStream(file, name) {}
};

} // namespace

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

// Only regular files exist here: Assimp's own look (opening the file) would wait on a FIFO named as a material
// library.
bool AssimpFileSystem::Exists(const char* file) const {
    const std::filesystem::path path = inside(file);
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

Assimp::IOStream* AssimpFileSystem::Open(const char* file, const char* mode) {
    if (!mode || std::strpbrk(mode, "wa+")) return nullptr;
    const std::filesystem::path path = inside(file);
    if (path.empty()) return nullptr;
    try {
        foundation::FileDescriptor opened = foundation::FileDescriptor::openRegularFile(path);
        FILE* stream = ::fdopen(opened.get(), "rb");
        if (!stream) return nullptr;
        opened.release(); // the stream closes it
        return new RegularFileStream(stream, path.string());
    } catch (const foundation::FileError&) {
        return nullptr;
    }
}

} // namespace platform::scene::detail
