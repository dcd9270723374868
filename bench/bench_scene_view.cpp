// Frame times of the 3D view: the built-in scene's box orbited 360 one-degree steps, once in the window's view
// (each step drawn and composed into the window) and once through the offscreen renderer's draw, side by side, at
// 1024 x 600 with 4x multisampling and without tessellation. Reports the median and 95th percentile in ms. Needs an
// X server for the window (scripts/with-xvfb build/dev/bench/bench_scene_view); skips the window without one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Platform/Render/OffscreenRenderer.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace {

constexpr int kWidth = 1024, kHeight = 600, kSteps = 360;

struct Stage {
    std::shared_ptr<surfkit::PBRDocument> document = std::make_shared<surfkit::PBRDocument>();
    surfkit::PBRScenePtr scene;
    platform::scene::NodePtr pov;
    lumatex::CameraController camera;
    Stage() {
        scene = document->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
        if (!scene) return;
        scene->setupDefaultScene();
        scene->setWantsGrid(true);
        pov = surfkit::defaultCameraNode(*scene);
        pov->setTransform({});
        pov->setPosition({0, 0.8, 3});
        if (const auto box = scene->nodeWithName("Box")) camera.target = box->position();
        lumatex::CameraController::clearRoll(*pov);
    }
};

void report(benchmark::State& state, std::vector<double> frames) {
    if (frames.empty()) return;
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
}

void BM_OrbitInTheWindow(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X server for the window");
        return;
    }
    Stage stage;
    if (!stage.scene) {
        state.SkipWithError("no preview scene");
        return;
    }
    lumatex::SceneView view(nullptr, lumatex::SceneView::Mode::Plain);
    view.setScene(stage.scene);
    view.setPointOfView(stage.pov);
    view.resize(kWidth, kHeight);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("the window did not show");
        return;
    }
    QTest::qWait(200);
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        for (int step = 0; step < kSteps; ++step) {
            stage.camera.rotateBy(*stage.pov, 1, 0);
            QElapsedTimer timer;
            timer.start();
            // A frame is done once the widget has drawn it and handed it to the window.
            QEventLoop loop;
            QObject::connect(&view, &QOpenGLWidget::frameSwapped, &loop, &QEventLoop::quit);
            view.update();
            loop.exec();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            frames.push_back(ms);
        }
        double total = 0;
        for (double ms : frames)
            total += ms;
        state.SetIterationTime(total / 1000);
    }
    if (!view.hasRenderer()) state.SkipWithError("no renderer in the window");
    report(state, frames);
}

void BM_OrbitOffscreen(benchmark::State& state) {
    std::string reason;
    auto renderer = platform::render::OffscreenRenderer::create(&reason);
    Stage stage;
    if (!renderer || !stage.scene) {
        state.SkipWithError(("no offscreen renderer: " + reason).c_str());
        return;
    }
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        for (int step = 0; step < kSteps; ++step) {
            stage.camera.rotateBy(*stage.pov, 1, 0);
            QElapsedTimer timer;
            timer.start();
            renderer->draw(stage.scene, stage.pov, kWidth, kHeight, 4);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            frames.push_back(ms);
        }
        double total = 0;
        for (double ms : frames)
            total += ms;
        state.SetIterationTime(total / 1000);
    }
    report(state, frames);
}

BENCHMARK(BM_OrbitInTheWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbitOffscreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    lumatex::setUpProcess();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
