// Decode and encode speed of a 12-megapixel photo (4000 x 3000) as JPEG and PNG, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Platform/Imaging/ImageCodec.h"

using namespace platform::imaging;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Smooth shading with some fine texture: closer to a photo than noise or flat colour.
BitmapPtr photo() {
    static BitmapPtr image = [] {
        auto b = Bitmap::allocate(kWidth, kHeight, 3, ComponentType::UInt8, ColorModel::sRGB);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = b->mutableRow(y);
            for (int x = 0; x < kWidth; ++x) {
                const double t = std::sin(x * 0.01) * std::cos(y * 0.013);
                const int grain = static_cast<int>((x * 7919u + y * 104729u) % 23u);
                row[3 * x] = static_cast<std::uint8_t>(120 + 80 * t + grain);
                row[3 * x + 1] = static_cast<std::uint8_t>(100 + 60 * t + grain);
                row[3 * x + 2] = static_cast<std::uint8_t>(80 + 40 * t + grain);
            }
        }
        return BitmapPtr(b);
    }();
    return image;
}

void report(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeJPEG(benchmark::State& state) {
    const auto bytes = encodeJPEG(*photo(), 0.85);
    for (auto _ : state) benchmark::DoNotOptimize(decodeImage(bytes));
    report(state);
}
void BM_EncodeJPEG(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encodeJPEG(*photo(), 0.85));
    report(state);
}
void BM_DecodePNG(benchmark::State& state) {
    const auto bytes = encodePNG(*photo(), PNGCompression::standard);
    for (auto _ : state) benchmark::DoNotOptimize(decodeImage(bytes));
    report(state);
}
void BM_EncodePNG(benchmark::State& state) {
    const auto compression = state.range(0) ? PNGCompression::standard : PNGCompression::fast;
    for (auto _ : state) benchmark::DoNotOptimize(encodePNG(*photo(), compression));
    state.SetLabel(state.range(0) ? "standard" : "fast");
    report(state);
}
void BM_ThumbnailJPEG(benchmark::State& state) {
    const auto bytes = encodeJPEG(*photo(), 0.85);
    for (auto _ : state) benchmark::DoNotOptimize(decodeThumbnail(bytes, 160));
    report(state);
}

} // namespace

BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePNG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
