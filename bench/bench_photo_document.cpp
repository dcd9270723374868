// A document of working size in the map collection and the 3D view: a package whose material's photo is
// 4032 x 3024 (12 MP), as the application opens it.
//
//   BM_MemoryAfterFirstMaps    the growth of the process's resident memory from its start (the application set up,
//                              nothing open) to the package open with all nine maps shown, in bytes a photo pixel
//                              (aim <= 40), at once and (settled_...) once renders have stopped for a while. Runs
//                              first, once, so that nothing else has touched the heap.
//   BM_OpenPackageToNineMaps   from reading the package to the ninth map item having shown its map and the pane
//                              having painted (aim <= 0.5 s on 8 cores; `taskset -c 0-7` for 8), with the part
//                              before the renders (reading the package and decoding its photo) as read_ms.
//   BM_SliderToDrawnFrame      the roughness contrast slider moved, to the next frame of a 1280 x 720 3D view (no
//                              tessellation) drawn with the re-rendered map in the box's material (aim <= 50 ms).
//                              Needs an X server: scripts/with-xvfb build/dev/bench/bench_photo_document
//
// The package is written by a child run of this program (--write-package FOLDER), so that the parent's memory at start
// holds none of the work of making the photo.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "bench/BenchSupport.h"
#include "bench/QtBenchSupport.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using surfkit::PBRDocument;

constexpr int kPhotoWidth = 4032, kPhotoHeight = 3024;
const std::string packageType = PBRDocument::PBRPackageDocumentType;

// Resident memory of this process in bytes (VmRSS).
double residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024;
    return 0;
}

double startMemory = 0;

// A photo-like picture: smooth shapes with fine noise, so that the codec and the filters work as on a real photo.
img::BitmapPtr photo() {
    auto bitmap = img::Bitmap::allocate(kPhotoWidth, kPhotoHeight, 3, img::ComponentType::UInt8, img::ColorModel::sRGB);
    std::uint8_t* pixels = bitmap->mutableData();
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < kPhotoHeight; ++y)
        for (int x = 0; x < kPhotoWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            for (int c = 0; c < 3; ++c)
                pixels[(std::size_t(y) * kPhotoWidth + x) * 3 + c] =
                    static_cast<std::uint8_t>((x / 9 + y / 7 + c * 50) % 180 + (noise >> (8 * c)) % 40);
        }
    return bitmap;
}

// The child's work: the photo as a JPEG and a package of one material made from it, saved in folder.
int writePackage(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path photoPath = folder / "photo.jpg";
    const auto picture = photo();
    platform::foundation::writeFileAtomically(photoPath, img::encodeJPEG(*picture, 0.9));
    auto document = std::make_shared<PBRDocument>();
    auto set = std::make_shared<surfkit::FilterSet>(document, document, nullptr);
    document->modifyConfiguration([&](surfkit::Configuration& configuration) {
        configuration.materials.clear();
        configuration.materialConfig.clear();
        surfkit::MaterialConfig record("Photo");
        record.setImageFile(photoPath.string());
        for (const auto& filter : *set->filters())
            record.setFilterSetting(filter->defaultFilterSetting(), filter->identifier());
        configuration.materials.push_back("Photo");
        configuration.materialConfig["Photo"] = record;
    });
    set->setSourceImage(picture);
    document->setFilterSet(set);
    document->save(folder / "Photo.pbrp", packageType, platform::foundation::Document::SaveOperation::saveAs);
    return fs::exists(folder / "Photo.pbrp") ? 0 : 1;
}

const fs::path& packagePath() {
    static const fs::path package = [] {
        const fs::path folder =
            fs::temp_directory_path() / ("bench-photo-" + platform::foundation::UUID().uuidString());
        return bench::runChild("--write-package", folder.string()) ? folder / "Photo.pbrp" : fs::path();
    }();
    return package;
}

using bench::waitFor;

// The package open in a map collection, as a document window holds it.
struct OpenDocument {
    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    platform::scene::MaterialPtr material = platform::scene::Material::make();
    std::unique_ptr<lumatex::FilterViewController> maps = std::make_unique<lumatex::FilterViewController>();
    std::set<lumatex::ImageItem*> shown;
    double readMilliseconds = 0; // reading the package and decoding its photo, on the main thread

    // Reads the package and binds the collection; returns once all nine items showed their maps (false after 60 s).
    bool open(const fs::path& package) {
        maps->view()->resize(1000, 260);
        maps->view()->show();
        for (lumatex::ImageItem* item : maps->imageItems())
            QObject::connect(item, &lumatex::ImageItem::imageShown, maps->view(), [this, item] { shown.insert(item); });
        QElapsedTimer clock;
        clock.start();
        document->readContents(package, packageType);
        // Reading the package made the document's filter set, with the photo decoded; a window makes one only
        // when there is none.
        if (!document->filterSet())
            document->setFilterSet(std::make_shared<surfkit::FilterSet>(document, document, nullptr));
        readMilliseconds = double(clock.nsecsElapsed()) / 1e6;
        material->setName(document->configuration().selectedMaterialConfig()->name);
        maps->setRepresentedObject(document);
        maps->setMaterials(std::vector<platform::scene::MaterialPtr>{material});
        const bool done = waitFor([&] { return shown.size() == lumatex::FilterViewController::numberOfItems; }, 60000);
        maps->view()->repaint();
        return done;
    }
    ~OpenDocument() {
        if (const auto undo = document->undoManager()) undo->removeAllActions();
        maps.reset();
    }
};

void BM_MemoryAfterFirstMaps(benchmark::State& state) {
    if (packagePath().empty()) return state.SkipWithError("the package could not be written");
    for (auto _ : state) {
        OpenDocument open;
        if (!open.open(packagePath())) return state.SkipWithError("the nine maps did not show");
        state.counters["bytes_per_photo_pixel"] =
            (residentBytes() - startMemory) / (double(kPhotoWidth) * double(kPhotoHeight));
        state.counters["start_MiB"] = startMemory / (1 << 20);
        state.counters["held_MiB"] = residentBytes() / (1 << 20);
        // What malloc hands out at this moment and keeps freed; the rest of held_MiB is not malloc's (large bitmaps
        // have mappings of their own), or was there at start.
        const struct mallinfo2 heap = mallinfo2();
        state.counters["heap_in_use_MiB"] = double(heap.uordblks + heap.hblkhd) / (1 << 20);
        state.counters["heap_kept_free_MiB"] = double(heap.fordblks) / (1 << 20);
        // The same a while later, with nothing rendering: what an open document holds while the user looks at it.
        state.PauseTiming();
        QElapsedTimer settling;
        settling.start();
        const auto settled = std::chrono::milliseconds(surfkit::ImageFilterQueue::idleMemoryDelay).count() + 1000;
        waitFor([&] { return settling.elapsed() > settled; }, int(settled) + 1000);
        state.counters["settled_bytes_per_photo_pixel"] =
            (residentBytes() - startMemory) / (double(kPhotoWidth) * double(kPhotoHeight));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MemoryAfterFirstMaps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenPackageToNineMaps(benchmark::State& state) {
    if (packagePath().empty()) return state.SkipWithError("the package could not be written");
    std::vector<double> reads;
    for (auto _ : state) {
        state.PauseTiming();
        auto open = std::make_unique<OpenDocument>();
        state.ResumeTiming();
        if (!open->open(packagePath())) return state.SkipWithError("the nine maps did not show");
        state.PauseTiming();
        reads.push_back(open->readMilliseconds);
        open.reset();
        state.ResumeTiming();
    }
    // The part of the time before the renders start.
    std::sort(reads.begin(), reads.end());
    if (!reads.empty()) state.counters["read_ms"] = reads[reads.size() / 2];
}
BENCHMARK(BM_OpenPackageToNineMaps)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SliderToDrawnFrame(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return state.SkipWithError("no X server for the 3D view");
    if (packagePath().empty()) return state.SkipWithError("the package could not be written");
    // The box of the live preview scene wears the collection's material.
    auto stage = std::make_shared<PBRDocument>();
    const auto scene = stage->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
    if (!scene) return state.SkipWithError("no preview scene");
    scene->setupDefaultScene();
    const auto box = scene->nodeWithName("Box");
    if (!box || !box->geometry() || box->geometry()->materials().empty())
        return state.SkipWithError("no box in the scene");
    OpenDocument open;
    open.material = box->geometry()->materials().front();
    if (!open.open(packagePath())) return state.SkipWithError("the nine maps did not show");
    const auto pov = surfkit::defaultCameraNode(*scene);
    pov->setTransform({});
    pov->setPosition({0, 0.8, 3});
    lumatex::SceneView view(nullptr, lumatex::SceneView::Mode::Plain);
    view.setScene(scene);
    view.setPointOfView(pov);
    view.resize(1280, 720);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return state.SkipWithError("the window did not show");
    int swapped = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 swappedAt = 0;
    QObject::connect(&view, &lumatex::SceneView::frameShown, &view, [&] {
        ++swapped;
        swappedAt = clock.nsecsElapsed();
    });
    // The first frame builds what every later one reuses.
    view.update();
    if (!waitFor([&] { return swapped > 0; }, 60000)) return state.SkipWithError("no first frame");
    if (!view.hasRenderer()) return state.SkipWithError("no renderer in the window");
    lumatex::ImageItem* item = open.maps->itemNamed(surfkit::FilterName::roughness);
    bool flip = false;
    int redrawnByItself = 0;
    std::vector<double> toMaterial, toFrame;
    for (auto _ : state) {
        const auto before = open.material->roughness()->contents();
        const qint64 moved = clock.nsecsElapsed();
        const int seen = swapped;
        item->contrastSliderAction(flip ? 1.2 : 1.4);
        flip = !flip;
        if (!waitFor([&] { return !(open.material->roughness()->contents() == before); }, 20000))
            return state.SkipWithError("the map never reached the material");
        const qint64 written = clock.nsecsElapsed();
        // The frame that shows it: one the view draws by itself within 0.1 s of the write; else the time is that of
        // the write plus a frame asked for at once.
        double seconds = 0;
        if (waitFor([&] { return swapped > seen && swappedAt >= written; }, 100)) {
            ++redrawnByItself;
            seconds = double(swappedAt - moved) / 1e9;
        } else {
            const int waiting = swapped;
            const qint64 asked = clock.nsecsElapsed();
            view.update();
            if (!waitFor([&] { return swapped > waiting; }, 20000)) return state.SkipWithError("no frame drawn");
            seconds = double(written - moved + swappedAt - asked) / 1e9;
        }
        state.SetIterationTime(seconds);
        toMaterial.push_back(double(written - moved) / 1e6);
        toFrame.push_back(seconds * 1e3 - toMaterial.back());
    }
    // The two parts of the time: the render until the material holds the new map, and the frame after it.
    for (auto* part : {&toMaterial, &toFrame})
        std::sort(part->begin(), part->end());
    if (!toMaterial.empty()) {
        state.counters["to_material_ms"] = toMaterial[toMaterial.size() / 2];
        state.counters["frame_ms"] = toFrame[toFrame.size() / 2];
    }
    state.counters["redrawn_by_itself"] = redrawnByItself;
}
BENCHMARK(BM_SliderToDrawnFrame)->Iterations(10)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-package") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        lumatex::setUpProcess();
        return writePackage(argv[2]);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    lumatex::setUpProcess();
    startMemory = residentBytes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!packagePath().empty()) {
        std::error_code ignored;
        fs::remove_all(packagePath().parent_path(), ignored);
    }
    return lumatex::finishApplicationWork() ? 0 : 1;
}
