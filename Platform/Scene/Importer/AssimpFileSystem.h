// Internal to the Assimp reader (namespace detail): the file access Assimp gets while it reads a scene. It opens
// files for reading only, and only inside the scene's folder (a material library beside an OBJ file, say); a path
// that leads elsewhere, anything but a regular file (a FIFO or a device would block or never end), or any attempt
// to write, is refused as if the file did not exist.
#pragma once

#include <filesystem>
#include <string>

#include <assimp/DefaultIOSystem.h>

namespace platform::scene::detail {

class AssimpFileSystem : public Assimp::DefaultIOSystem {
public:
    // folder is absolute; an empty folder refuses every file.
    explicit AssimpFileSystem(std::filesystem::path folder) : folder_(std::move(folder)) {}

    bool Exists(const char* file) const override;
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

    // The path inside the folder that a name Assimp asks for stands for; empty when it lies outside.
    std::filesystem::path inside(const char* file) const;

private:
    std::filesystem::path folder_;
};

} // namespace platform::scene::detail
