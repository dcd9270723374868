// lumatex-thumbnailer from its start to the PNG in place, as the desktop runs it (a process per thumbnail), at the
// sizes desktops ask for: 128, 256 and 512. Two roads: a package that stores its first scene's thumbnail (decoded,
// stretched, encoded: no renderer), and the example document rendered on its scene through the offscreen renderer
// (Mesa's software renderer without a GPU). Aims: under 0.1 s stored, under 0.5 s rendered at 256. The reference,
// measured in the same run: the desktop's plain image thumbnailer (gdk-pixbuf-thumbnailer) on the stored thumbnail's
// PNG, the same work as the stored road without reading a document.
//
//   build/release/bench/bench_thumbnailer
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path buildTree = LUMATEX_BINARY_DIR;
const fs::path program = buildTree / "bin/lumatex-thumbnailer";
const fs::path example = buildTree / "share/lumatex/Examples/Example.pbr";

fs::path workFolder() {
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("bench-thumbnailer-" + std::to_string(getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// The example as a package whose first scene stores a 512 x 512 thumbnail (the size a document window saves).
fs::path storedPackage() {
    static const fs::path package = [] {
        const fs::path made = workFolder() / "Stored.pbrp";
        fs::create_directories(made);
        surfkit::Configuration configuration = surfkit::Configuration::readFile(example);
        configuration.setThumbnail("Stored_thumbnail.png", configuration.currentMaterialName().value_or("Material"));
        platform::foundation::writeFileAtomically(made / surfkit::PBRDocument::ConfigurationFileName,
                                                  configuration.encodedText(true));
        std::vector<std::uint8_t> pixels(512 * 512 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 2654435761u) >> 24);
        platform::imaging::pngWrite(
            platform::imaging::Bitmap::make(512, 512, 4, platform::imaging::ComponentType::UInt8,
                                            platform::imaging::ColorModel::sRGB, std::move(pixels)),
            made / "Stored_thumbnail.png");
        return made;
    }();
    return package;
}

// The plain image thumbnailer of GDK, where it is installed.
const fs::path plainThumbnailer = "/usr/bin/gdk-pixbuf-thumbnailer";

bool runThumbnailer(int size, const fs::path& input, const fs::path& output, const fs::path& thumbnailer = program) {
    const std::string programText = thumbnailer.string(), sizeText = std::to_string(size), in = input.string(),
                      out = output.string();
    std::vector<char*> argv{const_cast<char*>(programText.c_str()), const_cast<char*>("-s"),
                            const_cast<char*>(sizeText.c_str()),    const_cast<char*>(in.c_str()),
                            const_cast<char*>(out.c_str()),         nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, programText.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void thumbnail(benchmark::State& state, const fs::path& input, const fs::path& thumbnailer = program) {
    const int size = static_cast<int>(state.range(0));
    const fs::path output = workFolder() / "out.png";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!runThumbnailer(size, input, output, thumbnailer)) {
            state.SkipWithError("the thumbnailer failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_ThumbnailStored(benchmark::State& state) {
    thumbnail(state, storedPackage());
}
void BM_ThumbnailRendered(benchmark::State& state) {
    thumbnail(state, example);
}
void BM_PlainImageThumbnailer(benchmark::State& state) {
    if (!fs::exists(plainThumbnailer)) return state.SkipWithError("gdk-pixbuf-thumbnailer is not installed");
    thumbnail(state, storedPackage() / "Stored_thumbnail.png", plainThumbnailer);
}

BENCHMARK(BM_ThumbnailStored)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ThumbnailRendered)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainImageThumbnailer)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(workFolder(), ignored);
    return 0;
}
