// lumatex: the application. `lumatex FILE...` opens the files, each in a window of its own (the desktop entry hands
// files over this way); with none it opens a new untitled document. There are no options.
//
// With LUMATEX_STARTUP_BENCH set, the program prints how long it took from its start to the first drawn document
// window and quits (bench/startup measures start-up this way).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/Program.h"
#include "Platform/Foundation/StandardPaths.h"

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

        if (qEnvironmentVariableIsSet("LUMATEX_STARTUP_BENCH"))
            lumatex::DocumentWindow::setFirstPaintObserver([&sinceStart](lumatex::DocumentWindow*) {
                std::printf("first window drawn after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });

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
