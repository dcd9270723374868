// What the benchmark programs share: a synthetic photo at any size, the meter that reports megapixels per second of
// wall time with the CPU time a run took over all threads, the memory floor the figures are set beside, and the
// timing of a row beside its reference in the same iterations.
//
// The worker pool follows the program's user default "MaxConcurrentOperationCount" (WorkerPool::threadLimitKey):
// to measure with 8 threads, run with {"MaxConcurrentOperationCount": 8} in the program's defaults file (for
// example XDG_CONFIG_HOME=/tmp/b with /tmp/b/Lumatex/bench_codecs.json). Each program prints the bound in force.
#pragma once

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/Bitmap.h"

extern char** environ;

namespace bench {

// Smooth shapes plus fine noise, RGBA 8-bit, opaque; made once per size (benchmarks set up on one thread).
inline platform::imaging::BitmapPtr syntheticPhoto(int w, int h) {
    namespace img = platform::imaging;
    static std::map<std::pair<int, int>, img::BitmapPtr> cache;
    auto& slot = cache[{w, h}];
    if (slot) return slot;
    auto bitmap = img::Bitmap::allocate(w, h, 4, img::ComponentType::UInt8, img::ColorModel::sRGB);
    platform::foundation::parallelFor(std::size_t(h), 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            std::uint8_t* row = bitmap->mutableRow(int(y));
            for (int x = 0; x < w; ++x) {
                unsigned n = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u);
                double s = 0.5 + 0.25 * std::sin(x * 0.01) * std::cos(double(y) * 0.013);
                row[4 * x] = std::uint8_t(std::clamp(s * 255 + (n & 15), 0.0, 255.0));
                row[4 * x + 1] = std::uint8_t(std::clamp(s * 200 + (n >> 4 & 15), 0.0, 255.0));
                row[4 * x + 2] = std::uint8_t(std::clamp(s * 150 + (n >> 8 & 15), 0.0, 255.0));
                row[4 * x + 3] = 255;
            }
        }
    });
    slot = bitmap;
    return slot;
}

// A square 8-bit map of size x size with that many channels, each texel filled by fill(x, y, out).
template <typename Fill>
platform::imaging::BitmapPtr filledMap(int size, int channels, platform::imaging::ColorModel model, Fill fill) {
    namespace img = platform::imaging;
    auto bitmap = img::Bitmap::allocate(size, size, channels, img::ComponentType::UInt8, model);
    platform::foundation::parallelFor(std::size_t(size), 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            std::uint8_t* row = bitmap->mutableRow(int(y));
            for (int x = 0; x < size; ++x)
                fill(x, int(y), row + x * channels);
        }
    });
    return bitmap;
}

// CPU time of the whole process (every pool thread), in ms.
inline double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
}

// Megapixels per second of wall time, and the CPU time per run summed over all threads ("core-ms"), which says
// how much work a run is even when other programs share the machine.
struct Meter {
    double start = processCpuMs();
    void report(benchmark::State& state, int w, int h) const {
        state.counters["MP/s"] =
            benchmark::Counter(double(w) * h / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["core-ms"] =
            (processCpuMs() - start) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    }
};

// One pass of the memory floor: a parallel copy of a float RGBA buffer of w x h pixels (16 bytes a pixel, the
// engine's working form).
class FloatCopyFloor {
public:
    FloatCopyFloor(int w, int h) : row_(std::size_t(w) * 4), height_(h), source_(row_ * std::size_t(h), 0.5f) {
        target_.resize(source_.size());
    }
    void run() {
        platform::foundation::parallelFor(std::size_t(height_), 16, [&](std::size_t begin, std::size_t end) {
            std::memcpy(target_.data() + begin * row_, source_.data() + begin * row_,
                        (end - begin) * row_ * sizeof(float));
        });
        benchmark::DoNotOptimize(target_.data());
    }

private:
    std::size_t row_;
    int height_;
    std::vector<float> source_, target_;
};

// The memory floor at range(0) x range(1) pixels. Rows are given as ratios to it, measured in the same run.
inline void copyFloatRGBA(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    FloatCopyFloor floor(w, h);
    Meter meter;
    for (auto _ : state)
        floor.run();
    meter.report(state, w, h);
}

// The median of the values; 0 for none.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A row timed beside its reference in the same iterations, so that both meet the same load: each iteration runs
// the reference, then the row. The iteration's time (for UseManualTime) is the row's; the counter `referenceName`
// is the reference's median in ms, and "ratio" the median of the row's over the median of the reference's.
template <class Reference, class Row>
void timeBesideReference(benchmark::State& state, const char* referenceName, Reference&& reference, Row&& row) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    std::vector<double> rows, references;
    for (auto _ : state) {
        const auto start = Clock::now();
        reference();
        const auto between = Clock::now();
        row();
        const auto end = Clock::now();
        references.push_back(ms(start, between));
        rows.push_back(ms(between, end));
        state.SetIterationTime(ms(between, end) / 1e3);
    }
    state.counters[referenceName] = median(references);
    state.counters["ratio"] = median(rows) / std::max(1e-9, median(references));
}

// Says in the program's context which bound of the pool's threads the figures were measured with.
inline void describeThreadLimit() {
    const unsigned limit = platform::foundation::WorkerPool::shared().threadLimit();
    benchmark::AddCustomContext("pool threads", limit == 0 ? "no bound" : std::to_string(limit));
}

// The body of a benchmark program's main: the benchmarks named on the command line, with the thread bound in the
// context.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    describeThreadLimit();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs this program again as a child with the option and the target (its own work in its own memory, such as
// writing the photo a benchmark reads, so that the parent's memory holds none of it); true when the child exits 0.
inline bool runChild(const std::string& option, const std::string& target) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string(), flag = option, argument = target;
    char* arguments[] = {self.data(), flag.data(), argument.data(), nullptr};
    pid_t child = 0;
    int status = 1;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ) == 0) waitpid(child, &status, 0);
    return status == 0;
}

} // namespace bench
