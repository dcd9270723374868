// Scene files made by the tests: a temporary folder, a small glTF asset builder (JSON, buffer views, accessors;
// written as ".gltf" with a ".bin" or as a ".glb"), a tiny PNG, and a way to measure how much memory a read takes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageCodec.h"

namespace fixtures {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char pattern[] = "/tmp/lumatex-scenes-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    platform::foundation::writeFileAtomically(path, bytes);
}
inline void writeText(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    platform::foundation::writeFileAtomically(path, text);
}
// What a shell command writes to its standard output.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A 2 x 2 PNG of the given grey.
inline Bytes tinyPNG(std::uint8_t grey = 128) {
    auto bitmap = platform::imaging::Bitmap::allocate(2, 2, 3, platform::imaging::ComponentType::UInt8,
                                                      platform::imaging::ColorModel::sRGB);
    std::memset(bitmap->mutableData(), grey, bitmap->byteCount());
    return platform::imaging::encodePNG(*bitmap);
}

template <typename T> Bytes packed(const std::vector<T>& values) {
    Bytes bytes(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Builds a glTF asset: everything but the buffers is plain JSON that tests edit freely.
struct GLTFAsset {
    Json json = {{"asset", {{"version", "2.0"}}}};
    Bytes bin;

    int addView(const Bytes& bytes, std::size_t stride = 0) {
        while (bin.size() % 4)
            bin.push_back(0);
        Json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        if (stride) view["byteStride"] = stride;
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        return append("bufferViews", view);
    }
    int addAccessor(int view, int componentType, std::size_t count, const char* type, bool normalized = false) {
        Json accessor = {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
        if (normalized) accessor["normalized"] = true;
        return append("accessors", accessor);
    }
    int addFloats(const std::vector<float>& values, const char* type, int components) {
        return addAccessor(addView(packed(values)), 5126, values.size() / static_cast<std::size_t>(components), type);
    }
    int append(const char* list, Json item) {
        json[list].push_back(std::move(item));
        return static_cast<int>(json[list].size()) - 1;
    }

    // The JSON with the buffer named as given (a file name, a data URI, or nothing for a GLB's BIN chunk) as the
    // first buffer, before any that the test added to the JSON itself.
    std::string text(const std::optional<std::string>& bufferURI) const {
        Json out = json;
        if (!bin.empty()) {
            Json buffer = {{"byteLength", bin.size()}};
            if (bufferURI) buffer["uri"] = *bufferURI;
            Json buffers = Json::array({buffer});
            if (json.contains("buffers"))
                for (const Json& extra : json["buffers"])
                    buffers.push_back(extra);
            out["buffers"] = buffers;
        }
        return out.dump();
    }
    void writeGLTF(const std::filesystem::path& path, const std::string& binName = "scene.bin") const {
        writeText(path, text(binName));
        writeFile(path.parent_path() / binName, bin);
    }
    Bytes glb() const {
        std::string text = this->text(std::nullopt);
        while (text.size() % 4)
            text += ' ';
        Bytes body = bin;
        while (body.size() % 4)
            body.push_back(0);
        Bytes out;
        auto word = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        const std::uint32_t length =
            12 + 8 + std::uint32_t(text.size()) + (body.empty() ? 0 : 8 + std::uint32_t(body.size()));
        word(0x46546C67), word(2), word(length);
        word(std::uint32_t(text.size())), word(0x4E4F534A);
        out.insert(out.end(), text.begin(), text.end());
        if (!body.empty()) {
            word(std::uint32_t(body.size())), word(0x004E4942);
            out.insert(out.end(), body.begin(), body.end());
        }
        return out;
    }
};

// How much the peak resident memory grows while work runs, in megabytes: measured in a child process, so that
// neither the test program's own history nor a refused allocation that the child might survive confuses it. The
// peak of any helper process the work waits for (the scene importer) counts too. A negative result means the child
// died.
inline double peakMemoryGrowthMB(const std::function<void()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        try {
            work();
        } catch (...) {
        }
        ::getrusage(RUSAGE_SELF, &after);
        rusage helpers{};
        ::getrusage(RUSAGE_CHILDREN, &helpers);
        const long grown = std::max(after.ru_maxrss - before.ru_maxrss, helpers.ru_maxrss);
        (void)!::write(pipe[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long grown = -1024;
    const bool read = ::read(pipe[0], &grown, sizeof grown) == sizeof grown;
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return read ? grown / 1024.0 : -1;
}

// Writes the bytes as a seed of a fuzz target's corpus (fuzz/corpus-<target>/<name> in the source tree).
inline void addFuzzSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const auto folder = std::filesystem::path(LUMATEX_SOURCE_DIR) / "fuzz" / ("corpus-" + target);
    std::filesystem::create_directories(folder);
    platform::foundation::writeFileAtomically(folder / name, bytes);
}

} // namespace fixtures
