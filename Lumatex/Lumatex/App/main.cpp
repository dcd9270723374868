// lumatex: the application. `lumatex FILE...` opens the files, each in a window of its own (the desktop entry hands
// files over this way); with none it opens a new untitled document. There are no options.
//
// With LUMATEX_STARTUP_BENCH set, the program prints how long it took from its start to the first paint of the first
// document window, to that window complete (its maps rendered and its 3D view showing a frame drawn after them), and
// the longest the event loop was held meanwhile (how long a click would have waited), then saves the document when
// it has changes and quits as the Quit command does, saying so first (bench/bench_session_start measures start-up
// and quit this way).
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/Program.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"

namespace {

// From the first paint of a document window until it is complete: the map renders over, and a frame of its 3D view
// asked for after them shown. Meanwhile a timer ticks every few milliseconds: the longest gap between its ticks is
// how long the event loop was held, which is how long a click would have waited.
class StartupReport : public QObject {
public:
    StartupReport(QElapsedTimer& sinceStart, lumatex::AppDelegate& app) : sinceStart_(sinceStart), app_(app) {}

    // The first document window's; later ones are not looked at.
    void firstPaint(lumatex::DocumentWindow* window) {
        if (painted_) return;
        painted_ = true;
        std::printf("first window drawn after %lld ms\n", static_cast<long long>(sinceStart_.elapsed()));
        std::fflush(stdout);
        window_ = window;
        sinceTick_.start();
        connect(&tick_, &QTimer::timeout, this, &StartupReport::check);
        tick_.start(kTick);
    }

private:
    static constexpr int kTick = 2;

    lumatex::SceneView* sceneView() const {
        auto* workspace =
            window_ ? dynamic_cast<lumatex::WorkspaceController*>(window_->contentViewController()) : nullptr;
        auto* pane = workspace ? workspace->sceneViewController() : nullptr;
        return pane ? dynamic_cast<lumatex::SceneView*>(pane->sceneView()) : nullptr;
    }

    void check() {
        held_ = std::max(held_, sinceTick_.restart() - kTick);
        lumatex::SceneView* view = sceneView();
        if (!view) return;
        auto& renders = surfkit::ImageFilter::filterOperationQueue();
        const bool rendering = renders.isBusy();
        if (!mapsIn_) {
            // The maps are in once the renders have been over for a few ticks in a row; the frame that shows them
            // shows the changes counted when they were first over.
            if (rendering) {
                idleTicks_ = 0;
                return;
            }
            if (idleTicks_++ == 0) changesWithMaps_ = platform::scene::Transaction::changeCount();
            if (idleTicks_ < 5) return;
            mapsIn_ = true;
            view->update();
        }
        if (view->shownSceneChanges() < changesWithMaps_) return;
        tick_.stop();
        std::printf("complete window after %lld ms\n", static_cast<long long>(sinceStart_.elapsed()));
        std::printf("input waited at most %lld ms\n", static_cast<long long>(held_));
        std::fflush(stdout);
        // Quit as a user who has saved: the document saved (what the window's first thumbnail changed in it),
        // then the Quit command.
        const auto document = window_ ? window_->document() : nullptr;
        auto quit = [this](bool) {
            std::printf("quitting after %lld ms\n", static_cast<long long>(sinceStart_.elapsed()));
            std::fflush(stdout);
            app_.performCommand(QString::fromLatin1(lumatex::AppDelegate::terminateSelector), nullptr);
        };
        if (document && document->isDocumentEdited() && lumatex::DocumentController::shared())
            lumatex::DocumentController::shared()->saveDocument(document, quit);
        else
            quit(true);
    }

    QElapsedTimer& sinceStart_;
    lumatex::AppDelegate& app_;
    QPointer<lumatex::DocumentWindow> window_;
    bool painted_ = false;
    QTimer tick_;
    QElapsedTimer sinceTick_;
    qint64 held_ = 0;
    int idleTicks_ = 0;
    bool mapsIn_ = false;
    std::uint64_t changesWithMaps_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication application(argc, argv);
    lumatex::setUpProcess();
    int status = EXIT_SUCCESS;
    {
        // The window tests start the same program through the same function.
        const std::unique_ptr<lumatex::Application> program = lumatex::makeProgram();
        lumatex::Application& lumatexApplication = *program;

        std::unique_ptr<StartupReport> report;
        if (qEnvironmentVariableIsSet("LUMATEX_STARTUP_BENCH")) {
            report = std::make_unique<StartupReport>(sinceStart, lumatexApplication.appDelegate());
            lumatex::DocumentWindow::setFirstPaintObserver([&report](lumatex::DocumentWindow* window) {
                if (report) report->firstPaint(window);
            });
        }

        QStringList files = QCoreApplication::arguments();
        files.removeFirst();
        // Start-up runs once the event loop turns, as the platform's did once launching had finished.
        QTimer::singleShot(0, &lumatexApplication,
                           [&lumatexApplication, files] { lumatexApplication.finishLaunching(files); });
        status = application.exec();
    }
    // The documents and their windows have gone: no worker may still run once main returns.
    if (!lumatex::finishApplicationWork()) {
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit runs no exit handlers: the temporary folder goes here.
        platform::foundation::removeProcessTemporaryFolder();
        std::_Exit(status);
    }
    return status;
}
