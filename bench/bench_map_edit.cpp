// One contrast edit of the example's roughness map in the map collection, from the slider's report to the rendered
// map written into the material: the render on the queue, the hand-over to the main thread, the store in the
// document under undo and the write into the material.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>

#include "Lumatex/Lumatex/App/QtMainQueueBackend.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace {

// Each iteration spans one slider action and the wait until the roughness contents differ from
// those before it; setup and the first render stay outside the timed loop.
void BM_ContrastEditToMaterial(benchmark::State& state) {
    auto document = std::make_shared<surfkit::PBRDocument>();
    document->readContents(std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr",
                           surfkit::PBRDocument::PBRDocumentType);
    document->setFilterSet(std::make_shared<surfkit::FilterSet>(document, document, nullptr));
    auto material = platform::scene::Material::make();
    material->setName(document->configuration().selectedMaterialConfig()->name);
    auto maps = std::make_unique<lumatex::FilterViewController>();
    maps->setStartFilter(false);
    maps->view()->resize(1000, 260);
    maps->setRepresentedObject(document);
    maps->setMaterials(std::vector<platform::scene::MaterialPtr>{material});
    lumatex::ImageItem* item = maps->itemNamed(surfkit::FilterName::roughness);
    const auto filter = item->imageFilter();
    // Processing events here lets work handed to the main thread run while this thread waits; a
    // plain sleep would hold it up. The wait ends at a changed value or after 10000 ms.
    const auto waitForWrite = [&](const platform::scene::Value& before) {
        QElapsedTimer timer;
        timer.start();
        while (material->roughness()->contents() == before && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    waitForWrite(platform::scene::Value());
    bool flip = false;
    for (auto _ : state) {
        // Taken before the edit, since a value read after it could already be the new one, and the
        // wait would then run to its limit.
        const auto before = material->roughness()->contents();
        // Alternates 1.4, 1.2, 1.4 and so on, so that consecutive iterations never ask for the
        // same contrast.
        item->contrastSliderAction(flip ? 1.2 : 1.4);
        flip = !flip;
        waitForWrite(before);
    }
    state.counters["width"] = filter->filteredImageSize().width;
    state.counters["height"] = filter->filteredImageSize().height;
    document->undoManager()->removeAllActions();
    maps.reset();
}
// Wall-clock time, because the main thread's CPU time would leave out rendering done on other
// threads.
BENCHMARK(BM_ContrastEditToMaterial)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed; a non-empty
    // value from the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    platform::foundation::MainQueue::installBackend(std::make_shared<lumatex::QtMainQueueBackend>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
