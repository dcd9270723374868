// A map slider dragged in the program's real document window on the example (at the size a 1600 x 1000 screen opens
// it with), its "Box" selected: the Roughness
// map's contrast slider taken by the mouse and moved in 20 steps, 16 ms apart (a hand's pace), to the right and back
// in turn.
//
//   BM_SliderDragToFrames   for every step, the time from the step to the first frame of the 3D view that shows
//                           its value or a later one of the drag (the map rendered from it in the box's material):
//                           median_ms and p95_ms over all steps (aim <= 50 ms), and to_material_ms, the median part
//                           until the material holds that map.
//   BM_OneStepToFrame       the reference, in the same run: the slider at rest moved one step, to the frame that
//                           shows it.
//   BM_FrameAlone           the 3D view's frame asked for with nothing changed: the frame's own part of both.
//
// Which value a frame shows is found afterwards: each map the material held is compared with the map rendered
// anew, on the spot, at each step's value. Needs an X server: scripts/with-xvfb build/dev/bench/bench_slider_drag
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "bench/QtBenchSupport.h"

namespace {

namespace img = platform::imaging;
using lumatex::ImageItem;

constexpr int kSteps = 20;
constexpr int kStepMilliseconds = 16;

using bench::waitFor;

void pause(int milliseconds) {
    waitFor([] { return false; }, milliseconds);
}

bool samePixels(const img::BitmapPtr& a, const img::BitmapPtr& b) {
    if (!a || !b || a->width() != b->width() || a->height() != b->height() || a->channels() != b->channels() ||
        a->bytesPerRow() != b->bytesPerRow())
        return false;
    return std::memcmp(a->data(), b->data(), std::size_t(a->bytesPerRow()) * std::size_t(a->height())) == 0;
}

double percentile(std::vector<double> values, double at) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * at))];
}

// The example open in the program's window, the box selected, the 3D view's frames and the material's maps noted.
struct Stage {
    std::unique_ptr<lumatex::Application> application;
    std::shared_ptr<lumatex::Document> document;
    lumatex::FilterViewController* maps = nullptr;
    lumatex::SceneView* sceneView = nullptr;
    ImageItem* item = nullptr;
    surfkit::ImageFilterPtr filter;
    platform::scene::MaterialPtr material;
    QElapsedTimer clock;
    // Each frame drawn, with the map the material held then; each map the item showed, as it went into the material.
    std::vector<std::pair<qint64, img::BitmapPtr>> frames, writes;
    std::optional<QString> error;

    Stage() {
        lumatex::WorkspaceController::registerScene();
        lumatex::registerProjectOutline();
        lumatex::SceneViewController::registerScene();
        lumatex::FilterViewController::registerScene();
        application = std::make_unique<lumatex::Application>();
        const auto example = std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        document = application->documentController().openDocument(example);
        if (!document || document->windowControllers().empty()) {
            fail("the example did not open");
            return;
        }
        lumatex::DocumentWindow* window = document->windowControllers().front();
        // The window a 1600 x 1000 screen opens with.
        window->resize(990, 750);
        if (!QTest::qWaitForWindowExposed(window)) {
            fail("the window did not show");
            return;
        }
        auto* workspace = dynamic_cast<lumatex::WorkspaceController*>(window->contentViewController());
        maps = workspace ? dynamic_cast<lumatex::FilterViewController*>(workspace->filterViewController()) : nullptr;
        sceneView = window->findChild<lumatex::SceneView*>();
        if (!maps || !sceneView) {
            fail("the window has no map pane or 3D view");
            return;
        }
        const auto projectScene = document->projectScenes().front();
        workspace->selectNode(projectScene->scene()->nodeWithName("Box"), std::nullopt, projectScene);
        item = maps->itemNamed(surfkit::FilterName::roughness);
        const auto shown = [&] {
            for (ImageItem* each : maps->imageItems())
                if (!each || each->shownImage().isNull()) return false;
            return maps->materials().has_value();
        };
        if (!item || !waitFor(shown, 60000)) {
            fail("the maps did not show");
            return;
        }
        filter = item->imageFilter();
        material = maps->targetMaterial();
        if (!filter || !material) {
            fail("no roughness map or material");
            return;
        }
        for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
            window->activateWindow();
            pause(50);
        }
        maps->collectionView()->ensureWidgetVisible(item->view());
        QTest::mouseClick(item->view(), Qt::LeftButton, {}, QPoint(2, 2));
        if (!waitFor([&] { return maps->selectedImageItem() == item; }, 5000)) {
            fail("no selection");
            return;
        }
        clock.start();
        QObject::connect(sceneView, &lumatex::SceneView::frameShown, sceneView, [this] {
            frames.emplace_back(clock.nsecsElapsed(), material->roughness()->contents().bitmap());
        });
        QObject::connect(item, &ImageItem::imageShown, sceneView,
                         [this] { writes.emplace_back(clock.nsecsElapsed(), filter->filteredImage(0)); });
        settle();
    }
    void fail(const char* why) { error = QString::fromLatin1(why); }

    // Renders done and a frame drawn after the last of them.
    void settle() {
        surfkit::ImageFilterQueue& queue = surfkit::ImageFilter::filterOperationQueue();
        waitFor([&] { return queue.pendingCount() == 0 && queue.operationCount() == 0; }, 30000);
        const std::size_t seen = frames.size();
        sceneView->update();
        waitFor([&] { return frames.size() > seen; }, 10000);
    }

    // The map the filter renders at each value, to tell which value a map of the material was rendered from; the
    // filter is left at the value it had.
    std::map<float, img::BitmapPtr> referenceMaps(const std::vector<float>& values) {
        std::map<float, img::BitmapPtr> maps;
        const float kept = filter->contrast();
        for (float value : values) {
            if (maps.count(value)) continue;
            filter->setContrast(value);
            filter->clearImage();
            maps[value] = filter->filteredImage(0);
        }
        filter->setContrast(kept);
        filter->clearImage();
        item->updateFromFilter(true);
        item->startRendering();
        settle();
        return maps;
    }

    // One drag of the steps' offsets from the knob: for each step the time to the frame that shows it (its value or
    // one after it) and to the material holding that map, in ms; none when a step was never shown.
    struct Step {
        qint64 at = 0;
        float value = 0;
    };
    bool drag(const std::vector<int>& offsets, std::vector<double>& toFrame, std::vector<double>& toMaterial) {
        lumatex::ControlSlider* slider = item->contrastSlider();
        frames.clear();
        writes.clear();
        const QPoint start = slider->knobRect().center();
        // The mouse's events as the window system delivers them to the slider (QTest's own moves wait a while).
        const auto send = [&](QEvent::Type type, QPoint at) {
            QMouseEvent event(type, QPointF(at), slider->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            QApplication::sendEvent(slider, &event);
        };
        send(QEvent::MouseButtonPress, start);
        std::vector<Step> steps;
        for (int offset : offsets) {
            send(QEvent::MouseMove, start + QPoint(offset, 0));
            steps.push_back({clock.nsecsElapsed(), filter->contrast()});
            pause(kStepMilliseconds);
        }
        send(QEvent::MouseButtonRelease, start + QPoint(offsets.back(), 0));
        settle();
        const bool rising = steps.back().value >= steps.front().value;
        std::vector<float> values;
        for (const Step& step : steps)
            values.push_back(step.value);
        const std::map<float, img::BitmapPtr> references = referenceMaps(values);
        // The value each map of the material was rendered from; of values that render the same map, the one the
        // drag reached last.
        const auto valueOf = [&](const img::BitmapPtr& map) -> std::optional<float> {
            std::optional<float> found;
            for (const auto& [value, reference] : references)
                if (samePixels(map, reference) && (!found || rising == (value > *found))) found = value;
            return found;
        };
        std::vector<std::pair<qint64, std::optional<float>>> shownFrames, shownWrites;
        for (const auto& [at, map] : frames)
            shownFrames.emplace_back(at, valueOf(map));
        for (const auto& [at, map] : writes)
            shownWrites.emplace_back(at, valueOf(map));
        const auto shows = [&](const std::optional<float>& shown, float value) {
            return shown && (rising ? *shown >= value : *shown <= value);
        };
        for (const Step& step : steps) {
            const auto first = [&](const auto& list) -> std::optional<qint64> {
                for (const auto& [at, shown] : list)
                    if (at >= step.at && shows(shown, step.value)) return at;
                return std::nullopt;
            };
            const auto frame = first(shownFrames), write = first(shownWrites);
            if (!frame || !write) return false;
            toFrame.push_back(double(*frame - step.at) / 1e6);
            toMaterial.push_back(double(*write - step.at) / 1e6);
        }
        return true;
    }
};

Stage& stage() {
    static Stage* shared = new Stage;
    return *shared;
}

void report(benchmark::State& state, const std::vector<double>& toFrame, const std::vector<double>& toMaterial) {
    state.counters["median_ms"] = percentile(toFrame, 0.5);
    state.counters["p95_ms"] = percentile(toFrame, 0.95);
    state.counters["to_material_ms"] = percentile(toMaterial, 0.5);
    state.counters["steps"] = double(toFrame.size());
}

void BM_SliderDragToFrames(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return state.SkipWithError("no X server for the 3D view");
    Stage& s = stage();
    if (s.error) return state.SkipWithError(qPrintable(*s.error));
    lumatex::ControlSlider* slider = s.item->contrastSlider();
    // A fifth of the slider from the default contrast, where a user tunes a map, and back.
    const int span = slider->width() / 5;
    s.item->setSelectedSliderValue(s.filter->filterDefaults().defaultConstrast);
    s.settle();
    bool right = true;
    std::vector<double> toFrame, toMaterial;
    for (auto _ : state) {
        std::vector<int> offsets;
        for (int step = 1; step <= kSteps; ++step)
            offsets.push_back((right ? 1 : -1) * span * step / kSteps);
        const std::size_t before = toFrame.size();
        if (!s.drag(offsets, toFrame, toMaterial)) return state.SkipWithError("a step never reached a frame");
        double sum = 0;
        for (std::size_t i = before; i < toFrame.size(); ++i)
            sum += toFrame[i];
        state.SetIterationTime(sum / double(toFrame.size() - before) / 1e3);
        right = !right;
    }
    report(state, toFrame, toMaterial);
    if (const auto undo = s.document->undoManager()) undo->removeAllActions();
}

void BM_OneStepToFrame(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return state.SkipWithError("no X server for the 3D view");
    Stage& s = stage();
    if (s.error) return state.SkipWithError(qPrintable(*s.error));
    const int step = s.item->contrastSlider()->width() / 10;
    bool right = true;
    std::vector<double> toFrame, toMaterial;
    for (auto _ : state) {
        const std::size_t before = toFrame.size();
        if (!s.drag({right ? step : -step}, toFrame, toMaterial)) return state.SkipWithError("the step never showed");
        state.SetIterationTime(toFrame[before] / 1e3);
        right = !right;
    }
    report(state, toFrame, toMaterial);
    if (const auto undo = s.document->undoManager()) undo->removeAllActions();
}

// The 3D view's own frame, asked for with nothing changed: the part of the figures above that is the frame's.
void BM_FrameAlone(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return state.SkipWithError("no X server for the 3D view");
    Stage& s = stage();
    if (s.error) return state.SkipWithError(qPrintable(*s.error));
    std::vector<double> times;
    for (auto _ : state) {
        const std::size_t seen = s.frames.size();
        const qint64 asked = s.clock.nsecsElapsed();
        s.sceneView->update();
        waitFor([&] { return s.frames.size() > seen; }, 10000);
        times.push_back(double(s.frames.back().first - asked) / 1e6);
        state.SetIterationTime(times.back() / 1e3);
    }
    state.counters["median_ms"] = percentile(times, 0.5);
}
BENCHMARK(BM_FrameAlone)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderDragToFrames)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneStepToFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    lumatex::setUpProcess();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window goes while the application still runs, so that no render waits for it at the end.
    delete &stage();
    return lumatex::finishApplicationWork() ? 0 : 1;
}
