// The example document exported to ".glb", two ways side by side, each from the request to its last word:
// - service: the application's road, a new export service process per export (started, connected, sent the
//   request), the service opening the document, building its scene and exporting it, its callbacks and its reply
//   over the connection;
// - inProcess: the service's own request road run in this process (the same opening, scene and export), until its
//   reply.
// The difference is what the separate process costs. The build tree's paths are compiled in (the example and the
// resources in share/lumatex, the service in libexec/lumatex), so the benchmark runs from any folder.
//
//   build/dev/bench/bench_export_service
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "Lumatex/LumatexExport/LumatexExportDelegate.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/IPC/ConnectionError.h"
#include "SurfkitCore/Export/ExportServiceClient.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::MainQueue;

const fs::path buildTree = LUMATEX_BINARY_DIR;
const fs::path service = LUMATEX_EXPORT_SERVICE;
const fs::path example = buildTree / "share/lumatex/Examples/Example.pbr";

fs::path workFolder() {
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("bench-export-service-" + std::to_string(getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// The options the export panel sends for the example's built-in scene.
surfkit::ExportUserInfo options() {
    return {{"material", surfkit::Configuration::readFile(example).name.value_or("")},
            {"imageFormat", std::string("jpg")},
            {"imageQuality", 84.0},
            {"textureSize", 0}};
}

// Counts how each export ended; any thread.
struct Outcome : surfkit::ExportDelegate {
    std::atomic<int> finished{0}, failed{0};
    void beginExport(const fs::path&) override {}
    void processingURL(const fs::path&) override {}
    void progress(const fs::path&, float) override {}
    void exportDidFinished(const fs::path&) override { ++finished; }
    void exportDidFailed(const fs::path&, const surfkit::ExportErrorRecord&) override { ++failed; }
};

bool ready(benchmark::State& state) {
    if (!fs::exists(example) || !fs::exists(service)) {
        state.SkipWithError("build lumatex_example and lumatex-export-service first");
        return false;
    }
    return true;
}

void finish(benchmark::State& state, const Outcome& outcome, int runs) {
    if (outcome.finished != runs) state.SkipWithError("an export did not finish");
    const auto size = fs::file_size(workFolder() / "Example.glb");
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

void service_glb(benchmark::State& state) {
    if (!ready(state)) return;
    auto outcome = std::make_shared<Outcome>();
    const auto userInfo = options();
    int runs = 0;
    for (auto _ : state) {
        std::atomic<bool> ended{false};
        const auto wake = [&ended] {
            ended = true;
            MainQueue::async([] {});
        };
        auto connection = surfkit::ExportServiceClient::exportWithService(
            example, workFolder() / "Example.glb", "GLTFBinary", userInfo, outcome, wake,
            [wake](const platform::ipc::ConnectionError&) { wake(); }, service);
        MainQueue::runUntil([&ended] { return ended.load(); }, std::chrono::minutes(5));
        connection->invalidate();
        ++runs;
    }
    finish(state, *outcome, runs);
}

void inProcess_glb(benchmark::State& state) {
    if (!ready(state)) return;
    auto outcome = std::make_shared<Outcome>();
    const auto userInfo = options();
    const auto road = std::make_shared<lumatex::LumatexExportDelegate>();
    int runs = 0;
    for (auto _ : state) {
        std::atomic<bool> ended{false};
        road->takeUpRequest(example, workFolder() / "Example.glb", "GLTFBinary", userInfo, outcome, [&ended] {
            ended = true;
            MainQueue::async([] {});
        });
        MainQueue::runUntil([&ended] { return ended.load(); }, std::chrono::minutes(5));
        ++runs;
    }
    finish(state, *outcome, runs);
}

BENCHMARK(service_glb)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(inProcess_glb)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(workFolder(), ignored);
    return 0;
}
