/*
 * Keeps the list of export jobs shown in a popover and runs a document export, first through the
 * export service and otherwise in this process. startExport tries exportWithService; when that
 * returns false it builds a scene with makeExportScene and hands it to exportInProcess. Both
 * routes report through listener(), whose calls reach beginExport, processingURL, progress,
 * exportDidFinished and exportDidFailed on the main thread. Those methods find their job by its
 * path in exportStateItems, so a job has to be inserted under the same destination before its
 * export starts. exportStateItems is the model and the table rows are redrawn from it, with the
 * newest job first.
 */
#include "Lumatex/Lumatex/Export/ExportViewController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>
#include <mutex>
#include <set>
#include <stdexcept>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/IPC/ConnectionError.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "SurfkitCore/Export/ExportInfo.h"
#include "SurfkitCore/Export/ExportRunner.h"
#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitUI/Controls/BorrowedViewController.h"
#include "SurfkitUI/Controls/FileRevealer.h"

namespace fs = std::filesystem;
using platform::foundation::MainQueue;
using platform::ipc::Connection;
using platform::ipc::ConnectionError;

namespace lumatex {

// The window as the callbacks of other threads see it: cleared on the main thread when the window goes, read only
// there.
struct ExportViewController::Gate {
    ExportViewController* target = nullptr;
};

// One service export: its connection, snapshot and the lock it took, released once.
struct ExportViewController::ServiceExport {
    // Shared by the reply and the error handler, which keep it alive while the service works; the
    // list item holds a weak reference to the connection.
    std::shared_ptr<Connection> connection;
    fs::path destination;
    std::optional<fs::path> snapshotFolder;
    // Set once lockDocument() has returned, so endServiceExport releases nothing when this export
    // holds no lock.
    std::shared_ptr<ExportDocumentLock> lock;
    // Lets the reply, the error handler and the early exits call endServiceExport without agreeing
    // on which of them comes first.
    bool ended = false;
};

namespace {

// Runs the body now on the main thread, else later on the main queue.
void onMain(std::function<void()> body) {
    // On the main thread the body has finished when this returns, so a caller there can rely on
    // the order of its calls: startExport's beginExport is complete before its exportDidFailed
    // runs.
    if (MainQueue::isMain())
        body();
    else
        MainQueue::async(std::move(body));
}

// Compares whole path components after removing "." and "..", without touching the disk. With
// folder /tmp, /tmp/a/x.obj is inside, while /tmpfoo/x and /tmp/../etc/x are not. The folder
// itself does not count as inside, which keeps removeExportItem from deleting the temporary root.
bool isInside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    const fs::path p = path.lexically_normal();
    const fs::path f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue; // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    // For /tmp/a and /tmp the loop consumes "/" and "tmp" and leaves "a", so the answer is true;
    // for /tmp and /tmp nothing is left and it is false.
    return pi != p.end();
}

void removeFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Receives export callbacks on whatever thread they arrive and passes them to the window on the
// main thread. Arguments are copied into the closures, because the caller's references may be gone
// by the time the main queue runs them.
class Listener : public surfkit::ExportDelegate {
public:
    explicit Listener(std::shared_ptr<void> gate) : gate_(std::move(gate)) {}
    void beginExport(const fs::path& url) override {
        forward([url](ExportViewController& w) { w.beginExport(url); });
    }
    void processingURL(const fs::path& url) override {
        forward([url](ExportViewController& w) { w.processingURL(url); });
    }
    void progress(const fs::path& url, float fraction) override {
        forward([url, fraction](ExportViewController& w) { w.progress(url, fraction); });
    }
    void exportDidFinished(const fs::path& url) override {
        forward([url](ExportViewController& w) { w.exportDidFinished(url); });
    }
    void exportDidFailed(const fs::path& url, const surfkit::ExportErrorRecord& error) override {
        forward([url, text = error.localizedDescription, reason = error.localizedFailureReason](
                    ExportViewController& w) { w.exportDidFailed(url, text, reason); });
    }

    // Has to be set before the first callback; listener() does so. It is called on the main thread
    // only, since it reads the gate.
    std::function<ExportViewController*()> target;

private:
    void forward(std::function<void(ExportViewController&)> call) {
        // Captures a copy of target rather than this, so a queued call still works after the
        // listener has been destroyed. A null window drops the call.
        onMain([target = target, call = std::move(call)] {
            if (ExportViewController* window = target()) call(*window);
        });
    }
    std::shared_ptr<void> gate_;
};

} // namespace

ExportViewController::ExportViewController(QObject* parent)
    : ViewController(parent), temporaryRoot(fs::temp_directory_path()), gate_(std::make_shared<Gate>()) {
    gate_->target = this;
}

ExportViewController::~ExportViewController() {
    // Comes first: callbacks already queued hold the gate, not the window, and from here on they
    // find null and return.
    gate_->target = nullptr;
    delegate = nullptr;
    if (popover_) popover_->close();
    // Also deletes the jobs' temporary files, so these do not outlive the window.
    removeAllExportItems();
}

QWidget* ExportViewController::loadView() {
    view_ = new QWidget;
    view_->setObjectName(QStringLiteral("ExportView"));
    tableView_ = new QTableWidget(0, 1, view_);
    tableView_->setObjectName(QStringLiteral("ExportTable"));
    tableView_->horizontalHeader()->hide();
    tableView_->verticalHeader()->hide();
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->verticalHeader()->setDefaultSectionSize(ExportCellView::rowHeight);
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setShowGrid(false);
    tableView_->setFrameShape(QFrame::NoFrame);
    clearButton_ = new QToolButton(view_);
    clearButton_->setObjectName(QStringLiteral("ClearButton"));
    clearButton_->setText(tr("Clear"));
    connect(clearButton_, &QToolButton::clicked, this, [this] { clearAction(); });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 0, 6, 0);
    bar->addStretch();
    bar->addWidget(clearButton_);
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    layout->addWidget(tableView_, 1);
    layout->addLayout(bar);
    view_->setFixedWidth(360);
    view_->setFixedHeight(popoverContentHeight());
    return view_;
}

// --- The list -------------------------------------------------------------------------------------------------

void ExportViewController::insertExportItem(ExportStateItem item) {
    // Runs before the insertion: the lookup returns the first match, so afterwards it would find
    // and delete the new job. A second export to /a/chair.obj thus replaces the first one's row,
    // and the older job's temporary file goes with it.
    removeExportItem(item.url);
    exportStateItems.insert(exportStateItems.begin(), std::move(item));
    updatePopoverContentSize();
    reloadData();
}

// Compares the paths as text, without normalising: /a/./b.obj does not find a job for /a/b.obj.
// The temporary path matches too, so callbacks of a job that writes a temporary file first still
// reach its row. The first match wins, which is the newest job.
std::optional<std::size_t> ExportViewController::indexOfExportItem(const fs::path& url) const {
    for (std::size_t i = 0; i < exportStateItems.size(); ++i) {
        const auto& item = exportStateItems[i];
        if (item.url.string() == url.string() || (item.tempURL && item.tempURL->string() == url.string())) return i;
    }
    return std::nullopt;
}

// Leaves the job's destination alone and deletes its temporary file. The url may be a reference
// into the item itself, as in removeAllExportItems, so it must not be read after the erase.
void ExportViewController::removeExportItem(const fs::path& url) {
    const auto index = indexOfExportItem(url);
    if (!index) return;
    const ExportStateItem& item = exportStateItems[*index];
    // Only files under our temporary folder go, and their folder only when this job made it.
    if (item.tempURL && isInside(*item.tempURL, temporaryRoot)) {
        std::error_code error;
        // A file that is already gone is no error here, so the folder is still considered for
        // removal.
        fs::remove_all(*item.tempURL, error);
        const fs::path folder = item.tempURL->parent_path();
        // Tests the folder separately: for /tmp/x.obj under root /tmp the parent is the root
        // itself, which isInside rejects, so it stays even when tempFolderOwned is set.
        if (!error && item.tempFolderOwned && isInside(folder, temporaryRoot) && fs::is_directory(folder, error))
            removeFolder(folder);
    }
    exportStateItems.erase(exportStateItems.begin() + static_cast<std::ptrdiff_t>(*index));
}

void ExportViewController::removeAllExportItems() {
    // The last item's own path finds at least that item, so each pass removes one job and the loop
    // ends.
    while (!exportStateItems.empty())
        removeExportItem(exportStateItems.back().url);
}

int ExportViewController::popoverContentHeight() const {
    return static_cast<int>(exportStateItems.size()) * ExportCellView::rowHeight + 32;
}

void ExportViewController::updatePopoverContentSize() {
    // Without a popover nothing is resized; showPopover calls this again, so jobs added in the
    // meantime are counted then.
    if (!popover_ || !isViewLoaded()) return;
    view()->setFixedHeight(popoverContentHeight());
    if (QWidget* window = popover_->window()) window->resize(window->sizeHint());
}

void ExportViewController::reloadData() {
    // Called for its effect: it makes sure the view, and with it tableView_, exists before the
    // rows are set.
    view();
    tableView_->setRowCount(static_cast<int>(exportStateItems.size()));
    for (std::size_t row = 0; row < exportStateItems.size(); ++row)
        configureCell(row);
}

// Null when the table is not built, the row is out of range or the row has no cell yet. Callers
// use the last case to decide on a reload.
ExportCellView* ExportViewController::cellView(std::size_t row) const {
    if (!tableView_ || row >= exportStateItems.size()) return nullptr;
    return qobject_cast<ExportCellView*>(tableView_->cellWidget(static_cast<int>(row), 0));
}

void ExportViewController::configureCell(std::size_t row) {
    auto* cell = cellView(row);
    if (!cell) {
        cell = new ExportCellView;
        tableView_->setCellWidget(static_cast<int>(row), 0, cell);
        // Captures the cell and reads its tag at the click. Cells are reused for other jobs when
        // the list changes, so a row number captured here would soon act on the wrong job.
        connect(cell->actionButton, &QToolButton::clicked, this, [this, cell] { buttonAction(cell->tag); });
    }
    const ExportStateItem& item = exportStateItems[row];
    cell->tag = static_cast<int>(row);
    cell->textField->setText(QString::fromStdString(item.displayName()));
    cell->imageView->setPixmap(item.icon.pixmap(40, 40));
    // Rows move down as jobs are added, so the button and the bar follow the job shown, not the row.
    cell->actionButton->setIcon(
        cell->style()->standardIcon(item.isFinal() ? QStyle::SP_FileDialogContentsView : QStyle::SP_BrowserStop));
    std::error_code missing;
    // A running job keeps its button for stopping; in other states it needs a destination file
    // that can be shown.
    cell->actionButton->setEnabled(item.exportState == ExportState::started || fs::exists(item.url, missing));
    if (item.isFinal()) {
        cell->progressView->hide();
        // A finished job shows the size of its file as measured at this reload; stopped and failed
        // jobs show the text that updateExportState stored.
        const std::string info = item.exportState == ExportState::finished ? surfkit::sizeString(item.url) : item.info;
        cell->infoTextField->setText(QString::fromStdString(info));
    } else {
        cell->progressView->setVisible(item.exportState == ExportState::started);
        cell->progressView->setProgressValue(item.progress);
        cell->infoTextField->setText(QString::fromStdString(item.info));
    }
}

void ExportViewController::buttonAction(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= exportStateItems.size()) return;
    ExportStateItem& item = exportStateItems[static_cast<std::size_t>(row)];
    if (item.exportState == ExportState::started) {
        if (auto connection = item.connection.lock()) {
            // Set before the connection is invalidated: the error handler in exportWithService
            // reads this state to tell a stop by the user from a broken connection. It also makes
            // exportDidFinished and exportDidFailed ignore late callbacks. A job without a live
            // connection, such as one running in process, is left running.
            item.exportState = ExportState::stopped;
            invalidateConnection(connection);
        }
        return;
    }
    if (!item.isFinal()) return;
    std::error_code error;
    // Prefers the destination and falls back to the temporary file; with neither on disk the click
    // does nothing.
    if (fs::exists(item.url, error))
        surfkit::ui::FileRevealer::reveal(QString::fromStdString(item.url.string()));
    else if (item.tempURL && fs::exists(*item.tempURL, error))
        surfkit::ui::FileRevealer::reveal(QString::fromStdString(item.tempURL->string()));
}

void ExportViewController::clearAction() {
    // Running jobs leave the list as well. Their later progress callbacks find no index and change
    // nothing.
    removeAllExportItems();
    reloadData();
    dontClose_ = false;
    if (popover_) popover_->close();
    platform::foundation::NotificationCenter::defaultCenter().post(clearNotification, this);
    emit exportClear();
}

// The presence of popover_ is the open state: the closed handler resets it, so the next call opens
// a new one. A null anchor can close the list but not open it.
void ExportViewController::togglePopover(QWidget* anchor) {
    if (!popover_ && anchor) {
        showPopover(anchor);
        return;
    }
    dontClose_ = false;
    if (popover_) popover_->close();
}

void ExportViewController::closeExportPopover() {
    dontClose_ = false;
    if (popover_) popover_->close();
}

void ExportViewController::showPopover(QWidget* anchor) {
    if (!popover_) {
        popover_ = new surfkit::ui::Popover(this);
        popover_->setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
        connect(popover_, &surfkit::ui::Popover::closed, this, [this] {
            // Deleted later because this runs inside the popover's own signal.
            if (popover_) popover_->deleteLater();
            popover_ = nullptr;
        });
        popover_->setContentViewController(
            surfkit::ui::ViewControllerPtr(new surfkit::ui::BorrowedViewController(view())));
    }
    if (anchor && anchor->parentWidget()) {
        popover_->show(anchor->geometry(), anchor->parentWidget(), surfkit::ui::Popover::Edge::maxY);
        // Stays true until clearAction, togglePopover or closeExportPopover clears it, which they
        // do before calling close().
        dontClose_ = true;
    }
    updatePopoverContentSize();
}

bool ExportViewController::listVisible() const {
    if (listVisibleOverride) return *listVisibleOverride;
    return tableView_ && tableView_->isVisible();
}

void ExportViewController::showAlert(const std::string& message, const std::string& description) {
    // A handler, when set, takes the place of the application's alert. With neither a handler nor
    // an application object the message is dropped.
    if (alertHandler) {
        alertHandler(message, description);
        return;
    }
    if (AppDelegate* app = AppDelegate::shared())
        app->showAlert(message, std::make_exception_ptr(std::runtime_error(description)), nullptr);
}

// --- Callbacks ------------------------------------------------------------------------------------------------

void ExportViewController::beginExport(const fs::path& url) {
    onMain([gate = gate_, url] {
        ExportViewController* self = gate->target;
        if (!self) return;
        // Posted before the lookup, so observers hear of the start even when no listed job has
        // this path.
        platform::foundation::NotificationCenter::defaultCenter().post(didStartNotification, self);
        emit self->exportDidStart();
        const auto index = self->indexOfExportItem(url);
        if (!index) return;
        self->exportStateItems[*index].progress = 0;
        self->view();
        // A job just added may have no cell yet; the reload creates it, and the second cellView
        // call then finds it.
        if (!self->cellView(*index)) self->reloadData();
        if (ExportCellView* cell = self->cellView(*index)) {
            cell->progressView->show();
            cell->progressView->setProgressValue(0);
            cell->infoTextField->setText(QString::fromStdString(url.stem().string()));
            cell->actionButton->setIcon(cell->style()->standardIcon(QStyle::SP_BrowserStop));
            cell->actionButton->setToolTip(tr("Stop"));
            cell->actionButton->setEnabled(true);
        }
    });
}

// Writes to the cell alone, not to item.info, so the next reload replaces this text with the
// stored one.
void ExportViewController::processingURL(const fs::path& url) {
    onMain([gate = gate_, url] {
        ExportViewController* self = gate->target;
        if (!self) return;
        const auto index = self->indexOfExportItem(url);
        if (!index) return;
        if (ExportCellView* cell = self->cellView(*index))
            cell->infoTextField->setText(QString::fromStdString(url.filename().string()));
    });
}

void ExportViewController::progress(const fs::path& url, float fraction) {
    onMain([gate = gate_, url, fraction] {
        ExportViewController* self = gate->target;
        if (!self) return;
        const auto index = self->indexOfExportItem(url);
        // Nothing is stored while the list is hidden, so item.progress keeps its last visible
        // value until the next callback after the list is shown.
        if (!index || !self->listVisible()) return;
        if (!self->cellView(*index)) self->reloadData();
        if (ExportCellView* cell = self->cellView(*index)) {
            self->exportStateItems[*index].progress = fraction;
            cell->progressView->setProgressValue(fraction);
            cell->infoTextField->setText(QString::fromStdString(url.filename().string()));
        }
    });
}

void ExportViewController::exportDidFinished(const fs::path& url) {
    onMain([gate = gate_, url] {
        ExportViewController* self = gate->target;
        if (!self) return;
        // The first final state stands: a finish that arrives after the user pressed Stop does not
        // turn the job into a finished one.
        if (const auto index = self->indexOfExportItem(url); index && self->exportStateItems[*index].isFinal()) return;
        self->updateExportState(url, std::nullopt, ExportState::finished);
        // Looked up again because updateExportState posts a notification and emits a signal, whose
        // receivers may have changed the list.
        const auto index = self->indexOfExportItem(url);
        if (!index) return;
        if (const auto& format = self->exportStateItems[*index].folderFormat)
            surfkit::exportSaveFormats::registerExportFolder(url.parent_path(), *format);
        if (!self->delegate) return;
        if (self->exportStateItems[*index].type == ExportType::sharing)
            self->delegate->shareViaAirDrop(url);
        else
            self->delegate->exportDidFinish(url);
    });
}

void ExportViewController::exportDidFailed(const fs::path& url, const std::string& description,
                                           const std::optional<std::string>& reason) {
    onMain([gate = gate_, url, description, reason] {
        ExportViewController* self = gate->target;
        if (!self) return;
        if (const auto index = self->indexOfExportItem(url); index && self->exportStateItems[*index].isFinal()) return;
        // Runs before the alert, so the row already shows the failure while the message is up. For
        // a path not in the list it does nothing, yet the alert still appears.
        self->updateExportState(url, description, ExportState::failed);
        self->showAlert("Export failed", reason && !reason->empty() && *reason != description
                                             ? description + "\n" + *reason
                                             : description);
    });
}

// Brings a job to its end: stores the state and text, redraws its row and announces the stop. It
// expects stopped, failed or finished, since progress becomes 1 and the bar is hidden whatever the
// state. An unknown path returns early and announces nothing.
void ExportViewController::updateExportState(const fs::path& url, const std::optional<std::string>& error,
                                             ExportState state) {
    const auto index = indexOfExportItem(url);
    if (!index) return;
    ExportStateItem& item = exportStateItems[*index];
    item.exportState = state;
    item.progress = 1;
    switch (state) {
    case ExportState::stopped:
        item.info = "Stopped";
        break;
    case ExportState::failed:
        item.info = error ? *error : "Failed";
        break;
    case ExportState::finished:
        item.info = surfkit::sizeString(item.url);
        // Covers a job whose result lies in its temporary file: the destination gives no size
        // text, so the temporary file is measured.
        if (item.info.empty() && item.tempURL) item.info = surfkit::sizeString(*item.tempURL);
        break;
    default:
        break;
    }
    // An existing cell is changed in place, which spares the other rows; the reload is for a table
    // that is built but lacks this cell.
    if (ExportCellView* cell = cellView(*index)) {
        cell->progressView->setProgressValue(1);
        cell->progressView->hide();
        cell->infoTextField->setText(QString::fromStdString(item.info));
        cell->actionButton->setIcon(cell->style()->standardIcon(QStyle::SP_FileDialogContentsView));
        cell->actionButton->setToolTip(tr("Show in Files"));
        std::error_code ignored;
        cell->actionButton->setEnabled(fs::exists(item.url, ignored));
    } else if (tableView_) {
        reloadData();
    }
    platform::foundation::NotificationCenter::defaultCenter().post(didStopNotification, this);
    emit exportDidStop();
}

// Hands out a delegate that holds the gate and not the window, so a service or runner may keep it
// longer than the window lives.
std::shared_ptr<surfkit::ExportDelegate> ExportViewController::listener() {
    auto listener = std::make_shared<Listener>(gate_);
    listener->target = [gate = gate_]() { return gate->target; };
    return listener;
}

// --- Exports --------------------------------------------------------------------------------------------------

void ExportViewController::invalidateConnection(const std::shared_ptr<Connection>& connection) {
    if (connection) connection->invalidate();
}

void ExportViewController::endServiceExport(const std::shared_ptr<ServiceExport>& job) {
    // Runs once per export, on the main thread: the snapshot goes and the lock this export took is released.
    if (job->ended) return;
    job->ended = true;
    if (job->snapshotFolder) removeFolder(*job->snapshotFolder);
    if (job->lock) job->lock->unlockDocument();
    job->lock.reset();
}

// Sends a copy of the document to the service. True means that the service has taken the job and
// its end will arrive through the callbacks; false means that none was started and startExport
// goes on in process. Each false return after the lock may have been taken goes through
// endServiceExport first.
bool ExportViewController::exportWithService(const std::shared_ptr<surfkit::PBRDocument>& document,
                                             const std::shared_ptr<surfkit::PBRProjectScene>& projectScene,
                                             const fs::path& destination, surfkit::PBRDocumentFileType fileType,
                                             const std::optional<surfkit::ExportUserInfo>& options,
                                             const std::shared_ptr<ExportDocumentLock>& lock) {
    auto job = std::make_shared<ServiceExport>();
    job->destination = destination;
    std::optional<fs::path> source;
    try {
        // A built-in scene is sent as a document created for the export; when that yields none,
        // the code below copies the saved document instead.
        if (projectScene && projectScene->isBuildInScene()) source = document->createExportDocument(std::nullopt);
        if (!source) {
            // A document never saved has no copy to send: it is not locked for one.
            if (!document->fileURL()) return false;
            if (lock) {
                lock->lockDocument();
                // Assigned after lockDocument(), so if that call throws, the catch block does not
                // unlock a lock that was never taken. It is held past the copying, until the
                // service export ends.
                job->lock = lock;
            }
            source = document->duplicateTempory();
        }
    } catch (const std::exception& error) {
        endServiceExport(job);
        showAlert("Export service failed", error.what());
        return false;
    }
    if (!source) {
        endServiceExport(job);
        return false;
    }
    // The whole parent folder is deleted when the job ends, so the copy must lie in a folder made
    // for it alone.
    job->snapshotFolder = source->parent_path();

    auto reply = [gate = gate_, job] {
        // Queued even when already on the main thread, so a reply that arrives while connect is
        // still running finds job->connection assigned. The row's final state is not set here; it
        // comes from the listener's callbacks.
        MainQueue::async([gate, job] {
            if (job->connection) job->connection->invalidate();
            endServiceExport(job);
            (void)gate;
        });
    };
    auto errorHandler = [gate = gate_, job](const ConnectionError& error) {
        MainQueue::async([gate, job, text = std::string(error.what())] {
            // Comes before the gate is checked, so the lock and the copy are released even when
            // the window is gone.
            endServiceExport(job);
            ExportViewController* self = gate->target;
            if (!self) return;
            const auto index = self->indexOfExportItem(job->destination);
            // The user pressed Stop: the breaking connection is the expected result, so the job is
            // completed as stopped and no alert appears.
            if (index && self->exportStateItems[*index].exportState == ExportState::stopped) {
                self->exportStateItems[*index].connection.reset();
                self->updateExportState(job->destination, std::nullopt, ExportState::stopped);
                self->reloadData();
                return;
            }
            // The connection broke on its own: the job ends, it does not run on for ever.
            if (index && self->exportStateItems[*index].exportState == ExportState::started)
                self->updateExportState(job->destination, text, ExportState::failed);
            self->showAlert("Connection to export service failed", text);
        });
    };
    try {
        Connect connect = connector ? connector : Connect(defaultConnector);
        job->connection = connect(*source, destination, surfkit::rawValue(fileType), options, listener(),
                                  std::move(reply), std::move(errorHandler));
    } catch (const ConnectionError&) {
        // No service to run it: the caller exports in process.
        endServiceExport(job);
        return false;
    }
    // This gives the Stop button something to invalidate. Without a listed job the export still
    // runs, but cannot be stopped from the list.
    if (const auto index = indexOfExportItem(destination)) exportStateItems[*index].connection = job->connection;
    return true;
}

std::shared_ptr<Connection> ExportViewController::defaultConnector(
    const fs::path& source, const fs::path& destination, const std::string& format,
    const std::optional<surfkit::ExportUserInfo>& userInfo, std::shared_ptr<surfkit::ExportDelegate> listener,
    surfkit::ExportServiceClient::Reply reply, surfkit::ExportServiceClient::ErrorHandler errorHandler) {
    return surfkit::ExportServiceClient::exportWithService(source, destination, format, userInfo, std::move(listener),
                                                           std::move(reply), std::move(errorHandler));
}

void ExportViewController::exportInProcess(const std::shared_ptr<surfkit::PBRDocument>& document,
                                           const fs::path& destination, platform::scene::ScenePtr scene,
                                           platform::scene::NodePtr node, surfkit::PBRDocumentFileType fileType,
                                           const std::optional<surfkit::ExportUserInfo>& options) {
    auto delegate = listener();
    // The export starts from the main queue 100 ms later, so this returns before any work is done.
    // The closure owns the document, scene and node for that time, and a window closed meanwhile
    // cancels the start.
    MainQueue::asyncAfter(std::chrono::milliseconds(100),
                          [gate = gate_, document, destination, scene, node, fileType, options, delegate] {
                              if (!gate->target) return;
                              surfkit::ExportInfo info({}, destination, document, document, nullptr, fileType);
                              surfkit::ExportRunner::run(scene, node, info, options, delegate, [] {});
                          });
}

std::optional<std::pair<platform::scene::ScenePtr, platform::scene::NodePtr>>
ExportViewController::makeExportScene(const platform::scene::NodePtr& exportNode,
                                      const surfkit::NodeConfig* nodeRules) {
    return makeExportScene(exportNode, nodeRules, exportSceneFile());
}

std::optional<fs::path> ExportViewController::exportSceneFile() {
    const auto bundle = platform::foundation::Bundle::forPackage("Lumatex");
    return bundle ? bundle->urlForResource("ExportScene", "scn") : std::nullopt;
}

// Reads a scene file and adds copies of the nodes to its root, leaving the document's own tree
// unchanged. None when the node or file is missing, the file cannot be read or the root ends up
// without children.
std::optional<std::pair<platform::scene::ScenePtr, platform::scene::NodePtr>>
ExportViewController::makeExportScene(const platform::scene::NodePtr& exportNode, const surfkit::NodeConfig* nodeRules,
                                      const std::optional<fs::path>& sceneFile) {
    if (!exportNode || !sceneFile) return std::nullopt;
    platform::scene::ScenePtr scene;
    try {
        scene = platform::scene::SceneArchive::read(*sceneFile);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!scene) return std::nullopt;
    std::set<std::string> ignore;
    if (nodeRules) ignore.insert(nodeRules->ignoreNodes.begin(), nodeRules->ignoreNodes.end());
    const auto& root = scene->rootNode();
    const auto children = exportNode->childNodes();
    // A node with children contributes these directly and is not in the exported tree itself; a
    // leaf is copied as it is, since it would otherwise export nothing. A null copy is skipped.
    if (children.empty()) {
        if (auto copy = exportNode->deepCopy(ignore)) root->addChildNode(copy);
    } else {
        for (const auto& child : children)
            if (auto copy = child->deepCopy(ignore)) root->addChildNode(copy);
    }
    if (root->childNodes().empty()) return std::nullopt;
    if (!root->name()) root->setName(std::string("root"));
    // Shrinks large models to a hundredth: a radius of 150 becomes 1.5. The test is strict, so a
    // radius of exactly 5 keeps its scale, as does a root without a bounding sphere.
    if (const auto sphere = root->boundingSphere(); sphere && sphere->radius > 5)
        root->setScale(platform::scene::Vector3{0.01, 0.01, 0.01});
    return std::make_pair(scene, root);
}

void ExportViewController::startExport(const std::shared_ptr<surfkit::PBRDocument>& document,
                                       const std::shared_ptr<surfkit::PBRProjectScene>& projectScene,
                                       const fs::path& destination, surfkit::PBRDocumentFileType fileType,
                                       const std::optional<surfkit::ExportUserInfo>& options,
                                       const std::shared_ptr<ExportDocumentLock>& lock,
                                       const surfkit::NodeConfig* nodeRules) {
    if (exportWithService(document, projectScene, destination, fileType, options, lock)) return;
    const auto sceneFile = exportSceneFile();
    const auto exportNode = document->exportNode();
    auto made = makeExportScene(exportNode, nodeRules, sceneFile);
    if (!made) {
        // Reported as started and then failed, so observers see a start before the stop and the
        // row goes through its usual states.
        beginExport(destination);
        std::error_code error;
        // makeExportScene gives no reason, so it is worked out here from the inputs, in the order
        // in which that method needs them: the node, the scene file, then the content.
        exportDidFailed(destination, !exportNode                                    ? noExportNodeReason
                                     : !sceneFile || !fs::exists(*sceneFile, error) ? noExportSceneReason
                                                                                    : nothingToExportReason);
        return;
    }
    // The same options as the service gets.
    exportInProcess(document, destination, made->first, made->second, fileType, options);
}

} // namespace lumatex
