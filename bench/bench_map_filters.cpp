// Speed of the map filters with their default recipes: each map on its own, synchronously, at the working size
// 2048x1536 and at 12 MP (4000x3000), the two normal maps of one set, and a full material (all nine maps switched
// on) through the render queue at its default width, each map's bitmap rendered on the queue's workers, at the
// three sizes, over 1 to 15 threads, and its peak memory, and at 12 MP beside the float copy floor timed in the same
// iterations; and a slider move of the displacement map re-rendered
// through a filter set at the working size, as the live view does it. Figures are megapixels of photo per second of
// wall time, and the CPU time per run over all threads ("core-ms"); the float copy floor of each size runs in the same
// program.
//
// The peak memory row runs first, in a process that has rendered nothing yet; run it alone
// (--benchmark_filter=PeakMemory) to keep other rows' pooled blocks and photos out of it. The scaling row sets the user
// default "MaxConcurrentOperationCount" of this program for its runs (the render queue and the worker pool both follow
// it) and puts the previous value back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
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

// The nine filters of a material over the photo, the normal maps sharing one height cache as a filter set's do.
std::vector<ImageFilterPtr> materialFilters(const img::ImagePtr& image) {
    std::vector<ImageFilterPtr> filters;
    for (const auto& name : classNames)
        filters.push_back(defaultFilter(name, image, true));
    return filters;
}

// A fresh height cache for the normal maps, as after a change of the source.
void newHeightCache(const std::vector<ImageFilterPtr>& filters) {
    auto cache = std::make_shared<NormalHeightCache>();
    for (const auto& filter : filters)
        if (auto normal = std::dynamic_pointer_cast<NormalFilter>(filter)) normal->setHeightCache(cache);
}

// Every map of the material rendered once through the render queue.
void renderMaterial(const std::vector<ImageFilterPtr>& filters, int w) {
    ImageFilterQueue& queue = ImageFilter::filterOperationQueue();
    newHeightCache(filters);
    for (const auto& filter : filters) {
        filter->clearImage();
        filter->setRunInBackground(true);
        filter->filteredImage(0);
        filter->setRunInBackground(false);
    }
    queue.start();
    queue.waitUntilAllRendersAreFinished();
    for (const auto& filter : filters)
        if (filter->filteredImageSize().width != w) throw std::runtime_error("map missing: " + filter->className());
}

// The normal and coat normal maps one after the other, after a change of the source: argument 2 = 1 shares one
// height cache between them (as in a filter set), 0 lets each make its own heights.
void BM_NormalPair(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    const bool shared = state.range(2) != 0;
    img::ImagePtr image = photo(w, h);
    std::vector<ImageFilterPtr> filters = {defaultFilter(classNames[1], image, true),
                                           defaultFilter(classNames[2], image, true)};
    state.SetLabel(shared ? "one height" : "height each");
    Meter meter;
    for (auto _ : state) {
        if (shared) newHeightCache(filters);
        for (const auto& filter : filters) {
            filter->clearImage();
            auto bitmap = filter->filteredImage(0);
            if (!bitmap) throw std::runtime_error("no map");
            benchmark::DoNotOptimize(bitmap->data());
        }
    }
    meter.report(state, w, h);
}

void BM_FullMaterialThroughQueue(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    img::ImagePtr image = photo(w, h); // the filters hold it weakly
    std::vector<ImageFilterPtr> filters = materialFilters(image);
    Meter meter;
    for (auto _ : state)
        renderMaterial(filters, w);
    meter.report(state, w, h);
}

// The same full material, each iteration taking the float copy floor of the photo's size and then the material, so
// that both meet the same load: the time is the material's, and "ratio" the median of the material's over the median
// of the floor's.
void BM_FullMaterialBesideCopyFloor(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    img::ImagePtr image = photo(w, h); // the filters hold it weakly
    std::vector<ImageFilterPtr> filters = materialFilters(image);
    bench::FloatCopyFloor floor(w, h);
    bench::timeBesideReference(
        state, "floor_ms", [&] { floor.run(); }, [&] { renderMaterial(filters, w); });
}

// The full material at 12 MP with the queue and the pool bounded to argument 0 threads; the 1-thread run's time
// over each run's gives the "speedup" counter (the 1-thread run comes first).
void BM_FullMaterialScaling(benchmark::State& state) {
    namespace fnd = platform::foundation;
    const int threads = int(state.range(0)), w = 4000, h = 3000;
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const std::optional<fnd::UserDefaults::Json> before = defaults.object(fnd::WorkerPool::threadLimitKey);
    defaults.setInteger(fnd::WorkerPool::threadLimitKey, threads);
    img::ImagePtr image = photo(w, h); // the filters hold it weakly
    std::vector<ImageFilterPtr> filters = materialFilters(image);
    renderMaterial(filters, w); // warm: the pool's threads and pooled blocks
    Meter meter;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        renderMaterial(filters, w);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                      double(std::max<benchmark::IterationCount>(1, state.iterations()));
    static double oneThreadMs = 0;
    if (threads == 1) oneThreadMs = ms;
    if (oneThreadMs > 0) state.counters["speedup"] = oneThreadMs / ms;
    meter.report(state, w, h);
    if (before)
        defaults.setObject(fnd::WorkerPool::threadLimitKey, *before);
    else
        defaults.removeObject(fnd::WorkerPool::threadLimitKey);
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
double statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    return 0;
}

// The most memory the full material holds at once: the peak resident memory of a render of the nine maps above what
// the process held with the photo made and the filters set up, per photo pixel. It takes in the nine maps made
// (27 bytes a pixel: two RGBA16 normal maps, RGBA8 diffuse, 16-bit grey displacement, five 8-bit grey maps), the
// kept heights and everything the renders held, pooled blocks included; not the photo (4 bytes a pixel).
void BM_FullMaterialPeakMemory(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    img::ImagePtr image = photo(w, h); // the filters hold it weakly
    std::vector<ImageFilterPtr> filters = materialFilters(image);
    const double startResidentKilobytes = statusKilobytes("VmRSS");
    double peak = 0;
    Meter meter;
    for (auto _ : state) {
        // Writing 5 resets the peak to the present resident size (Linux 4.0 on).
        std::ofstream("/proc/self/clear_refs") << "5";
        renderMaterial(filters, w);
        peak = std::max(peak, statusKilobytes("VmHWM"));
    }
    meter.report(state, w, h);
    state.counters["peak B/px"] = (peak - startResidentKilobytes) * 1024 / (double(w) * h);
}

// The document of a slider benchmark: the material "Stone" with every map switched on, its photo a PNG file.
class StoneDocument : public ConfigurationDocument, public PBRImageProvider {
public:
    Configuration stored;
    std::vector<std::uint8_t> photoFile;

    const Configuration& configuration() const override { return stored; }
    void modifyConfiguration(const std::function<void(Configuration&)>& change) override { change(stored); }
    std::shared_ptr<FilterSet> filterSet() const override { return nullptr; }
    std::string identifier() const override { return stored.identifier(); }
    std::optional<Watermark> watermark() const override { return std::nullopt; }
    std::shared_ptr<platform::foundation::FileWrapper> documentWrapper() const override { return nullptr; }
    std::optional<std::filesystem::path> documentURL() const override { return std::nullopt; }
    std::filesystem::path imageURL(const std::string& path) const override { return "/nonexistent/" + path; }
    std::optional<std::vector<std::uint8_t>> imageData(const std::string& path) override {
        if (path != "stone.png") return std::nullopt;
        return photoFile;
    }
    img::BitmapPtr imageForFilePath(const std::string& path) override {
        auto data = imageData(path);
        return data ? img::decodeImage(*data) : nullptr;
    }
    img::BitmapPtr imageFor(const platform::scene::URL& url) override { return imageForFilePath(url.path()); }
};

// A slider move of the displacement map in the live view: the "Gamma" slider takes a new value (two values in
// turn), the document stores the recipe, the map's images are cleared and the filter set writes the map again into
// the material with the edit's hint. The photo is range(0) x range(1); the filter set limits it to its working size
// (the "DisplayScaleSize" default, 2048 here), so a 12 MP photo gives a 2048x1536 working image. From the first move
// on, the map keeps its grey base, which no slider of it changes, and the later moves read it.
void BM_SliderMoveDisplacement(benchmark::State& state) {
    namespace fnd = platform::foundation;
    const int w = int(state.range(0)), h = int(state.range(1));
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const std::optional<fnd::UserDefaults::Json> before = defaults.object(FilterSet::displayScaleSizeKey);
    defaults.setInteger(FilterSet::displayScaleSizeKey, 2048);

    auto document = std::make_shared<StoneDocument>();
    static std::map<std::pair<int, int>, std::vector<std::uint8_t>> files; // encoded once per size
    auto& file = files[{w, h}];
    if (file.empty()) file = img::encodePNG(*bench::syntheticPhoto(w, h));
    document->photoFile = file;
    MaterialConfig stone("Stone");
    stone.setImageFile("stone.png");
    for (const auto& name : classNames) {
        ImageFilterPtr filter = ImageFilterClassRegistry::make(name);
        FilterSetting setting = filter->defaultFilterSetting(filter->identifier());
        setting.useFilter = true;
        stone.setFilterSetting(setting, filter->identifier());
    }
    document->stored.materialConfig["Stone"] = stone;
    document->stored.materials.push_back("Stone");
    auto material = platform::scene::Material::make();
    material->setName("Stone");
    auto set = std::make_shared<FilterSet>(document, document, material);
    set->setCurrentMaterial(material, std::nullopt);
    ImageFilterPtr filter = set->filterNamed(FilterName::displacement);
    const auto size = set->sourceImageSize();
    if (!filter || !size) throw std::runtime_error("no displacement filter or working image");
    state.SetLabel(std::to_string(int(size->width)) + "x" + std::to_string(int(size->height)) + " working image");

    const FilterSet::HintDictionary hint = FilterSet::hintDictionary(
        FilterSet::filterHint(FilterSet::ChangedHint::controlEdited, FilterName::displacement));
    FilterSetting setting = filter->defaultFilterSetting(FilterName::displacement);
    setting.useFilter = true;
    int move = 0;
    Meter meter;
    for (auto _ : state) {
        for (ControlSetting& control : setting.controls)
            if (control.identifier == ImageFilter::gammaIdentifier) control.setFloatValue(++move % 2 ? 0.7f : 0.75f);
        setting.syncControls();
        document->stored.materialConfig["Stone"].setFilterSetting(setting, FilterName::displacement, std::nullopt);
        filter->clearImage();
        set->configMaterial(material, hint, false, std::nullopt);
        if (!material->displacement()->contents().bitmap()) throw std::runtime_error("no map");
    }
    meter.report(state, int(size->width), int(size->height));
    if (before)
        defaults.setObject(FilterSet::displayScaleSizeKey, *before);
    else
        defaults.removeObject(FilterSet::displayScaleSizeKey);
}

void mapSizes(benchmark::internal::Benchmark* b) {
    for (int map = 0; map < int(classNames.size()); ++map) {
        b->Args({map, 2048, 1536});
        b->Args({map, 4000, 3000});
    }
}

void materialSizes(benchmark::internal::Benchmark* b) {
    b->Args({2048, 1536})->Args({4000, 3000})->Args({8000, 6000});
}

} // namespace

BENCHMARK(BM_FullMaterialPeakMemory)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(bench::copyFloatRGBA)
    ->Name("BM_CopyRGBAf")
    ->Apply(materialSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);
BENCHMARK(BM_Map)->Apply(mapSizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_NormalPair)
    ->ArgsProduct({{4000}, {3000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);
BENCHMARK(BM_FullMaterialThroughQueue)
    ->Apply(materialSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_FullMaterialBesideCopyFloor)
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);
BENCHMARK(BM_SliderMoveDisplacement)
    ->Args({2048, 1536})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_FullMaterialScaling)->DenseRange(1, 15, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv);
}
