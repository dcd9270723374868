/*
 * Supplies the application with its export window and the workspace with two panel openers, all as
 * callbacks installed by a single call. Each opener gathers a context from the workspace
 * (document, scene, node, export list and, for maps, the pictures) and passes it to the panel
 * function, which refuses to open when a needed part is null. The casts here may therefore yield
 * null without a check of their own.
 */
#include "Lumatex/Lumatex/Export/ExportInterface.h"

#include <cstring>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/Export/ExportPanel.h"
#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace lumatex {

namespace {

// The picture a map item shows, as straight-alpha RGBA.
platform::imaging::BitmapPtr bitmapOf(const QImage& shown) {
    // An item with no picture gives a null bitmap, which its source then carries.
    if (shown.isNull()) return nullptr;
    const QImage image = shown.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(image.width()) * image.height() * 4);
    // Copied line by line, so the tightly packed buffer (width * 4 bytes a row) does not depend on
    // the stride of the QImage.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * image.width() * 4, image.constScanLine(y),
                    static_cast<std::size_t>(image.width()) * 4);
    return platform::imaging::Bitmap::make(image.width(), image.height(), 4, platform::imaging::ComponentType::UInt8,
                                           platform::imaging::ColorModel::sRGB, std::move(pixels));
}

// The maps of the collection's items, in the given order; an item without a map filter or picture keeps its place.
std::vector<MapsExportSource> mapsOf(WorkspaceController& workspace, const std::vector<surfkit::FilterName>& maps) {
    std::vector<MapsExportSource> sources;
    // Null when the controller is of another class; the loop then still returns one empty source
    // for each requested map.
    auto* collection = dynamic_cast<FilterViewController*>(workspace.filterViewController());
    for (const auto map : maps) {
        MapsExportSource source;
        if (ImageItem* item = collection ? collection->itemNamed(map) : nullptr) {
            if (const auto filter = item->imageFilter()) source.mapName = filter->mapName();
            source.image = bitmapOf(item->shownImage());
        }
        // Pushed even when empty: the maps panel counts the entries for its message and looks for
        // the first one that has a name.
        sources.push_back(std::move(source));
    }
    return sources;
}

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
            // One notifier without state serves every window the factory makes. Being static, it
            // outlives them, so the plain pointer stored as delegate stays valid.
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
            // The view is asked for its window only if it is loaded already; otherwise the panel
            // opens without a parent.
            QWidget* window = workspace.isViewLoaded() ? workspace.view()->window() : nullptr;
            showExportPanel(window, std::move(context));
        },
        [](WorkspaceController& workspace, const std::vector<surfkit::FilterName>& maps) {
            MapsPanelContext context;
            context.document = workspace.representedObject().documentAs<surfkit::PBRDocument>();
            if (!context.document) return;
            // Unlike the panel for a whole export, the node here is the preview's selection, not
            // the document's export node. Without a preview it stays null and no panel opens.
            context.projectScene = context.document->selectedProjectScene();
            // The node selected in the 3D preview.
            if (auto* preview = dynamic_cast<SceneViewController*>(workspace.sceneViewController()))
                context.node = preview->selectedNode();
            context.exportViewController = dynamic_cast<ExportViewController*>(workspace.exportViewController());
            context.maps = mapsOf(workspace, maps);
            QWidget* window = workspace.isViewLoaded() ? workspace.view()->window() : nullptr;
            showExportMapsPanel(window, std::move(context));
        });
}

} // namespace lumatex
