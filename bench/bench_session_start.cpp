// The program as a user starts and quits it: bin/lumatex started on a copy of the example with fresh settings, data
// and cache folders, timed from before its fork to the moment it reports its first drawn window (start), and from
// that report to its exit (the quit: the unedited document closes, the background work ends, the process goes).
// Aims: start <= 0.5 s, quit <= 0.3 s. The quit is also timed for a later start, whose 3D view finds its lighting
// baked by an earlier one. Each iteration is one process; the times are taken by this harness, outside
// the program, so dynamic linking and the teardown count.
//
//   scripts/with-xvfb build/dev/bench/bench_session_start
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path buildTree = LUMATEX_BINARY_DIR;
const fs::path program = buildTree / "bin/lumatex";

fs::path workFolder() {
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("bench-session-start-" + std::to_string(getpid()));
        fs::create_directories(made);
        fs::copy(buildTree / "share/lumatex/Examples", made / "Examples", fs::copy_options::recursive);
        return made;
    }();
    return folder;
}

struct Run {
    double start = 0; // seconds from before the fork to the first-window line
    double quit = 0;  // seconds from that line to the exit
    bool ok = false;
};

// bakedLighting: with the folders of a start that kept its baked environment lighting (a later start); else with
// the bench's own, where each start quits before its bake is kept. quitAtOnce false leaves the program running
// (its process in *started, nothing read).
Run runOnce(bool bakedLighting = false, bool quitAtOnce = true, pid_t* started = nullptr) {
    const fs::path work = workFolder();
    const fs::path folders = bakedLighting ? work / "baked" : work;
    std::vector<std::string> settings = {"QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (folders / "config").string(),
                                         "XDG_DATA_HOME=" + (folders / "data").string(),
                                         "XDG_CACHE_HOME=" + (folders / "cache").string()};
    // Without it the program stays until it is ended.
    if (quitAtOnce) settings.push_back("LUMATEX_STARTUP_BENCH=1");
    std::vector<char*> environment;
    for (auto& entry : settings)
        environment.push_back(entry.data());
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("XDG_CONFIG_HOME=") && !text.starts_with("XDG_DATA_HOME=") &&
            !text.starts_with("XDG_CACHE_HOME=") && !text.starts_with("QT_QPA_PLATFORM=") &&
            !text.starts_with("LUMATEX_STARTUP_BENCH="))
            environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    std::string path = program.string();
    std::string file = (work / "Examples/Example.pbr").string();
    char* arguments[] = {path.data(), file.data(), nullptr};

    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto began = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return {};
    }
    if (started) {
        ::close(pipe[0]);
        *started = child;
        return {};
    }
    Run run;
    std::string output;
    char buffer[256];
    for (;;) {
        const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
        if (output.find('\n') != std::string::npos) break;
    }
    const auto drawn = Clock::now();
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto ended = Clock::now();
    run.ok = output.starts_with("first window drawn after") && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.start = std::chrono::duration<double>(drawn - began).count();
    run.quit = std::chrono::duration<double>(ended - drawn).count();
    return run;
}

// Runs the program once until its 3D view has kept its baked lighting in the baked-cache folder, then ends it.
bool bakeTheLighting() {
    const fs::path folder = workFolder() / "baked/cache/lumatex/environment";
    auto baked = [&] {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".envmaps") return true;
        return false;
    };
    if (baked()) return true;
    pid_t child = 0;
    runOnce(true, false, &child);
    if (child <= 0) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!baked() && Clock::now() < deadline)
        ::usleep(50000);
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    return baked();
}

void BM_StartToFirstDrawnWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("needs an X server (scripts/with-xvfb)");
    for (auto _ : state) {
        const Run run = runOnce();
        if (!run.ok) return state.SkipWithError("lumatex did not report its first window and exit 0");
        state.SetIterationTime(run.start);
    }
}
BENCHMARK(BM_StartToFirstDrawnWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_QuitAfterTheFirstWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("needs an X server (scripts/with-xvfb)");
    for (auto _ : state) {
        const Run run = runOnce();
        if (!run.ok) return state.SkipWithError("lumatex did not report its first window and exit 0");
        state.SetIterationTime(run.quit);
    }
}
BENCHMARK(BM_QuitAfterTheFirstWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The same, for a later start: the 3D view reads the lighting an earlier start baked.
void BM_QuitAfterTheFirstWindowWithBakedLighting(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("needs an X server (scripts/with-xvfb)");
    if (!bakeTheLighting()) return state.SkipWithError("lumatex kept no baked lighting within 60 s");
    for (auto _ : state) {
        const Run run = runOnce(true);
        if (!run.ok) return state.SkipWithError("lumatex did not report its first window and exit 0");
        state.SetIterationTime(run.quit);
    }
}
BENCHMARK(BM_QuitAfterTheFirstWindowWithBakedLighting)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(workFolder(), ignored);
    return 0;
}
