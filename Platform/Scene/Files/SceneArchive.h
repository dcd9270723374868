// Our own scene archive, the ".scn" file: one JSON text (format "Lumatex scene archive", version 1) holding a whole
// scene graph with its binary data embedded as base64. Everything the scene graph holds is kept and read back equal:
// the node tree (names, transforms, hidden flags, opacity, shadows, category masks), geometries (sources and elements
// with their exact layout, materials, tessellator, subdivision), materials (every slot with every field, every
// setting, custom values), cameras, lights, the background and the lighting environment. Shared objects stay
// shared: a geometry, material, camera, light, bitmap or data block used twice is stored once.
//
// The archive is this program's own: other programs do not open it. Reading refuses a version it does not know and
// data that does not back the counts given for it, with a SceneFileError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Platform/Scene/Scene.h"

namespace platform::scene {

class SceneArchive {
public:
    static constexpr int version = 1;

    // Reports progress from 0 to 1 (ending with 1) as the archive is made.
    using Progress = std::function<void(double)>;

    // Contents to store in place of what a property holds (a file reference for a bitmap written out), by property.
    using ContentsReplacements = std::map<const MaterialProperty*, Value>;

    static std::string encode(const Scene& scene, const Progress& progress = {},
                              const ContentsReplacements& replacements = {});
    // Writes the archive atomically; throws SceneFileError (unwritable).
    static void write(const Scene& scene, const std::filesystem::path& path, const Progress& progress = {},
                      const ContentsReplacements& replacements = {});

    // Throws SceneFileError; file names the data in the error (may be empty).
    static ScenePtr decode(std::span<const std::uint8_t> bytes, const std::filesystem::path& file = {});
    static ScenePtr read(const std::filesystem::path& path);
};

} // namespace platform::scene
