// The library tab's work on the main thread for each change the folder watcher reports, on a library of 2,000
// materials in 100 folders (10 categories of 10 sub-categories with 20 documents each): the scan of the folder alone,
// and the whole reload (scan, rows rebuilt in a shown outline with every folder open, open folders and selection
// restored).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"

namespace {

namespace fs = std::filesystem;

void makeLibrary(const fs::path& library) {
    for (int category = 0; category < 10; ++category)
        for (int sub = 0; sub < 10; ++sub) {
            const fs::path folder =
                library / ("Category " + std::to_string(category)) / ("Sub-category " + std::to_string(sub));
            fs::create_directories(folder);
            for (int material = 0; material < 20; ++material)
                std::ofstream(folder / ("Material " + std::to_string(material) + ".pbr")) << "{}";
        }
}

void BM_ScanLibrary(benchmark::State& state) {
    std::size_t categories = 0;
    for (auto _ : state) {
        lumatex::ParseMaterialLibraryOperation operation(
            [&](const surfkit::MaterialLibraryTree& tree, std::exception_ptr) { categories = tree.children().size(); });
        operation.execute();
        benchmark::DoNotOptimize(categories);
    }
    if (categories != 10) state.SkipWithError("the library was not scanned");
}
BENCHMARK(BM_ScanLibrary)->Unit(benchmark::kMillisecond);

void BM_ReloadLibrary(benchmark::State& state) {
    lumatex::LibraryViewController browser;
    QWidget* view = browser.view();
    view->resize(300, 600);
    view->show();
    QApplication::processEvents();
    // Every folder open, as after a look through the whole library.
    browser.outline()->expandAll();
    browser.treeControllerObject()->setSelectionIndexPaths({{4, 5, 10}});
    for (auto _ : state) {
        browser.setUpdateSelection(browser.treeControllerObject()->selectionIndexPaths());
        browser.reloadLibrary();
        QApplication::processEvents();
    }
    if (browser.treeControllerObject()->selectionIndexPaths() != std::vector<lumatex::IndexPath>{{4, 5, 10}})
        state.SkipWithError("the selection was not kept");
}
BENCHMARK(BM_ReloadLibrary)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    makeLibrary(lumatex::libraryFolderURL());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
