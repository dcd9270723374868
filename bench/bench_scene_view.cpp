// Frame times of the 3D view in a window at 1280 x 720, against the floor the same software GL sets:
//
//   BM_EmptyGLWindow          the reference: a GL widget of the same size that only clears, one frame per update,
//                             timed from the update to the frame handed to the window.
//   BM_OrbitInTheWindow       the built-in scene's box with 2048 x 2048 diffuse, normal, roughness and displacement
//                             maps, tessellated as the live view tessellates a displaced box (adaptive, the default
//                             edge length), orbited by a left drag of 360 moves of 5 pixels: each move timed until
//                             the view shows the frame drawn for it (aim: median <= 25 ms, 95th <= 40 ms).
//                             "full_frames" counts the frames drawn in full during the drag (0: all of them drawn
//                             at the moving cost); "refine_ms" is from the release to the frame drawn in full.
//
// Reports the median and 95th percentile in ms. Needs an X server: scripts/with-xvfb
// build/release/bench/bench_scene_view
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Platform/Foundation/WorkerPool.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kSteps = 360, kMapSize = 2048;

namespace img = platform::imaging;
using platform::scene::Value;

template <typename Fill> img::BitmapPtr map(int channels, img::ColorModel model, Fill fill) {
    return bench::filledMap(kMapSize, channels, model, fill);
}

struct Stage {
    std::shared_ptr<surfkit::PBRDocument> document = std::make_shared<surfkit::PBRDocument>();
    surfkit::PBRScenePtr scene;
    platform::scene::NodePtr pov;
    Stage() {
        scene = document->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
        if (!scene) return;
        scene->setupDefaultScene();
        scene->setWantsGrid(true);
        pov = surfkit::defaultCameraNode(*scene);
        pov->setTransform({});
        pov->setPosition({0, 0.8, 3});
        const auto box = scene->nodeWithName("Box");
        if (!box || !box->geometry() || !box->geometry()->firstMaterial()) return;
        const auto material = box->geometry()->firstMaterial();
        material->setLightingModelName(platform::scene::LightingModel::physicallyBased);
        material->diffuse()->setContents(Value(map(3, img::ColorModel::sRGB, [](int x, int y, std::uint8_t* o) {
            o[0] = std::uint8_t(x * 7 ^ y * 3);
            o[1] = std::uint8_t(x ^ y);
            o[2] = std::uint8_t(y);
        })));
        material->normal()->setContents(Value(map(3, img::ColorModel::sRGB, [](int x, int y, std::uint8_t* o) {
            o[0] = std::uint8_t(128 + 60 * std::sin(x * 0.05));
            o[1] = std::uint8_t(128 + 60 * std::sin(y * 0.05));
            o[2] = 220;
        })));
        material->roughness()->setContents(Value(map(1, img::ColorModel::linearGrey, [](int x, int y, std::uint8_t* o) {
            o[0] = std::uint8_t(100 + ((x / 64 + y / 64) % 2) * 100);
        })));
        material->displacement()->setContents(
            Value(map(1, img::ColorModel::linearGrey, [](int x, int y, std::uint8_t* o) {
                o[0] = std::uint8_t(127.5 + 127.5 * std::sin(x * 0.02) * std::cos(y * 0.02));
            })));
        material->displacement()->setIntensity(0.05);
        // As the live view tessellates a displaced box.
        scene->configTesselation(true, box);
    }
};

void report(benchmark::State& state, std::vector<double> frames) {
    if (frames.empty()) return;
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
}

// Turns the event loop, sleeping between events, until done or the time is up.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(10); // wakes the loop to look at the time
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class EmptyGLWidget : public QOpenGLWidget, protected QOpenGLFunctions {
protected:
    void initializeGL() override { initializeOpenGLFunctions(); }
    void paintGL() override {
        glClearColor(0.2f, 0.2f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

void BM_EmptyGLWindow(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return state.SkipWithError("no X server for the window");
    EmptyGLWidget view;
    view.resize(kWidth, kHeight);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return state.SkipWithError("the window did not show");
    QTest::qWait(200);
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        for (int step = 0; step < kSteps; ++step) {
            QElapsedTimer timer;
            timer.start();
            QEventLoop loop;
            QObject::connect(&view, &QOpenGLWidget::frameSwapped, &loop, &QEventLoop::quit);
            view.update();
            loop.exec();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        double total = 0;
        for (double ms : frames)
            total += ms;
        state.SetIterationTime(total / 1000);
    }
    report(state, frames);
}

void mouse(QWidget& view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

void BM_OrbitInTheWindow(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return state.SkipWithError("no X server for the window");
    Stage stage;
    if (!stage.scene) return state.SkipWithError("no preview scene");
    lumatex::SceneView view(nullptr, lumatex::SceneView::Mode::Plain);
    view.setScene(stage.scene);
    view.setPointOfView(stage.pov);
    if (const auto box = stage.scene->nodeWithName("Box")) view.cameraController().target = box->position();
    view.resize(kWidth, kHeight);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return state.SkipWithError("the window did not show");
    // Until the view is still and drawn in full: programs compiled, maps uploaded, tessellation kept.
    if (!waitFor([&] { return view.shownQuality() == lumatex::SceneView::FrameQuality::full; }, 120000))
        return state.SkipWithError("no frame drawn in full");
    std::vector<double> frames;
    int fullDuringDrag = 0;
    double refine = 0;
    for (auto _ : state) {
        frames.clear();
        QPointF at(kWidth / 2.0, kHeight / 2.0);
        mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
        for (int step = 0; step < kSteps; ++step) {
            at += QPointF(5, 0);
            QElapsedTimer timer;
            timer.start();
            mouse(view, QEvent::MouseMove, at, Qt::LeftButton);
            // The move asks for a frame when the view next paints: the frame for it is the one asked for then.
            view.repaint();
            const std::uint64_t asked = view.requestedFrame();
            if (!waitFor([&] { return view.shownFrame() >= asked; }, 20000))
                return state.SkipWithError("a frame did not come");
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (view.shownQuality() == lumatex::SceneView::FrameQuality::full) ++fullDuringDrag;
        }
        QElapsedTimer released;
        released.start();
        mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
        if (!waitFor([&] { return view.shownQuality() == lumatex::SceneView::FrameQuality::full; }, 60000))
            return state.SkipWithError("no frame drawn in full after the drag");
        refine = double(released.nsecsElapsed()) / 1e6;
        double total = 0;
        for (double ms : frames)
            total += ms;
        state.SetIterationTime(total / 1000);
    }
    report(state, frames);
    state.counters["full_frames"] = fullDuringDrag;
    state.counters["refine_ms"] = refine;
}

BENCHMARK(BM_EmptyGLWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbitInTheWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
