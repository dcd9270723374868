/*
 * Keeps an outline of the material library in step with its folder on disk, and previews or opens
 * the selected entry. A folder notification saves the selection and starts a rescan, whose
 * completion handler rebuilds the rows and puts open folders and selection back. The preview panel
 * holds no entry of its own: it asks the browser for the first selected row and hands arrow keys
 * back to it. Rows do not survive a rescan, so what must outlast one is held as a file path or an
 * index path.
 */
#include "Lumatex/Lumatex/TreeViewController/LibraryViewController.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <set>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "SurfkitCore/PBRLibrary/FolderMonitor.h"
#include "SurfkitCore/PBRLibrary/ImageCache.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

namespace fs = std::filesystem;

namespace {

constexpr int panelImageSize = 512;

// One opener is shared by all browsers in the process, created at first use and replaced through
// setExternalOpener. An empty function is allowed: openItem tests it and then does nothing.
std::function<void(const fs::path&)>& externalOpener() {
    static std::function<void(const fs::path&)> opener = [](const fs::path& file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    };
    return opener;
}

} // namespace

// ---- The preview panel

LibraryPreviewPanel::LibraryPreviewPanel(LibraryViewController* browser, QWidget* parent)
    : QWidget(parent, Qt::Tool), browser_(browser), image_(new QLabel(this)), name_(new QLabel(this)) {
    setObjectName(QStringLiteral("libraryPreviewPanel"));
    // Closing deletes the panel. The browser holds it in a QPointer, which then turns null, so the
    // next showPreviewWindow makes a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    image_->setObjectName(QStringLiteral("previewImage"));
    image_->setAlignment(Qt::AlignCenter);
    image_->setMinimumSize(256, 256);
    name_->setObjectName(QStringLiteral("previewName"));
    name_->setAlignment(Qt::AlignCenter);
    name_->setTextFormat(Qt::PlainText);
    layout->addWidget(image_, 1);
    layout->addWidget(name_);
    setWindowTitle(QStringLiteral("Preview"));
}

void LibraryPreviewPanel::reloadData() {
    // The browser is held weakly; once it is gone, or no row with a file is selected, the panel is
    // emptied.
    const std::optional<fs::path> url = browser_ ? browser_->previewItemURL() : std::nullopt;
    if (!url) {
        image_->clear();
        name_->clear();
        return;
    }
    QImage image = imageOf(surfkit::ImageCache::shared().image(*url, panelImageSize));
    QPixmap pixmap;
    if (!image.isNull()) {
        // The picture is fitted into the label's minimum size with its proportions kept: a 512 by
        // 256 image becomes 256 by 128.
        pixmap = QPixmap::fromImage(image).scaled(image_->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        // Without a picture, a temporary material row carrying the file is built just to obtain
        // the icon the outline would use.
        OutlineNode row(OutlineNodeType::material, QString());
        row.url = url;
        pixmap = outlineIcon(row).pixmap(128, 128);
    }
    image_->setPixmap(pixmap);
    name_->setText(QString::fromStdString(url->stem().string()));
}

void LibraryPreviewPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // The arrows act on release; their presses are taken so nothing else moves.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LibraryPreviewPanel::keyReleaseEvent(QKeyEvent* event) {
    if (browser_ && browser_->handlePanelKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// ---- The browser

LibraryViewController::LibraryViewController(QObject* parent) : MaterialLibraryViewController(parent) {}

LibraryViewController::~LibraryViewController() {
    // The panel's Qt parent is the window, not this controller, so it has to be deleted here. It
    // goes first, while the browser it calls back into is still whole.
    if (panel_) delete panel_.data();
    // The callbacks capture this, so their tokens are dropped before the members they use are
    // destroyed.
    observers_.clear();
    stopWatching();
}

void LibraryViewController::stopWatching() {
    // The flag pairs one removeMonitor with the one addMonitor of viewDidLoad; a browser whose
    // view never loaded, or whose folder was empty, removes nothing.
    if (!watching_) return;
    watching_ = false;
    surfkit::FolderMonitor::shared().removeMonitor(watchedFolder_);
}

QWidget* LibraryViewController::outlineView() {
    // The view is asked for first, its result unused, so that outline() is read only after
    // loading.
    view();
    return outline();
}

void LibraryViewController::viewDidLoad() {
    MaterialLibraryViewController::viewDidLoad();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(surfkit::ImageFile::ImagePreviewLoaded, nullptr,
                                            [this](const auto& notification) { previewLoaded(notification); }));
    observers_.push_back(center.addObserver(surfkit::FolderMonitor::FolderChangedNotification, nullptr,
                                            [this](const auto& notification) { folderChanged(notification); }));
    // The path is kept as it was at registration, because folderChanged compares with it and
    // stopWatching must hand the same path to removeMonitor.
    watchedFolder_ = libraryFolder();
    if (!watchedFolder_.empty()) {
        surfkit::FolderMonitor::shared().addMonitor(watchedFolder_);
        watching_ = true;
    }
}

void LibraryViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    MaterialLibraryViewController::setRepresentedObject(std::move(object));
    // Anything but a Document, null included, empties the browser and cancels its scan.
    if (!std::dynamic_pointer_cast<Document>(document())) resetContents();
}

void LibraryViewController::resetContents() {
    MaterialLibraryViewController::resetContents();
    if (parseOperation_) parseOperation_->cancel();
    parseOperation_.reset();
}

void LibraryViewController::refreshOnAppear() {
    MaterialLibraryViewController::refreshOnAppear();
    // Showing the tab again does not rescan while a tree is there; later changes arrive through
    // folderChanged.
    if (!libraryTree()) reloadLibrary();
}

// ---- Following the disk

void LibraryViewController::folderChanged(const platform::foundation::Notification& notification) {
    // The cast relies on this notification being posted with a MonitorStore as its object. Reports
    // about other folders are dropped by the path comparison.
    const auto* store = static_cast<const surfkit::MonitorStore*>(notification.object);
    if (!store || watchedFolder_.empty() || store->path.path != watchedFolder_.string()) return;
    const auto* event = notification.value<surfkit::MonitorEvent>(surfkit::FolderMonitor::eventKey);
    if (!event) return;
    processFileEvents(event->path, event->flags);
}

void LibraryViewController::processFileEvents(const std::string& path, std::uint32_t flags) {
    (void)flags;
    // The selection is saved before the reload, since the rows it refers to are replaced there.
    // restoreLibrarySelection reads it back.
    setUpdateSelection(treeControllerObject()->selectionIndexPaths());
    // The watcher batches changes already: each report reloads at once.
    reloadLibrary();
    // A picture already cached for the changed path may predate the change, so it is marked as not
    // loaded.
    if (auto file = surfkit::ImageCache::shared().imageFile(fs::path(path)))
        file->setState(surfkit::ImageFile::LoadingState::unloaded);
}

void LibraryViewController::reloadLibrary() {
    if (parseOperation_) parseOperation_->cancel();
    parseOperation_.reset();
    // Read before execute(), which scans and calls the handler before it returns; afterwards the
    // new tree would already be installed.
    const bool hadTree = libraryTree().has_value();
    parseOperation_ = std::make_unique<ParseMaterialLibraryOperation>(
        [this, hadTree](const surfkit::MaterialLibraryTree& tree, std::exception_ptr error) {
            restoreLibrarySelection(tree, std::move(error), hadTree);
        },
        libraryFolder());
    parseOperation_->execute();
}

// Folders are remembered by path and the selection by position. If the last saved path no longer
// resolves, it alone decides the new selection: {0, 2} becomes {0, 1}, {0, 0} becomes its folder
// {0}, and {0} becomes no selection. Otherwise the saved paths are set again unchanged.
void LibraryViewController::restoreLibrarySelection(const surfkit::MaterialLibraryTree& tree, std::exception_ptr,
                                                    bool hadTree) {
    // The rows are made anew: the folders that were open are opened again.
    std::set<fs::path> expanded;
    OutlineView* view = outline();
    OutlineModel* model = treeControllerObject()->model();
    // Descends only into open folders, so an open folder inside a closed one is not remembered.
    std::function<void(const OutlineNode&)> collect = [&](const OutlineNode& row) {
        for (const auto& child : row.children())
            if (child->url && view->isExpanded(model->indexOf(child.get()))) {
                expanded.insert(*child->url);
                collect(*child);
            }
    };
    // Must finish before the tree is replaced, because it asks the view about the old rows.
    if (view) collect(*model->root());
    setLibraryTree(std::nullopt);
    setLibraryTree(tree);
    // Opens a parent before its children. A folder that was renamed or is now empty is passed
    // over.
    std::function<void(const OutlineNode&)> reopen = [&](const OutlineNode& row) {
        for (const auto& child : row.children())
            if (child->url && !child->children().empty() && expanded.count(*child->url)) {
                view->expand(model->indexOf(child.get()));
                reopen(*child);
            }
    };
    if (view && !expanded.empty()) reopen(*model->root());
    TreeController* controller = treeControllerObject();
    // With the first tree there is no earlier selection to restore, so any saved one is discarded.
    if (!hadTree) {
        setUpdateSelection({});
        return;
    }
    const std::vector<IndexPath> saved = updateSelection();
    if (!saved.empty() && !controller->nodeAt(saved.back())) {
        IndexPath path = saved.back();
        // An empty path has no last index to step back from.
        if (path.empty()) return;
        const int last = path.back();
        path.pop_back();
        if (last >= 1) path.push_back(last - 1);
        controller->setSelectionIndexPaths(path.empty() ? std::vector<IndexPath>{} : std::vector<IndexPath>{path});
        return;
    }
    controller->setSelectionIndexPaths(saved);
}

void LibraryViewController::previewLoaded(const platform::foundation::Notification& notification) {
    using Key = surfkit::ImageFile::NotificationKey;
    const auto* url = notification.value<fs::path>(surfkit::ImageFile::rawValue(Key::url));
    const auto* domain = notification.value<std::optional<std::string>>(surfkit::ImageFile::rawValue(Key::domain));
    // The domain is itself optional, so a missing entry and an entry without a domain are told
    // apart; only pictures of the shared cache's domain redraw rows.
    if (!url || !domain || *domain != std::optional<std::string>(surfkit::ImageCache::GobalCacheName)) return;
    auto path = indexPathOfLibraryURL(*treeControllerObject()->model(), *url);
    OutlineNode* row = path ? treeControllerObject()->nodeAt(*path) : nullptr;
    if (!row) return;
    QPointer<LibraryViewController> self(this);
    const fs::path file = *url;
    // The redraw is queued, and the rows may be rebuilt before it runs. It therefore captures a
    // copy of the file path and looks the row up again instead of keeping the node pointer.
    QMetaObject::invokeMethod(
        this,
        [self, file] {
            if (!self) return;
            auto at = indexPathOfLibraryURL(*self->treeControllerObject()->model(), file);
            if (OutlineNode* node = at ? self->treeControllerObject()->nodeAt(*at) : nullptr)
                self->treeControllerObject()->reload(node);
        },
        Qt::QueuedConnection);
}

// ---- Preview and open

std::optional<fs::path> LibraryViewController::previewItemURL() const {
    const std::vector<OutlineNode*> rows = treeControllerObject()->selectedNodes();
    if (rows.empty()) return std::nullopt;
    return rows.front()->url;
}

void LibraryViewController::showPreviewWindow() {
    if (!previewItemURL() || !view()) return;
    if (!panel_) {
        panel_ = new LibraryPreviewPanel(this, view()->window());
        panel_->resize(320, 340);
    }
    panel_->reloadData();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

// Moves from the first selected row, with -1 standing for no selection: Down then picks row 0,
// while Up gives -2 and is refused, as is Up from row 0. A target without a node or path also
// answers false and leaves the selection alone. Events other than a release are answered as
// handled without doing anything.
bool LibraryViewController::handlePanelKey(QKeyEvent* event) {
    if (event->type() != QEvent::KeyRelease) return true;
    if (!outline()) return false;
    const std::vector<int> selected = outline()->selectedRows();
    const int current = selected.empty() ? -1 : selected.front();
    int target;
    if (event->key() == Qt::Key_Down)
        target = current + 1;
    else if (event->key() == Qt::Key_Up)
        target = current - 1;
    else
        return false;
    if (target < 0) return false;
    OutlineNode* node = treeControllerObject()->model()->nodeOf(outline()->indexOfRow(target));
    auto path = node ? treeControllerObject()->pathOf(node) : std::nullopt;
    if (!path) return false;
    // Selection comes before the panel's reload, because the panel reads the file from the
    // selected row. Several selected rows are reduced to this one.
    treeControllerObject()->setSelectionIndexPaths({*path});
    if (panel_) panel_->reloadData();
    return true;
}

void LibraryViewController::setExternalOpener(std::function<void(const fs::path&)> opener) {
    externalOpener() = std::move(opener);
}

void LibraryViewController::openItem() {
    const std::optional<fs::path> url = previewItemURL();
    if (!url) return;
    const std::string extension = url->extension().string();
    // The comparison is exact, so "Oak.PBR" goes to the external opener. So does a document while
    // there is no shared DocumentController.
    if ((extension == ".pbr" || extension == ".pbrp") && DocumentController::shared()) {
        DocumentController::shared()->openDocument(*url);
        return;
    }
    if (externalOpener()) externalOpener()(*url);
}

// The left pane looks the browser up under the same two names when its view loads, so this has to
// run before that.
void registerLibraryBrowser() {
    surfkit::ui::Storyboard::registerScene(QStringLiteral("Main"),
                                           QString::fromLatin1(LibraryOutlinePane::storyboardScene),
                                           [] { return std::make_unique<LibraryViewController>(); });
}

} // namespace lumatex
