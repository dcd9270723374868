// Reads USD scene files into our scene graph: ".usda" text, ".usdc" crates and ".usdz" packages (an uncompressed
// zip whose first member is the root layer). A loose layer may reference layers and textures inside its own
// folder, a package only its own members. The scene is in metres and Y up. What a file holds beyond a material
// preview's needs (animation, skinning, instancers) is read past and logged; everything that cannot be read is a
// SceneFileError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "Platform/Scene/Scene.h"

namespace platform::scene {

class USDReader {
public:
    // Whether files of the extension ("usda", "USDZ" ..., without the dot, in any case) are USD files.
    static bool reads(const std::string& extension);

    static ScenePtr read(const std::filesystem::path& path);

    // The same from bytes: a package when they are a zip, else a crate or text layer by their first bytes. file is
    // the path the bytes stand for: its folder bounds what a loose layer may reference, and a package's textures
    // are addressed inside it (an empty path: nothing outside the bytes is read, and package textures are dropped).
    static ScenePtr readData(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);
};

} // namespace platform::scene
