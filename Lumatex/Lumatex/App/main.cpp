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

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MaterialLibraryInstaller.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/Export/ExportInterface.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/EditVariantViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryViewController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/StandardPaths.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication application(argc, argv);
    lumatex::setUpProcess();
    // The document windows show the workspace (registered before the application fills the empty scenes).
    lumatex::WorkspaceController::registerScene();
    // Each document window gets its toolbar.
    lumatex::DragWindowController::installInDocumentWindows();
    // The left pane's scenes tab shows the project outline.
    lumatex::registerProjectOutline();
    // Below the tabs, the scene material browser; the variant editor opens from a node row's variant pop-up.
    lumatex::registerMaterialList();
    lumatex::registerVariantEditor();
    // The library tab shows the material library.
    lumatex::registerLibraryBrowser();
    // The centre's top shows the 3D view.
    lumatex::SceneViewController::registerScene();
    // The centre's bottom shows the map collection.
    lumatex::FilterViewController::registerScene();
    // The right pane shows the material inspector.
    surfkit::ui::MaterialViewController::registerScene();
    int status = EXIT_SUCCESS;
    {
        lumatex::Application lumatexApplication;
        lumatexApplication.appDelegate().setMaterialLibraryServices(
            std::make_shared<lumatex::MaterialLibraryInstaller>());
        // Exports: the export window and the export panels.
        lumatex::installExportInterface(lumatexApplication.appDelegate());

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
