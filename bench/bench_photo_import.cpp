// A 48 MP photo (8000 x 6000 JPEG) imported as a user imports one: a file dropped on the window, decoded by our own
// decoders, shown in the "Import Photo" window with its crop editor, and, after Apply, the nine maps of the material
// made from it shown in the map collection.
//
//   BM_DecodePhoto           the reference: decoding the photo alone.
//   BM_ImportToWindowShown   from the drop to the crop editor of the import window shown.
//   BM_ApplyToNineMaps       from Apply to the ninth map item having shown its map.
//
// Each reports the peak of the process's resident memory over its start (the application set up, nothing open), in
// bytes a photo pixel (peak_bytes_per_photo_pixel; aim <= 40): for the import, over the drop to the window shown; for
// Apply, over the whole road from the drop to the nine maps. The photo is written by a child run of this program
// (--write-photo FILE), so that the parent's memory at start holds none of the work of making it. Runs under the
// offscreen platform without a display.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"
#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Imaging/IdleMemory.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "bench/BenchSupport.h"
#include "bench/QtBenchSupport.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using surfkit::PBRDocument;

constexpr int kPhotoWidth = 8000, kPhotoHeight = 6000;
constexpr double kPhotoPixels = double(kPhotoWidth) * kPhotoHeight;

// A figure of this process's memory from /proc/self/status, in bytes ("VmRSS", "VmHWM").
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stod(line.substr(std::strlen(field) + 1)) * 1024;
    return 0;
}

// Starts a new peak from a clean state: the memory the imaging layer and malloc keep after earlier runs goes back to
// the system first, then the kernel sets the peak back to what is resident now.
void resetPeak() {
    platform::imaging::releaseIdleMemory();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double startMemory = 0;

// A photo-like picture (the benchmarks' synthetic photo), so that the codec and the filters work as on a real photo.
int writePhoto(const fs::path& file) {
    platform::foundation::writeFileAtomically(file,
                                              img::encodeJPEG(*bench::syntheticPhoto(kPhotoWidth, kPhotoHeight), 0.9));
    return fs::exists(file) ? 0 : 1;
}

const fs::path& photoPath() {
    static const fs::path photo = [] {
        const fs::path folder =
            fs::temp_directory_path() / ("bench-import-" + platform::foundation::UUID().uuidString());
        fs::create_directories(folder);
        return bench::runChild("--write-photo", (folder / "photo.jpg").string()) ? folder / "photo.jpg" : fs::path();
    }();
    return photo;
}

using bench::waitFor;

// A document of one material, the importer of its window and its map collection.
struct Import {
    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    platform::scene::MaterialPtr material = platform::scene::Material::make();
    std::unique_ptr<lumatex::PhotoImporter> importer;
    std::unique_ptr<lumatex::FilterViewController> maps;
    std::set<lumatex::ImageItem*> shown;

    Import() {
        document->modifyConfiguration([](surfkit::Configuration& configuration) {
            configuration.materials = {"Photo"};
            configuration.materialConfig = {{"Photo", surfkit::MaterialConfig("Photo")}};
            configuration.setCurrentMaterial("Photo", {});
        });
        document->setFilterSet(std::make_shared<surfkit::FilterSet>(document, document, nullptr));
        material->setName("Photo");
        importer = std::make_unique<lumatex::PhotoImporter>([this] { return document; }, nullptr);
    }
    ~Import() {
        if (const auto undo = document->undoManager()) undo->removeAllActions();
        maps.reset();
        importer.reset();
    }

    lumatex::FilterPreviewViewController* container() const {
        auto* import = importer->importViewController();
        return import ? import->filterPreviewController() : nullptr;
    }
    // Drops the photo on the window; true once the crop editor shows.
    bool dropToEditor() {
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(photoPath().string()))});
        if (!importer->readSelectionFrom(&dropped)) return false;
        return waitFor(
            [&] {
                auto* preview = container();
                return preview && preview->editorWindow() && preview->editorWindow()->isVisible() &&
                       preview->editController();
            },
            120000);
    }
    // Applies the crop; true once the map collection shows all nine maps of the imported photo.
    bool applyToNineMaps() {
        container()->editController()->applyButton()->click();
        if (!document->imageFileFor("Photo")) return false;
        // What the window does when the material's photo changed.
        maps = std::make_unique<lumatex::FilterViewController>();
        maps->view()->resize(1000, 260);
        maps->view()->show();
        for (lumatex::ImageItem* item : maps->imageItems())
            QObject::connect(item, &lumatex::ImageItem::imageShown, maps->view(), [this, item] { shown.insert(item); });
        maps->setRepresentedObject(document);
        maps->setMaterials(std::vector<platform::scene::MaterialPtr>{material});
        return waitFor([&] { return shown.size() == lumatex::FilterViewController::numberOfItems; }, 120000);
    }
};

void reportPeak(benchmark::State& state, double peak) {
    state.counters["peak_bytes_per_photo_pixel"] = (peak - startMemory) / kPhotoPixels;
    state.counters["start_MiB"] = startMemory / (1 << 20);
    state.counters["peak_MiB"] = peak / (1 << 20);
}

// The reference: the decoder alone, the floor of the import's time.
void BM_DecodePhoto(benchmark::State& state) {
    if (photoPath().empty()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state)
        benchmark::DoNotOptimize(img::decodeImageFile(photoPath()));
}
BENCHMARK(BM_DecodePhoto)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One road per iteration, from a clean state: the drop to the import window, and with nineMaps Apply to the nine
// maps; only that last part is timed with nineMaps. The peak covers the whole road.
void measureRoad(benchmark::State& state, bool nineMaps) {
    if (photoPath().empty()) return state.SkipWithError("the photo could not be written");
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto import = std::make_unique<Import>();
        resetPeak();
        if (!nineMaps) state.ResumeTiming();
        if (!import->dropToEditor()) return state.SkipWithError("the crop editor did not show");
        if (nineMaps) {
            state.ResumeTiming();
            if (!import->applyToNineMaps()) return state.SkipWithError("the nine maps did not show");
        }
        state.PauseTiming();
        peak = std::max(peak, statusBytes("VmHWM:"));
        import.reset();
        waitFor([] { return false; }, 200);
        state.ResumeTiming();
    }
    reportPeak(state, peak);
}

void BM_ImportToWindowShown(benchmark::State& state) {
    measureRoad(state, false);
}
BENCHMARK(BM_ImportToWindowShown)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyToNineMaps(benchmark::State& state) {
    measureRoad(state, true);
}
BENCHMARK(BM_ApplyToNineMaps)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-photo") == 0) return writePhoto(argv[2]);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    lumatex::setUpProcess();
    if (photoPath().empty()) return 1;
    startMemory = statusBytes("VmRSS:");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(photoPath().parent_path(), ignored);
    return lumatex::finishApplicationWork() ? 0 : 1;
}
