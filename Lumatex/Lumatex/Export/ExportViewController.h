// The application's one export window: the list of export jobs of every document, newest first, shown in a pinned
// popover below a toolbar progress item; the receiver of every export's callbacks, which it turns into row updates,
// the start, stop and clear notifications, the "Export failed" alert and the hand-over of finished files to its
// delegate. It also drives the exports themselves: through the export service on a snapshot of the document, or in
// this process when the service cannot run it.
//
// Main thread, except the callbacks (beginExport ... exportDidFailed), which may come on any thread: their bodies
// then run on the main queue, in the order of the calls.
#pragma once

#include <QTableWidget>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/App/ExportDriver.h"
#include "Lumatex/Lumatex/Export/ExportCellView.h"
#include "Lumatex/Lumatex/Export/ExportState.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Scene.h"
#include "SurfkitCore/Export/ExportDelegate.h"
#include "SurfkitCore/Export/ExportServiceClient.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace surfkit {
class PBRDocument;
class PBRProjectScene;
} // namespace surfkit

namespace lumatex {

// The workspace of the most recent export start: it gets finished files.
class ExportViewControllerDelegate {
public:
    virtual ~ExportViewControllerDelegate() = default;
    virtual void exportDidFinish(const std::filesystem::path& url) = 0;
    virtual void shareViaAirDrop(const std::filesystem::path&) {}
};

// The lock a service export holds on its document while the snapshot is made and the service reads it.
class ExportDocumentLock {
public:
    virtual ~ExportDocumentLock() = default;
    virtual void lockDocument() = 0;
    virtual void unlockDocument() = 0;
};

class ExportViewController : public surfkit::ui::ViewController, public ExportDriver {
    Q_OBJECT
public:
    using Connector = std::function<std::shared_ptr<platform::ipc::Connection>(
        const std::filesystem::path& source, const std::filesystem::path& destination, const std::string& format,
        const std::optional<surfkit::ExportUserInfo>& userInfo, std::shared_ptr<surfkit::ExportDelegate> listener,
        surfkit::ExportServiceClient::Reply reply, surfkit::ExportServiceClient::ErrorHandler errorHandler)>;
    using AlertHandler = std::function<void(const std::string& message, const std::string& description)>;

    static constexpr const char* didStartNotification = "ExportDidStartNotification";
    static constexpr const char* didStopNotification = "ExportDidStopNotification";
    static constexpr const char* clearNotification = "ExportClearNotification";

    explicit ExportViewController(QObject* parent = nullptr);
    ~ExportViewController() override;

    // --- The list -------------------------------------------------------------------------------------------
    std::vector<ExportStateItem> exportStateItems;
    ExportViewControllerDelegate* delegate = nullptr;
    // The folder under which temporary files of jobs may be deleted (the process's temporary folder).
    std::filesystem::path temporaryRoot;

    // Adds the job at the front, replacing (and cleaning up) an earlier job of the same destination.
    void insertExportItem(ExportStateItem item);
    std::optional<std::size_t> indexOfExportItem(const std::filesystem::path& url) const;
    void removeExportItem(const std::filesystem::path& url);
    void removeAllExportItems() override;
    // ExportDriver: the toolbar progress items' view of the list.
    int exportJobCount() const override { return static_cast<int>(exportStateItems.size()); }
    bool hasExportPopover() const override { return popover_ != nullptr; }
    bool exportPopoverPinned() const override { return popover_ && dontClose_; }
    void showExportPopover(QWidget* anchor) override { showPopover(anchor); }
    void toggleExportPopover(QWidget* anchor) override { togglePopover(anchor); }
    void closeExportPopover() override;
    void reloadData();
    // Content height of the popover: one row per job plus 32.
    int popoverContentHeight() const;
    void updatePopoverContentSize();
    void togglePopover(QWidget* anchor);
    void showPopover(QWidget* anchor);
    surfkit::ui::Popover* popover() const { return popover_; }
    QTableWidget* tableView() const { return tableView_; }
    ExportCellView* cellView(std::size_t row) const;
    // The row's stop or reveal button.
    void buttonAction(int row);
    // The clear button: empties the list, closes the popover, posts the clear notification.
    void clearAction();
    // Whether progress is shown (the list is on screen); tests may force it.
    std::optional<bool> listVisibleOverride;

    // --- Callbacks (any thread) -------------------------------------------------------------------------------
    void beginExport(const std::filesystem::path& url);
    void processingURL(const std::filesystem::path& url);
    void progress(const std::filesystem::path& url, float fraction);
    // A job ends once: the finish or failure of a job that has ended already changes nothing and shows no alert. A
    // finished file job that names an export format remembers its folder for that format.
    void exportDidFinished(const std::filesystem::path& url);
    // The row shows the description; the alert the description and the reason.
    void exportDidFailed(const std::filesystem::path& url, const std::string& description,
                         const std::optional<std::string>& reason = std::nullopt);
    // A delegate that forwards to this window while it lives (each body on the main thread).
    std::shared_ptr<surfkit::ExportDelegate> listener();

    // --- Exports ----------------------------------------------------------------------------------------------
    // Sends the export to the service on a snapshot: the built-in scene's material package, else a copy of the
    // whole document taken under its lock. False when the caller must export in process: no service, no snapshot
    // (a document never saved), or a snapshot that could not be written ("Export service failed").
    bool exportWithService(const std::shared_ptr<surfkit::PBRDocument>& document,
                           const std::shared_ptr<surfkit::PBRProjectScene>& projectScene,
                           const std::filesystem::path& destination, surfkit::PBRDocumentFileType fileType,
                           const std::optional<surfkit::ExportUserInfo>& options,
                           const std::shared_ptr<ExportDocumentLock>& lock);
    // Ends a service connection (the row's stop).
    void invalidateConnection(const std::shared_ptr<platform::ipc::Connection>& connection);
    // Runs the export in this process, 0.1 s later, on a utility thread.
    void exportInProcess(const std::shared_ptr<surfkit::PBRDocument>& document,
                         const std::filesystem::path& destination, platform::scene::ScenePtr scene,
                         platform::scene::NodePtr node, surfkit::PBRDocumentFileType fileType,
                         const std::optional<surfkit::ExportUserInfo>& options);
    // The service first, else in process on a copy of the export node made now; a job that neither can run fails,
    // saying why.
    void startExport(const std::shared_ptr<surfkit::PBRDocument>& document,
                     const std::shared_ptr<surfkit::PBRProjectScene>& projectScene,
                     const std::filesystem::path& destination, surfkit::PBRDocumentFileType fileType,
                     const std::optional<surfkit::ExportUserInfo>& options,
                     const std::shared_ptr<ExportDocumentLock>& lock, const surfkit::NodeConfig* nodeRules);

    // How the service is reached (tests script it); none: the installed service.
    Connector connector;
    AlertHandler alertHandler;

    // A stand-alone scene, read from the scene file, holding deep copies of the export node (itself when it has no
    // children, else its children), its root named "root" unless the file names it, scaled to 0.01 when its
    // bounding radius is above 5; none when the file cannot be read or nothing is left to export.
    static std::optional<std::pair<platform::scene::ScenePtr, platform::scene::NodePtr>>
    makeExportScene(const platform::scene::NodePtr& exportNode, const surfkit::NodeConfig* nodeRules,
                    const std::optional<std::filesystem::path>& sceneFile);
    // The same with the application's "ExportScene.scn".
    static std::optional<std::pair<platform::scene::ScenePtr, platform::scene::NodePtr>>
    makeExportScene(const platform::scene::NodePtr& exportNode, const surfkit::NodeConfig* nodeRules);
    static std::optional<std::filesystem::path> exportSceneFile();
    // Why an export in this process found nothing to export: the informative text of its alert.
    static constexpr const char* noExportNodeReason = "The scene has no node to export.";
    static constexpr const char* nothingToExportReason =
        "Nothing of the scene can be exported: the scene's node rules leave out every node of the export.";
    static constexpr const char* noExportSceneReason = "The application's export scene could not be read.";

signals:
    void exportDidStart();
    void exportDidStop();
    void exportClear();

protected:
    QWidget* loadView() override;

private:
    struct Gate;
    struct ServiceExport;

    void updateExportState(const std::filesystem::path& url, const std::optional<std::string>& error,
                           ExportState state);
    void configureCell(std::size_t row);
    bool listVisible() const;
    void showAlert(const std::string& message, const std::string& description);
    static void endServiceExport(const std::shared_ptr<ServiceExport>& job);
    using Connect = Connector;
    static std::shared_ptr<platform::ipc::Connection>
    defaultConnector(const std::filesystem::path& source, const std::filesystem::path& destination,
                     const std::string& format, const std::optional<surfkit::ExportUserInfo>& userInfo,
                     std::shared_ptr<surfkit::ExportDelegate> listener, surfkit::ExportServiceClient::Reply reply,
                     surfkit::ExportServiceClient::ErrorHandler errorHandler);

    std::shared_ptr<Gate> gate_;
    QWidget* view_ = nullptr;
    QTableWidget* tableView_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    surfkit::ui::Popover* popover_ = nullptr;
    bool dontClose_ = false;
};

} // namespace lumatex
