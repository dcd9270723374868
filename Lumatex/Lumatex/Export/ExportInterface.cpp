#include "Lumatex/Lumatex/Export/ExportInterface.h"

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/Export/ExportPanel.h"
#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace lumatex {

namespace {

// Finished files become the "Export finished" notification.
class FinishedNotifier : public ExportViewControllerDelegate {
public:
    void exportDidFinish(const std::filesystem::path& url) override {
        if (AppDelegate* app = AppDelegate::shared()) app->postExportFinishedNotification(url, true);
    }
};

} // namespace

void installExportInterface(AppDelegate& app) {
    {
        app.setExportDriverFactory([] {
            auto window = std::make_unique<ExportViewController>();
            window->view();
            static FinishedNotifier notifier;
            window->delegate = &notifier;
            return std::unique_ptr<ExportDriver>(std::move(window));
        });
    }
    WorkspaceController::setExportPanelHooks(
        [](WorkspaceController& workspace, const std::string& format) {
            ExportPanelContext context;
            context.document = workspace.representedObject().documentAs<surfkit::PBRDocument>();
            if (!context.document) return;
            context.projectScene = context.document->selectedProjectScene();
            context.exportNode = context.document->exportNode();
            context.format = format;
            context.exportViewController = dynamic_cast<ExportViewController*>(workspace.exportViewController());
            QWidget* window = workspace.isViewLoaded() ? workspace.view()->window() : nullptr;
            showExportPanel(window, std::move(context));
        },
        nullptr);
}

} // namespace lumatex
