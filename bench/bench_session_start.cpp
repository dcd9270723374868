// The program as a user starts and quits it: bin/lumatex started on a copy of the example, timed by this harness from
// before its fork (so dynamic linking counts) to the lines it prints with LUMATEX_STARTUP_BENCH (Lumatex/App/main.cpp):
//
//   BM_StartToCompleteWindow    to the complete window: its maps rendered and its 3D view showing a frame drawn after
//                               them, with the toolbar's pictures and the inspector's panes in place from the first
//                               paint (aim <= 0.8 s). "first_paint_ms" is to the window's first paint, "input_wait_ms"
//                               the longest the event loop was held between the two: how long a click would have
//                               waited (aim <= 100 ms). Every run with new settings, data and cache folders, as a
//                               first start is; "Warm" starts again with the folders a first start left (its GL
//                               driver's shader cache, its baked lighting).
//   BM_QuitRightAfterTheWindow  from the program's word that it quits (the document saved, right after the complete
//                               window) to its exit, the teardown included (aim <= 0.3 s).
//
//   scripts/with-xvfb build/release/bench/bench_session_start
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path buildTree = LUMATEX_BINARY_DIR;
const fs::path program = buildTree / "bin/lumatex";

// A folder of this run's own: a copy of the example and empty settings, data and cache folders.
fs::path freshFolder() {
    static int runs = 0;
    const fs::path made =
        fs::temp_directory_path() / ("bench-session-start-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
    fs::remove_all(made);
    fs::create_directories(made);
    fs::copy(buildTree / "share/lumatex/Examples", made / "Examples", fs::copy_options::recursive);
    return made;
}

struct Run {
    double firstPaint = 0, complete = 0; // seconds from before the fork
    double inputWait = 0;                // seconds, as the program measured it
    double quit = 0;                     // seconds from the word that it quits to its exit
    bool ok = false;
};

// The number in a line "<words> after|at most N ms".
std::optional<double> millisecondsIn(const std::string& line) {
    const auto end = line.rfind(" ms");
    if (end == std::string::npos) return std::nullopt;
    const auto begin = line.rfind(' ', end - 1);
    if (begin == std::string::npos) return std::nullopt;
    return std::stod(line.substr(begin + 1, end - begin - 1));
}

Run runOnce(const fs::path& folders) {
    std::vector<std::string> settings = {
        "QT_QPA_PLATFORM=xcb", "LUMATEX_STARTUP_BENCH=1", "XDG_CONFIG_HOME=" + (folders / "config").string(),
        "XDG_DATA_HOME=" + (folders / "data").string(), "XDG_CACHE_HOME=" + (folders / "cache").string()};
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
    std::string file = (folders / "Examples/Example.pbr").string();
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
    Run run;
    auto seconds = [&](Clock::time_point at) { return std::chrono::duration<double>(at - began).count(); };
    std::string pending;
    Clock::time_point quitting{};
    bool sawPaint = false, sawComplete = false, sawQuit = false;
    char buffer[256];
    for (;;) {
        const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
        if (count <= 0) break;
        const auto now = Clock::now();
        pending.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.starts_with("first window drawn after")) {
                run.firstPaint = seconds(now);
                sawPaint = true;
            } else if (line.starts_with("complete window after")) {
                run.complete = seconds(now);
                sawComplete = true;
            } else if (line.starts_with("input waited at most")) {
                run.inputWait = millisecondsIn(line).value_or(0) / 1000;
            } else if (line.starts_with("quitting after")) {
                quitting = now;
                sawQuit = true;
            }
        }
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto ended = Clock::now();
    run.quit = std::chrono::duration<double>(ended - quitting).count();
    run.ok = sawPaint && sawComplete && sawQuit && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// warm: each run starts with the folders the run before it left; else with fresh ones.
void start(benchmark::State& state, bool warm) {
    if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("needs an X server (scripts/with-xvfb)");
    std::vector<double> paints, waits;
    fs::path folders = freshFolder();
    if (warm && !runOnce(folders).ok) return state.SkipWithError("lumatex did not start, report and quit");
    for (auto _ : state) {
        if (!warm) {
            fs::remove_all(folders);
            folders = freshFolder();
        }
        const Run run = runOnce(folders);
        if (!run.ok) return state.SkipWithError("lumatex did not start, report and quit");
        state.SetIterationTime(run.complete);
        paints.push_back(run.firstPaint * 1000);
        waits.push_back(run.inputWait * 1000);
    }
    fs::remove_all(folders);
    state.counters["first_paint_ms"] = median(paints);
    state.counters["input_wait_ms"] = median(waits);
    state.counters["input_wait_worst_ms"] = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
}

void BM_StartToCompleteWindow(benchmark::State& state) {
    start(state, false);
}
void BM_StartToCompleteWindowWarm(benchmark::State& state) {
    start(state, true);
}

void BM_QuitRightAfterTheWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("needs an X server (scripts/with-xvfb)");
    for (auto _ : state) {
        const fs::path folders = freshFolder();
        const Run run = runOnce(folders);
        fs::remove_all(folders);
        if (!run.ok) return state.SkipWithError("lumatex did not start, report and quit");
        state.SetIterationTime(run.quit);
    }
}

BENCHMARK(BM_StartToCompleteWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartToCompleteWindowWarm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(1)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_QuitRightAfterTheWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
