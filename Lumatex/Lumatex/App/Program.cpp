#include "Lumatex/Lumatex/App/Program.h"

#include <QMainWindow>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/MaterialLibraryInstaller.h"
#include "Lumatex/Lumatex/Export/ExportInterface.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/EditVariantViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryViewController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentInspector.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

namespace lumatex {

namespace {

// The debug window: the document inspector in a window of its own.
std::unique_ptr<QObject> makeDebugWindow() {
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("DebugWindow"));
    window->setWindowTitle(QStringLiteral("Debug"));
    // Owned by the window from here on (the delegate gives it the window as its parent when it shows it).
    auto* inspector = new surfkit::ui::DocumentInspector(window.get());
    window->setCentralWidget(inspector->view());
    window->resize(420, 520);
    return window;
}

void registerProgramScenes() {
    // The document windows show the workspace (registered before the application fills the empty scenes).
    WorkspaceController::registerScene();
    // Each document window gets its toolbar.
    DragWindowController::installInDocumentWindows();
    // The left pane's scenes tab shows the project outline.
    registerProjectOutline();
    // Below the tabs, the scene material browser; the variant editor opens from a node row's variant pop-up.
    registerMaterialList();
    registerVariantEditor();
    // The library tab shows the material library.
    registerLibraryBrowser();
    // The centre's top shows the 3D view.
    SceneViewController::registerScene();
    // The centre's bottom shows the map collection.
    FilterViewController::registerScene();
    // The right pane shows the material inspector.
    surfkit::ui::MaterialViewController::registerScene();
    // Window > Debug shows the document inspector.
    surfkit::ui::registerDocumentInspectorScenes();
    surfkit::ui::Storyboard::registerScene(QString::fromLatin1(AppDelegate::debugStoryboard),
                                           QString::fromLatin1(AppDelegate::debugWindowScene), makeDebugWindow);
}

} // namespace

std::unique_ptr<Application> makeProgram() {
    registerProgramScenes();
    auto application = std::make_unique<Application>();
    application->appDelegate().setMaterialLibraryServices(std::make_shared<MaterialLibraryInstaller>());
    // Exports: the export window and the export panels.
    installExportInterface(application->appDelegate());
    return application;
}

} // namespace lumatex
