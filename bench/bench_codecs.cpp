// Decode and encode speed of a 12-megapixel photo (4000 x 3000) as JPEG and PNG, and of a 4096 x 4096 RGB map as a
// fast PNG, in megapixels per second; beside them the float copy floor of each size, and the plain library work
// that bounds each codec from below: libjpeg decoding scanline by scanline into one reused buffer (as djpeg
// does), and a plain parallel PNG encoder (Sub-filtered row stripes deflated at level 1 on the pool, each stream
// on its own, with no checksums or framing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/ImageCodec.h"
#include "bench/BenchSupport.h"

using namespace platform::imaging;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kMapSide = 4096;

// Smooth shading with some fine texture: closer to a photo than noise or flat colour.
BitmapPtr makePhoto(int w, int h) {
    auto b = Bitmap::allocate(w, h, 3, ComponentType::UInt8, ColorModel::sRGB);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b->mutableRow(y);
        for (int x = 0; x < w; ++x) {
            const double t = std::sin(x * 0.01) * std::cos(y * 0.013);
            const int grain = static_cast<int>((x * 7919u + y * 104729u) % 23u);
            row[3 * x] = static_cast<std::uint8_t>(120 + 80 * t + grain);
            row[3 * x + 1] = static_cast<std::uint8_t>(100 + 60 * t + grain);
            row[3 * x + 2] = static_cast<std::uint8_t>(80 + 40 * t + grain);
        }
    }
    return b;
}

BitmapPtr photo() {
    static const BitmapPtr image = makePhoto(kWidth, kHeight);
    return image;
}
BitmapPtr map() {
    static const BitmapPtr image = makePhoto(kMapSide, kMapSide);
    return image;
}

// The CPU time a run took over all threads, in ms ("core-ms"): the work, which a loaded machine turns into time.
void reportWork(benchmark::State& state, double startMs) {
    state.counters["core-ms"] =
        (bench::processCpuMs() - startMs) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void report(benchmark::State& state, const Bitmap& image = *photo()) {
    state.counters["MP/s"] =
        benchmark::Counter(double(image.width()) * image.height() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeJPEG(benchmark::State& state) {
    const auto bytes = encodeJPEG(*photo(), 0.85);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeImage(bytes));
    report(state);
}
void BM_EncodeJPEG(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeJPEG(*photo(), 0.85));
    report(state);
}
// libjpeg's own decoding of the same file, scanline by scanline into one reused buffer, with its defaults (the
// integer IDCT, fancy upsampling): the work of djpeg writing to nowhere.
void BM_DecodeJPEGScanlines(benchmark::State& state) {
    const auto bytes = encodeJPEG(*photo(), 0.85);
    std::vector<std::uint8_t> line(std::size_t(kWidth) * 3 * 16);
    for (auto _ : state) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = line.data() + std::size_t(i) * kWidth * 3;
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(&info, rows, 16);
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(line.data());
    }
    report(state);
}
void BM_DecodePNG(benchmark::State& state) {
    const auto bytes = encodePNG(*photo(), PNGCompression::standard);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeImage(bytes));
    report(state);
}
void BM_EncodePNG(benchmark::State& state) {
    const auto compression = state.range(0) ? PNGCompression::standard : PNGCompression::fast;
    for (auto _ : state)
        benchmark::DoNotOptimize(encodePNG(*photo(), compression));
    state.SetLabel(state.range(0) ? "standard" : "fast");
    report(state);
}
// The map at the fast setting, through the encoder every writer uses.
void BM_EncodePNGMap(benchmark::State& state) {
    map();
    const double start = bench::processCpuMs();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodePNG(*map(), PNGCompression::fast));
    report(state, *map());
    reportWork(state, start);
}
// A plain parallel encoder of the same map: stripes of 256 KiB of Sub-filtered rows, each deflated at level 1 as
// a stream of its own on the pool; no dictionary, checksums or chunks.
std::vector<std::vector<std::uint8_t>> encodePlainParallel(const Bitmap& image) {
    const std::size_t rowBytes = image.bytesPerRow(), lineBytes = rowBytes + 1;
    const std::size_t rowsPerStripe = std::max<std::size_t>(1, (256 * 1024) / lineBytes);
    const std::size_t stripes = (std::size_t(image.height()) + rowsPerStripe - 1) / rowsPerStripe;
    std::vector<std::vector<std::uint8_t>> out(stripes);
    platform::foundation::parallelFor(stripes, 1, [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint8_t> raw(lineBytes * rowsPerStripe);
        for (std::size_t s = begin; s < end; ++s) {
            const std::size_t y0 = s * rowsPerStripe, y1 = std::min(y0 + rowsPerStripe, std::size_t(image.height()));
            std::uint8_t* q = raw.data();
            for (std::size_t y = y0; y < y1; ++y, q += lineBytes) {
                const std::uint8_t* p = image.row(int(y));
                q[0] = 1;
                std::memcpy(q + 1, p, 3);
                for (std::size_t i = 3; i < rowBytes; ++i)
                    q[1 + i] = std::uint8_t(p[i] - p[i - 3]);
            }
            uLongf size = compressBound(uLong(q - raw.data()));
            out[s].resize(size);
            compress2(out[s].data(), &size, raw.data(), uLong(q - raw.data()), 1);
            out[s].resize(size);
        }
    });
    return out;
}

void BM_EncodePNGMapPlainParallel(benchmark::State& state) {
    const Bitmap& image = *map();
    const double start = bench::processCpuMs();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodePlainParallel(image));
    report(state, image);
    reportWork(state, start);
}

// Ours and the plain encoder in turn in each iteration, so that both meet the same load; the time is ours, and
// "ratio" the median of ours over the median of the plain encoder's.
void BM_EncodePNGMapBesidePlain(benchmark::State& state) {
    const Bitmap& image = *map();
    bench::timeBesideReference(
        state, "plain_ms", [&] { benchmark::DoNotOptimize(encodePlainParallel(image)); },
        [&] { benchmark::DoNotOptimize(encodePNG(image, PNGCompression::fast)); });
    report(state, image);
}

void BM_ThumbnailJPEG(benchmark::State& state) {
    const auto bytes = encodeJPEG(*photo(), 0.85);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeThumbnail(bytes, 160));
    report(state);
}

} // namespace

BENCHMARK(bench::copyFloatRGBA)
    ->Name("BM_CopyRGBAf")
    ->Args({kWidth, kHeight})
    ->Args({kMapSide, kMapSide})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJPEGScanlines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePNG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePNGMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePNGMapPlainParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePNGMapBesidePlain)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ThumbnailJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv);
}
