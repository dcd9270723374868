#include "Platform/Render/EnvironmentCache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Render/ShaderSources.h"

namespace platform::render::detail {

namespace {

namespace fs = std::filesystem;

// Raised by hand when the bake changes in a way its shader sources do not show (sizes, sampling, level layout).
constexpr std::uint64_t kBakeRevision = 1;
constexpr std::array<char, 8> kMagic = {'L', 'M', 'X', 'E', 'N', 'V', '1', '\n'};
constexpr const char* kExtension = ".envmaps";

// A 64-bit hash of bytes, word at a time: a cache key and a check against damaged files, not a defence against
// anyone who means harm (the files are the user's own).
class Hasher {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            mix(word);
        }
        if (i < size) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, size - i);
            mix(word ^ (std::uint64_t(size - i) << 59));
        }
        mix(size);
    }
    void add(std::uint64_t value) { mix(value); }
    void add(const std::string& text) { add(text.data(), text.size()); }

    std::uint64_t value() const {
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    void mix(std::uint64_t word) {
        state_ ^= word * 0x9E3779B97F4A7C15ull;
        state_ = std::rotl(state_, 27) * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
    }
    std::uint64_t state_ = 0x6A09E667F3BCC908ull;
};

// What a build's bake depends on besides the image.
std::uint64_t bakeIdentity() {
    static const std::uint64_t identity = [] {
        Hasher hasher;
        hasher.add(kBakeRevision);
        for (int size : {kMaxSkySize, kIrradianceSize, kPrefilterSize, kPrefilterLevels, kBRDFSize})
            hasher.add(static_cast<std::uint64_t>(size));
        const std::string version = "#version 330 core\n";
        for (const char* source : {shaders::fullscreenVertex, shaders::equirectToCubeFragment,
                                   shaders::irradianceFragment, shaders::prefilterFragment, shaders::brdfFragment})
            hasher.add(shaders::stage(version, source));
        return hasher.value();
    }();
    return identity;
}

struct Header {
    std::array<char, 8> magic;
    std::uint64_t key;
    std::uint32_t skySize, irradianceSize, prefilterSize, prefilterLevels, brdfSize, reserved;
    std::uint64_t payloadBytes;
    std::uint64_t payloadHash;
};
static_assert(sizeof(Header) == 56);

int levelCount(int size) {
    return std::bit_width(static_cast<unsigned>(size));
}

bool isSkySize(int size) {
    return size >= 16 && size <= kMaxSkySize && std::has_single_bit(static_cast<unsigned>(size));
}

// The parts of a bake in file order.
template <typename Baked, typename Visit> void forEachPart(Baked& baked, Visit visit) {
    for (auto& level : baked.sky)
        visit(level);
    visit(baked.irradiance);
    for (auto& level : baked.prefiltered)
        visit(level);
    visit(baked.brdf);
}

// An empty bake with every part at its size.
BakedEnvironment sizedBake(int skySize) {
    BakedEnvironment baked;
    baked.skySize = skySize;
    for (int level = 0; level < levelCount(skySize); ++level)
        baked.sky.emplace_back(cubeLevelValues(std::max(1, skySize >> level)));
    baked.irradiance.resize(cubeLevelValues(kIrradianceSize));
    for (int level = 0; level < kPrefilterLevels; ++level)
        baked.prefiltered.emplace_back(cubeLevelValues(kPrefilterSize >> level));
    baked.brdf.resize(std::size_t(kBRDFSize) * kBRDFSize * 2);
    return baked;
}

} // namespace

std::size_t cubeLevelValues(int size) {
    return std::size_t(6) * std::size_t(size) * std::size_t(size) * 4;
}

bool BakedEnvironment::isComplete() const {
    if (!isSkySize(skySize)) return false;
    const BakedEnvironment expected = sizedBake(skySize);
    bool complete = sky.size() == expected.sky.size() && prefiltered.size() == expected.prefiltered.size();
    for (std::size_t i = 0; complete && i < sky.size(); ++i)
        complete = sky[i].size() == expected.sky[i].size();
    for (std::size_t i = 0; complete && i < prefiltered.size(); ++i)
        complete = prefiltered[i].size() == expected.prefiltered[i].size();
    return complete && irradiance.size() == expected.irradiance.size() && brdf.size() == expected.brdf.size();
}

std::uint64_t environmentKey(const imaging::Bitmap& image) {
    Hasher hasher;
    hasher.add(bakeIdentity());
    hasher.add(static_cast<std::uint64_t>(image.width()));
    hasher.add(static_cast<std::uint64_t>(image.height()));
    hasher.add(static_cast<std::uint64_t>(image.channels()));
    hasher.add(static_cast<std::uint64_t>(image.componentType()));
    hasher.add(static_cast<std::uint64_t>(image.colorModel()));
    hasher.add(image.data(), image.bytesPerRow() * static_cast<std::size_t>(image.height()));
    return hasher.value();
}

std::vector<std::uint8_t> encodeBakedEnvironment(const BakedEnvironment& baked, std::uint64_t key) {
    if (!baked.isComplete()) return {};
    Header header{};
    header.magic = kMagic;
    header.key = key;
    header.skySize = static_cast<std::uint32_t>(baked.skySize);
    header.irradianceSize = kIrradianceSize;
    header.prefilterSize = kPrefilterSize;
    header.prefilterLevels = kPrefilterLevels;
    header.brdfSize = kBRDFSize;
    std::size_t payload = 0;
    forEachPart(baked, [&](const std::vector<std::uint16_t>& part) { payload += part.size() * 2; });
    std::vector<std::uint8_t> bytes(sizeof(Header) + payload);
    std::size_t at = sizeof(Header);
    Hasher hasher;
    forEachPart(baked, [&](const std::vector<std::uint16_t>& part) {
        std::memcpy(bytes.data() + at, part.data(), part.size() * 2);
        hasher.add(part.data(), part.size() * 2);
        at += part.size() * 2;
    });
    header.payloadBytes = payload;
    header.payloadHash = hasher.value();
    std::memcpy(bytes.data(), &header, sizeof(Header));
    return bytes;
}

std::optional<BakedEnvironment> decodeBakedEnvironment(std::span<const std::uint8_t> bytes, std::uint64_t key) {
    if (bytes.size() < sizeof(Header)) return std::nullopt;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof(Header));
    if (header.magic != kMagic || header.key != key) return std::nullopt;
    if (header.irradianceSize != kIrradianceSize || header.prefilterSize != kPrefilterSize ||
        header.prefilterLevels != kPrefilterLevels || header.brdfSize != kBRDFSize)
        return std::nullopt;
    if (header.skySize > kMaxSkySize || !isSkySize(static_cast<int>(header.skySize))) return std::nullopt;
    BakedEnvironment baked = sizedBake(static_cast<int>(header.skySize));
    std::size_t payload = 0;
    forEachPart(baked, [&](const std::vector<std::uint16_t>& part) { payload += part.size() * 2; });
    if (header.payloadBytes != payload || bytes.size() != sizeof(Header) + payload) return std::nullopt;
    std::size_t at = sizeof(Header);
    Hasher hasher;
    forEachPart(baked, [&](std::vector<std::uint16_t>& part) {
        std::memcpy(part.data(), bytes.data() + at, part.size() * 2);
        hasher.add(part.data(), part.size() * 2);
        at += part.size() * 2;
    });
    if (hasher.value() != header.payloadHash) return std::nullopt;
    return baked;
}

fs::path EnvironmentFileCache::pathFor(std::uint64_t key) const {
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(key));
    return folder_ / (std::string(name) + kExtension);
}

std::optional<BakedEnvironment> EnvironmentFileCache::read(std::uint64_t key) const {
    if (folder_.empty()) return std::nullopt;
    try {
        const fs::path path = pathFor(key);
        std::error_code error;
        if (!fs::is_regular_file(path, error)) return std::nullopt;
        // No file of ours is larger than the bake of the largest sky: a larger one is not read at all.
        static const std::size_t largest = encodeBakedEnvironment(sizedBake(kMaxSkySize), 0).size();
        const auto size = fs::file_size(path, error);
        if (error || size > largest) return std::nullopt;
        return decodeBakedEnvironment(foundation::readFileBytes(path), key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool EnvironmentFileCache::write(std::uint64_t key, const BakedEnvironment& baked) const {
    if (folder_.empty()) return false;
    const std::vector<std::uint8_t> bytes = encodeBakedEnvironment(baked, key);
    if (bytes.empty()) return false;
    try {
        fs::create_directories(folder_);
        foundation::writeFileAtomically(pathFor(key), bytes);
    } catch (const std::exception&) {
        return false;
    }
    removeOldFiles();
    return true;
}

void EnvironmentFileCache::removeOldFiles() const {
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != kExtension || !it->is_regular_file(error)) continue;
        const auto time = it->last_write_time(error);
        if (!error) files.emplace_back(time, it->path());
    }
    if (files.size() <= keptFiles) return;
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = keptFiles; i < files.size(); ++i)
        fs::remove(files[i].second, error);
}

} // namespace platform::render::detail
