// Speed of the map filters with their default recipes: each map on its own, synchronously, at the working size
// 2048x1536 and at 12 MP (4000x3000), and a full material (all nine maps switched on) through the render queue at
// its default width, each map's bitmap rendered on the queue's workers. Figures are megapixels of photo per second
// of wall time, and the CPU time per run over all threads ("core-ms").
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "bench/BenchSupport.h"

using namespace surfkit;
namespace img = platform::imaging;

namespace {

const std::vector<std::string> classNames = {
    "SurfkitCore.AlbedoFilter",    "SurfkitCore.NormalFilter",           "SurfkitCore.CoatNormalFilter",
    "SurfkitCore.RoughnessFilter", "SurfkitCore.CoatRoughnessFilter",    "SurfkitCore.MetallicFilter",
    "SurfkitCore.CoatFilter",      "SurfkitCore.AmbientOcclusionFilter", "SurfkitCore.DisplacementFilter"};

img::ImagePtr photo(int w, int h) {
    return img::Image::fromBitmap(bench::syntheticPhoto(w, h));
}

// A filter of the class with its default recipe, over the photo.
ImageFilterPtr defaultFilter(const std::string& className, const img::ImagePtr& image, bool used = false) {
    ImageFilterPtr filter = ImageFilterClassRegistry::make(className, image);
    if (!filter) throw std::runtime_error("no filter class " + className);
    FilterSetting setting = filter->defaultFilterSetting();
    if (used) setting.useFilter = true;
    filter->applySetting(setting);
    return filter;
}

using bench::Meter;

void BM_Map(benchmark::State& state) {
    const std::string& className = classNames[std::size_t(state.range(0))];
    int w = int(state.range(1)), h = int(state.range(2));
    img::ImagePtr image = photo(w, h);
    ImageFilterPtr filter = defaultFilter(className, image);
    state.SetLabel(className.substr(className.find('.') + 1));
    Meter meter;
    for (auto _ : state) {
        filter->clearImage();
        auto bitmap = filter->filteredImage(0);
        if (!bitmap) throw std::runtime_error("no map");
        benchmark::DoNotOptimize(bitmap->data());
    }
    meter.report(state, w, h);
}

void BM_FullMaterialThroughQueue(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    img::ImagePtr image = photo(w, h);
    std::vector<ImageFilterPtr> filters;
    for (const auto& name : classNames)
        filters.push_back(defaultFilter(name, image, true));
    ImageFilterQueue& queue = ImageFilter::filterOperationQueue();
    Meter meter;
    for (auto _ : state) {
        for (const auto& filter : filters) {
            filter->clearImage();
            filter->setRunInBackground(true);
            filter->filteredImage(0);
            filter->setRunInBackground(false);
        }
        queue.start();
        queue.waitUntilAllRendersAreFinished();
        for (const auto& filter : filters)
            if (filter->filteredImageSize().width != w) throw std::runtime_error("map missing");
    }
    meter.report(state, w, h);
}

void mapSizes(benchmark::internal::Benchmark* b) {
    for (int map = 0; map < int(classNames.size()); ++map) {
        b->Args({map, 2048, 1536});
        b->Args({map, 4000, 3000});
    }
}

} // namespace

BENCHMARK(BM_Map)->Apply(mapSizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_FullMaterialThroughQueue)
    ->Args({2048, 1536})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

BENCHMARK_MAIN();
