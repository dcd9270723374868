// Reading a large glTF binary: a GLB of one mesh with 1,000,000 triangles (a 1000 x 500 grid of quads, 501,501
// vertices with positions, normals and texture coordinates, 32-bit indices; about 28 MB), made by the bench in the
// temporary folder. Figures: milliseconds per read, and the peak of heap memory in use during a read above what was
// in use before it (every allocation of the program is counted), in megabytes. Beside it, tinygltf's own load of
// the same file into its model, parsed from the file's bytes already in memory ("tinygltf_ms": its parse alone, the
// floor under our reader, which builds on it), taken in turn with ours in each iteration so that both meet the same
// load, and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <tiny_gltf.h>
#include <unistd.h>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/GLTFReader.h"
#include "bench/BenchSupport.h"

namespace {

std::atomic<std::size_t> inUse{0}, peak{0};

void* allocate(std::size_t size, std::size_t alignment = 0) {
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t now = inUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}
void release(void* p) {
    if (!p) return;
    inUse.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

constexpr int kColumns = 1000, kRows = 500;

std::filesystem::path makeGLB() {
    const int vx = kColumns + 1, vy = kRows + 1;
    std::vector<float> positions, normals, uvs;
    positions.reserve(std::size_t(vx) * vy * 3);
    for (int j = 0; j < vy; ++j) {
        for (int i = 0; i < vx; ++i) {
            const float u = float(i) / kColumns, v = float(j) / kRows;
            positions.insert(positions.end(), {u * 2 - 1, 0.05f * std::sin(u * 40) * std::cos(v * 30), v - 0.5f});
            normals.insert(normals.end(), {0, 1, 0});
            uvs.insert(uvs.end(), {u, v});
        }
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(std::size_t(kColumns) * kRows * 6);
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kColumns; ++i) {
            const std::uint32_t a = std::uint32_t(j * vx + i), b = a + 1, c = a + std::uint32_t(vx), d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }
    std::vector<std::uint8_t> bin;
    nlohmann::json views = nlohmann::json::array(), accessors = nlohmann::json::array();
    auto add = [&](const void* data, std::size_t bytes, int componentType, std::size_t count, const char* type) {
        views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}});
        accessors.push_back(
            {{"bufferView", views.size() - 1}, {"componentType", componentType}, {"count", count}, {"type", type}});
        const auto* first = static_cast<const std::uint8_t*>(data);
        bin.insert(bin.end(), first, first + bytes);
    };
    const std::size_t vertices = std::size_t(vx) * vy;
    add(positions.data(), positions.size() * 4, 5126, vertices, "VEC3");
    accessors.back()["min"] = {-1, -0.05, -0.5};
    accessors.back()["max"] = {1, 0.05, 0.5};
    add(normals.data(), normals.size() * 4, 5126, vertices, "VEC3");
    add(uvs.data(), uvs.size() * 4, 5126, vertices, "VEC2");
    add(indices.data(), indices.size() * 4, 5125, indices.size(), "SCALAR");
    nlohmann::json json = {{"asset", {{"version", "2.0"}}},
                           {"buffers", {{{"byteLength", bin.size()}}}},
                           {"bufferViews", views},
                           {"accessors", accessors},
                           {"materials", {{{"name", "Ground"}, {"pbrMetallicRoughness", {{"roughnessFactor", 0.7}}}}}},
                           {"meshes",
                            {{{"primitives",
                               {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}},
                                 {"indices", 3},
                                 {"material", 0}}}}}}},
                           {"nodes", {{{"name", "Terrain"}, {"mesh", 0}}}},
                           {"scenes", {{{"nodes", {0}}}}},
                           {"scene", 0}};
    std::string text = json.dump();
    while (text.size() % 4)
        text += ' ';
    std::vector<std::uint8_t> glb;
    auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            glb.push_back(std::uint8_t(v >> (8 * i)));
    };
    word(0x46546C67), word(2), word(std::uint32_t(12 + 8 + text.size() + 8 + bin.size()));
    word(std::uint32_t(text.size())), word(0x4E4F534A);
    glb.insert(glb.end(), text.begin(), text.end());
    word(std::uint32_t(bin.size())), word(0x004E4942);
    glb.insert(glb.end(), bin.begin(), bin.end());
    const auto path = std::filesystem::temp_directory_path() / ("lumatex-bench-" + std::to_string(::getpid()) + ".glb");
    platform::foundation::writeFileAtomically(path, glb);
    return path;
}

struct BenchFile {
    std::filesystem::path path = makeGLB();
    ~BenchFile() { std::filesystem::remove(path); }
};

// tinygltf's parse of the file's bytes with no image decoding (the file holds none).
bool noImages(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

void tinygltfParse(const std::vector<std::uint8_t>& bytes) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&noImages, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    if (!loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), unsigned(bytes.size())))
        throw std::runtime_error(error);
    benchmark::DoNotOptimize(model.buffers.data());
}

void BM_ReadGLBMillionTriangles(benchmark::State& state) {
    static const BenchFile file;
    const std::vector<std::uint8_t> bytes = platform::foundation::readFileBytes(file.path);
    double highest = 0;
    bench::timeBesideReference(
        state, "tinygltf_ms", [&] { tinygltfParse(bytes); },
        [&] {
            const std::size_t before = inUse.load();
            peak.store(before);
            auto scene = platform::scene::GLTFReader::read(file.path);
            benchmark::DoNotOptimize(scene);
            scene.reset();
            highest = std::max(highest, double(peak.load() - before) / (1 << 20));
        });
    state.counters["peak_MB"] = highest;
    state.counters["file_MB"] = double(std::filesystem::file_size(file.path)) / (1 << 20);
    state.counters["triangles"] = double(kColumns) * kRows * 2;
}
BENCHMARK(BM_ReadGLBMillionTriangles)->Unit(benchmark::kMillisecond)->UseManualTime();

// tinygltf's parse on its own, in a run of its own (filter for it alone): the time it takes where no other reader
// shares the heap with it, which the row above cannot show.
void BM_TinyGLTFParseAlone(benchmark::State& state) {
    static const BenchFile file;
    const std::vector<std::uint8_t> bytes = platform::foundation::readFileBytes(file.path);
    for (auto _ : state)
        tinygltfParse(bytes);
}
BENCHMARK(BM_TinyGLTFParseAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, std::size_t(alignment));
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}

BENCHMARK_MAIN();
