// Building blocks of the foundation layer: the parallel-for overhead and number-text conversion.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/WorkerPool.h"

// Times a 48 MB copy split by rows through parallelFor, and one float turned into text and back,
// each with its input set up before the timed loop.
static void BM_ParallelCopy12MP(benchmark::State& state) {
    const std::size_t bytes = 4000u * 3000u * 4u;
    std::vector<unsigned char> source(bytes, 7), target(bytes);
    for (auto _ : state) {
        // Ranges are half-open rows of 16000 bytes (4000 x 4): rows 16 to 32 copy 256000 bytes
        // from offset 256000. The literals must match the buffer size.
        platform::foundation::parallelFor(3000, 16, [&](std::size_t begin, std::size_t end) {
            std::memcpy(target.data() + begin * 16000, source.data() + begin * 16000, (end - begin) * 16000);
        });
        benchmark::DoNotOptimize(target.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(12.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time, since CPU time would leave out work done on other threads.
BENCHMARK(BM_ParallelCopy12MP)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_FloatTextRoundTrip(benchmark::State& state) {
    float value = 0.123456f;
    for (auto _ : state) {
        auto text = platform::foundation::textFromFloat(value);
        benchmark::DoNotOptimize(platform::foundation::floatFromText(text));
    }
}
BENCHMARK(BM_FloatTextRoundTrip);

BENCHMARK_MAIN();
