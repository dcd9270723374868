// The glTF export of a box whose material holds every exported map at 4096 x 4096, in each file form, two ways:
// - operation: the whole export operation from begin to finish (texture files of the image step, material
//   preparation, build, encode and write), with a filter set whose maps are ready-made, so that no map rendering is
//   counted, and a material with the application's maps only (no emission);
// - direct: the exporter's write alone with the maps already in the material (no texture file of the image step).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "Platform/Foundation/UUID.h"
#include "Platform/Scene/Scene.h"
#include "SurfkitCore/Export/GLTFExporter.h"
#include "SurfkitCore/Export/SceneExportOperation.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/MapFilterDescriptors.h"
#include "bench/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using surfkit::PBRDocumentFileType;

constexpr int mapSize = 4096;

scn::ScenePtr boxScene() {
    auto scene = scn::Scene::make();
    std::vector<float> positions, normals, coordinates;
    std::vector<std::uint32_t> indices;
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const float side = face % 2 ? 1.0f : -1.0f;
        const auto base = static_cast<std::uint32_t>(positions.size() / 3);
        for (int corner = 0; corner < 4; ++corner) {
            float p[3];
            p[axis] = side;
            p[(axis + 1) % 3] = corner & 1 ? 1.0f : -1.0f;
            p[(axis + 2) % 3] = corner & 2 ? 1.0f : -1.0f;
            positions.insert(positions.end(), p, p + 3);
            float n[3] = {0, 0, 0};
            n[axis] = side;
            normals.insert(normals.end(), n, n + 3);
            coordinates.push_back(corner & 1 ? 1.0f : 0.0f);
            coordinates.push_back(corner & 2 ? 1.0f : 0.0f);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u})
            indices.push_back(base + i);
    }
    auto geometry =
        scn::Geometry::make({scn::GeometrySource::fromFloats(positions, 3, scn::GeometrySourceSemantic::vertex),
                             scn::GeometrySource::fromFloats(normals, 3, scn::GeometrySourceSemantic::normal),
                             scn::GeometrySource::fromFloats(coordinates, 2, scn::GeometrySourceSemantic::texcoord)},
                            {scn::GeometryElement::triangles(indices)});
    auto material = scn::Material::make();
    material->setName("Box");
    const auto map = bench::syntheticPhoto(mapSize, mapSize);
    for (const auto& property : {material->diffuse(), material->normal(), material->roughness(), material->metalness(),
                                 material->ambientOcclusion(), material->emission(), material->clearCoat(),
                                 material->clearCoatRoughness(), material->clearCoatNormal()})
        property->setContents(map);
    geometry->setMaterials({material});
    scene->rootNode()->addChildNode(scn::Node::make(geometry, "Box"));
    return scene;
}

void exportBox(benchmark::State& state, PBRDocumentFileType type, const char* extension) {
    const fs::path folder =
        fs::temp_directory_path() / ("lumatex-bench-gltf-" + platform::foundation::UUID().uuidString());
    fs::create_directories(folder);
    const auto scene = boxScene();
    surfkit::ExportInfo info({}, folder / (std::string("Box.") + extension), nullptr, nullptr, nullptr, type);
    const bench::Meter meter;
    for (auto _ : state) {
        surfkit::GLTFExporter exporter(scene, scene->rootNode(), info, std::nullopt);
        if (!exporter.write(nullptr, {})) state.SkipWithError("the export failed");
    }
    meter.report(state, mapSize, mapSize);
    fs::remove_all(folder);
}

// --- Through the export operation ---------------------------------------------------------------------------

namespace img = platform::imaging;

// A map filter whose chain is a ready-made image: its first render is cached, so exports after the first render
// nothing.
class ReadyMapFilter : public surfkit::ImageFilter {
public:
    static std::shared_ptr<ReadyMapFilter> make(const surfkit::MapFilterDescriptor& descriptor, img::ImagePtr map) {
        std::shared_ptr<ReadyMapFilter> filter(new ReadyMapFilter(descriptor, std::move(map)));
        filter->initialize(nullptr);
        return filter;
    }
    ImagePtr standardFilter() const override { return map_; }
    ImagePtr alternateFilter() const override { return map_; }

private:
    ReadyMapFilter(const surfkit::MapFilterDescriptor& descriptor, img::ImagePtr map)
        : ImageFilter(descriptor), map_(std::move(map)) {}
    img::ImagePtr map_;
};

// The photo's first channel as a grey map of 8 bits, or the photo at 16 bits, as the grey and the normal filters
// give their maps.
img::BitmapPtr greyMap(const img::BitmapPtr& photo) {
    auto map =
        img::Bitmap::allocate(photo->width(), photo->height(), 1, img::ComponentType::UInt8, img::ColorModel::grey);
    for (int y = 0; y < photo->height(); ++y)
        for (int x = 0; x < photo->width(); ++x)
            map->mutableRow(y)[x] = photo->row(y)[4 * x];
    return map;
}
img::BitmapPtr deepMap(const img::BitmapPtr& photo) {
    auto map =
        img::Bitmap::allocate(photo->width(), photo->height(), 4, img::ComponentType::UInt16, img::ColorModel::sRGB);
    for (int y = 0; y < photo->height(); ++y) {
        auto* out = reinterpret_cast<std::uint16_t*>(map->mutableRow(y));
        for (int i = 0; i < 4 * photo->width(); ++i)
            out[i] = static_cast<std::uint16_t>(photo->row(y)[i] * 257);
    }
    return map;
}

// The document of the box: the material "Box" with every map glTF exports switched on, and its filter set of
// ready-made maps.
class BoxDocument : public surfkit::ConfigurationDocument, public surfkit::PBRImageProvider {
public:
    static std::shared_ptr<BoxDocument> make() {
        auto document = std::make_shared<BoxDocument>();
        namespace maps = surfkit::mapFilters;
        const auto photo = bench::syntheticPhoto(mapSize, mapSize);
        const auto grey = img::Image::fromBitmap(greyMap(photo));
        const auto deep = img::Image::fromBitmap(deepMap(photo));
        surfkit::FilterSet::Filters filters;
        for (const auto* descriptor :
             {&maps::metallic, &maps::coat, &maps::roughness, &maps::coatRoughness, &maps::ambientOcclusion})
            filters.insert(ReadyMapFilter::make(*descriptor, grey));
        filters.insert(ReadyMapFilter::make(maps::albedo, img::Image::fromBitmap(photo)));
        filters.insert(ReadyMapFilter::make(maps::normal, deep));
        filters.insert(ReadyMapFilter::make(maps::coatNormal, deep));
        surfkit::MaterialConfig box("Box");
        for (const auto& filter : filters) {
            surfkit::FilterSetting setting = filter->defaultFilterSetting(filter->identifier());
            setting.useFilter = true;
            box.setFilterSetting(setting, filter->identifier());
        }
        document->stored_.materialConfig["Box"] = box;
        document->stored_.materials.push_back("Box");
        document->filterSet_ = std::make_shared<surfkit::FilterSet>(document, document, nullptr);
        document->filterSet_->setFilters(std::move(filters));
        return document;
    }

    const surfkit::Configuration& configuration() const override { return stored_; }
    void modifyConfiguration(const std::function<void(surfkit::Configuration&)>& change) override { change(stored_); }
    std::shared_ptr<surfkit::FilterSet> filterSet() const override { return filterSet_; }

    std::string identifier() const override { return stored_.identifier(); }
    std::optional<surfkit::Watermark> watermark() const override { return std::nullopt; }
    std::shared_ptr<platform::foundation::FileWrapper> documentWrapper() const override { return nullptr; }
    std::optional<fs::path> documentURL() const override { return std::nullopt; }
    fs::path imageURL(const std::string& path) const override { return path; }
    std::optional<std::vector<std::uint8_t>> imageData(const std::string&) override { return std::nullopt; }
    img::BitmapPtr imageForFilePath(const std::string&) override { return nullptr; }
    img::BitmapPtr imageFor(const scn::URL&) override { return nullptr; }

private:
    surfkit::Configuration stored_;
    std::shared_ptr<surfkit::FilterSet> filterSet_;
};

// Notes the times of begin, of the first texture file, of the end of the image step (the first report of no
// measurable progress) and of finish, and whether the export failed.
class TimingDelegate : public surfkit::ExportDelegate {
public:
    using Clock = std::chrono::steady_clock;
    Clock::time_point begun, firstFile, imagesDone, finished;
    bool failed = false;

    void beginExport(const fs::path&) override { begun = Clock::now(); }
    void processingURL(const fs::path&) override {
        if (firstFile == Clock::time_point{}) firstFile = Clock::now();
    }
    void progress(const fs::path&, float value) override {
        if (value < 0 && imagesDone == Clock::time_point{}) imagesDone = Clock::now();
    }
    void exportDidFinished(const fs::path&) override { finished = Clock::now(); }
    void exportDidFailed(const fs::path&, const surfkit::ExportErrorRecord&) override { failed = true; }
};

// Seconds of an export: from begin to finish, and the items (begin to the first texture file), the image step
// (to its end) and the asset (to finish).
struct Phases {
    double total = 0, items = 0, images = 0, asset = 0;
    Phases& operator+=(const Phases& other) {
        total += other.total, items += other.items, images += other.images, asset += other.asset;
        return *this;
    }
};

// One export of a fresh box scene (an export empties its scene) into an empty folder; its phases, or none for a
// failure.
std::optional<Phases> exportThroughOperation(const std::shared_ptr<BoxDocument>& document, const fs::path& folder,
                                             PBRDocumentFileType type, const char* extension) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto scene = boxScene();
    const auto node = scene->rootNode()->childNodes().front();
    const auto material = node->geometry()->materials().front();
    material->diffuse()->setContents(bench::syntheticPhoto(mapSize, mapSize));
    // A material of the application has no emission map: without this, a ninth 4K image of the box's own would be
    // encoded beside the material's maps.
    material->emission()->setContents({});
    surfkit::ExportInfo info({}, folder / (std::string("Box.") + extension), document, document, nullptr, type);
    auto exporter = surfkit::SCNExporter::exporterFor(scene, node, info, std::nullopt);
    auto delegate = std::make_shared<TimingDelegate>();
    surfkit::SceneExportOperation(delegate, exporter).execute();
    if (delegate->failed) return std::nullopt;
    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    return Phases{seconds(delegate->begun, delegate->finished), seconds(delegate->begun, delegate->firstFile),
                  seconds(delegate->firstFile, delegate->imagesDone),
                  seconds(delegate->imagesDone, delegate->finished)};
}

void exportBoxThroughOperation(benchmark::State& state, PBRDocumentFileType type, const char* extension) {
    bench::describeThreadLimit();
    const fs::path folder =
        fs::temp_directory_path() / ("lumatex-bench-gltf-" + platform::foundation::UUID().uuidString());
    const auto document = BoxDocument::make();
    // The first export renders the ready-made maps once.
    if (!exportThroughOperation(document, folder, type, extension)) state.SkipWithError("the export failed");
    Phases sum;
    const bench::Meter meter;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
        const auto phases = exportThroughOperation(document, folder, type, extension);
        if (!phases)
            state.SkipWithError("the export failed");
        else
            sum += *phases;
    }
    meter.report(state, mapSize, mapSize);
    const double perRun = 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["begin-to-finish-ms"] = sum.total * perRun;
    state.counters["items-ms"] = sum.items * perRun;
    state.counters["image-step-ms"] = sum.images * perRun;
    state.counters["asset-ms"] = sum.asset * perRun;
    fs::remove_all(folder);
}

BENCHMARK_CAPTURE(exportBoxThroughOperation, glb, PBRDocumentFileType::glTFBinary, "glb")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(exportBoxThroughOperation, embedded, PBRDocumentFileType::glTFEmbedded, "gltf")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(exportBoxThroughOperation, separate, PBRDocumentFileType::glTFPlusBin, "gltf")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(exportBox, glb, PBRDocumentFileType::glTFBinary, "glb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(exportBox, embedded, PBRDocumentFileType::glTFEmbedded, "gltf")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(exportBox, separate, PBRDocumentFileType::glTFPlusBin, "gltf")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
