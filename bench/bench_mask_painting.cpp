// Painting a 4096 x 4096 mask shown 1024 points wide: one drag event of a stroke (its stamps and the repaint
// request) with the default dodge tip and with a tip of radius 500, and taking the mask image for a change report.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

struct Fixture {
    QTemporaryDir folder;
    platform::foundation::UserDefaults defaults{(folder.path() + QStringLiteral("/bench.json")).toStdString()};
    lumatex::BrushModel model{defaults};
    lumatex::MaskCanvasView view{nullptr, &model, &defaults};

    explicit Fixture(float radius) {
        defaults.setDouble(lumatex::MaskCanvasView::updateTimerKey, 1000); // no report inside the loop
        model.brushStore.update(lumatex::BrushData(lumatex::BrushData::BrushType::dodge, radius, 1, 1, 0.5f));
        view.resize(1024, 1024);
        view.prepareEditing(QSizeF(4096, 4096));
    }
    void send(QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
};

// A drag event 4 points from the last (about one and a half stamps), back and forth along a line.
void dragEvents(benchmark::State& state, float radius) {
    Fixture fixture(radius);
    fixture.send(QEvent::MouseButtonPress, {100, 500});
    double x = 100, step = 4;
    for (auto _ : state) {
        x += step;
        if (x > 900 || x < 100) step = -step;
        fixture.send(QEvent::MouseMove, {x, 500});
    }
    fixture.send(QEvent::MouseButtonRelease, {x, 500});
}

void BM_DragEventDefaultTip(benchmark::State& state) {
    dragEvents(state, 20);
}
BENCHMARK(BM_DragEventDefaultTip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DragEventRadius500(benchmark::State& state) {
    dragEvents(state, 500);
}
BENCHMARK(BM_DragEventRadius500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MaskImageForChangeReport(benchmark::State& state) {
    Fixture fixture(20);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.view.canvasImage());
}
BENCHMARK(BM_MaskImageForChangeReport)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
