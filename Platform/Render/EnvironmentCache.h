// Engine internals of the renderer (namespace detail): baked environment maps as texels in memory, and the files
// that keep them between runs. A bake is the sky cube (every mip level), the irradiance cube, the prefiltered cube's
// levels and the BRDF table, all as half floats read back from the GPU; uploading them again gives the same
// textures bit for bit. Files are named by a key made from the image's pixels and this build's bake, so an image
// that changes, or a bake that changes, never finds a stale file; a file that does not read back whole and
// unchanged is no file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Imaging/Bitmap.h"

namespace platform::render::detail {

// The sizes of what a bake makes (texels on a side).
inline constexpr int kMaxSkySize = 256;
inline constexpr int kIrradianceSize = 32;
inline constexpr int kPrefilterSize = 128;
inline constexpr int kPrefilterLevels = 6; // 128 down to 4 texels
inline constexpr int kBRDFSize = 128;

struct BakedEnvironment {
    // Half floats, face after face (+x, -x, +y, -y, +z, -z), rows from the first GL row; RGBA except the BRDF
    // table (RG).
    int skySize = 0;
    std::vector<std::vector<std::uint16_t>> sky;         // level 0 (skySize) down to 1 texel
    std::vector<std::uint16_t> irradiance;               // one level of kIrradianceSize
    std::vector<std::vector<std::uint16_t>> prefiltered; // kPrefilterLevels levels from kPrefilterSize
    std::vector<std::uint16_t> brdf;                     // kBRDFSize x kBRDFSize

    bool operator==(const BakedEnvironment&) const = default;
    // Whether every part has the size the bake makes for a sky of skySize.
    bool isComplete() const;
};

// The half floats a cube level of that size holds (six RGBA faces).
std::size_t cubeLevelValues(int size);

// The key of an image's bake: its size, layout and every byte of its pixels, and the bake this build makes.
std::uint64_t environmentKey(const imaging::Bitmap& image);

// The bytes of a cache file, and back; none when the bytes are not a whole, unchanged file of that key.
std::vector<std::uint8_t> encodeBakedEnvironment(const BakedEnvironment& baked, std::uint64_t key);
std::optional<BakedEnvironment> decodeBakedEnvironment(std::span<const std::uint8_t> bytes, std::uint64_t key);

// The cache files in one folder (made when first written). Reading never throws: a missing, unreadable or damaged
// file is none. Writing is atomic and best effort: a folder that cannot be written only means no file. Only the
// newest few files are kept.
class EnvironmentFileCache {
public:
    static constexpr std::size_t keptFiles = 16;

    explicit EnvironmentFileCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path pathFor(std::uint64_t key) const;
    std::optional<BakedEnvironment> read(std::uint64_t key) const;
    bool write(std::uint64_t key, const BakedEnvironment& baked) const;

private:
    void removeOldFiles() const;
    std::filesystem::path folder_;
};

} // namespace platform::render::detail
