// The crop editor's three previews (perspective-corrected, seam and tile) for one corner move on a photo of 1024
// pixels on its longer side, as the editor runs them on the main thread after each completed edit.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "Lumatex/Lumatex/ImageFilterEditor/CropPreviewController.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"

namespace {

namespace imaging = platform::imaging;

imaging::BitmapPtr photo(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = std::uint8_t(x * 7 + y), p[1] = std::uint8_t(y * 5), p[2] = std::uint8_t((x ^ y) * 3), p[3] = 255;
        }
    return imaging::Bitmap::make(width, height, 4, imaging::ComponentType::UInt8, imaging::ColorModel::sRGB,
                                 std::move(pixels));
}

void BM_PreviewsForOneCornerMove(benchmark::State& state) {
    const imaging::BitmapPtr source = photo(1024, 768);
    auto filter = surfkit::AlbedoFilter::make();
    filter->setSourceImage(source);
    lumatex::CropPreviewController previews;
    previews.view()->resize(202, 600);
    previews.setRepresentedObject(surfkit::ImageFilterPtr(filter));
    lumatex::CropView overlay;
    overlay.resize(1044, 788);
    auto corners = overlay.curvePoints();
    bool flip = false;
    for (auto _ : state) {
        // Alternate between two positions so that every pass really moves the corner.
        corners[0].vector = {flip ? 0.08 : 0.1, 0.93};
        flip = !flip;
        overlay.setCurvePoints(corners);
        previews.cropViewDidChange(&overlay);
        benchmark::DoNotOptimize(previews.tileView()->image().constBits());
    }
}
BENCHMARK(BM_PreviewsForOneCornerMove)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three parts alone, on the same photo: where the time of one move goes.
void BM_PerspectiveCorrection(benchmark::State& state) {
    const imaging::ImagePtr source = imaging::Image::fromBitmap(photo(1024, 768));
    const std::vector<imaging::Point> corners{{0.1, 0.93}, {1, 1}, {1, 0}, {0, 0}};
    for (auto _ : state)
        benchmark::DoNotOptimize(imaging::makeBitmap(imaging::croppedBy(source, corners)));
}
BENCHMARK(BM_PerspectiveCorrection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeamPreview(benchmark::State& state) {
    const imaging::ImagePtr source = imaging::Image::fromBitmap(photo(1024, 768));
    for (auto _ : state)
        benchmark::DoNotOptimize(imaging::makeBitmap(imaging::affineTransformImage(source)));
}
BENCHMARK(BM_SeamPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TilePreview(benchmark::State& state) {
    const imaging::ImagePtr source = imaging::Image::fromBitmap(photo(1024, 768));
    for (auto _ : state)
        benchmark::DoNotOptimize(imaging::makeBitmap(imaging::tileImage(source, 3)));
}
BENCHMARK(BM_TilePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
