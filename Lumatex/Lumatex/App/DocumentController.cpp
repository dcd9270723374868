/*
 * Owns the open documents and runs their life: creating and opening, saving, reverting, closing,
 * autosaving and the recent list, plus the menu commands for them. New, opened, reverted and
 * recovered documents all enter through addDocument() and leave through removeDocument(), which
 * keep documents_, the windows and the command router in step. Saving, reverting and autosaving
 * first pass deferWhileLocked(), which puts the call off while an export holds the document.
 * Closing waits for the document's answer, which can come back here through askToSaveChanges(). A
 * shared file lock on the autosave folder tells running programs apart from left-over files.
 */
#include "Lumatex/Lumatex/App/DocumentController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentFileDialog.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Platform/Foundation/DocumentError.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/MenuItem.h"

namespace lumatex {

namespace fs = std::filesystem;
using platform::foundation::UserDefaults;
using SaveOperation = platform::foundation::Document::SaveOperation;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// Returned by reference so that the constructor and destructor can set it. The first controller
// made becomes the shared one; a later one leaves it alone and on its end clears it only if it is
// its own.
DocumentController*& sharedController() {
    static DocumentController* controller = nullptr;
    return controller;
}

QString quoted(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// The path need not exist. Normalizing works on the text only, so "/a/b/../c" becomes "/a/c" and
// symbolic links stay unresolved; if the absolute form can't be had, the path is normalized as
// given.
fs::path absolutePath(const fs::path& url) {
    std::error_code error;
    fs::path result = fs::absolute(url, error);
    return (error ? url : result).lexically_normal();
}

// The first test asks the file system and also matches two names linked to one file. It fails when
// a file is missing, and then the normalized paths decide.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    return absolutePath(a) == absolutePath(b);
}

// The parent for this document's alerts and panels; null when it has no window.
QWidget* windowOf(const Document& document) {
    return document.windowControllers().empty() ? nullptr : document.windowControllers().front();
}

} // namespace

namespace {

// Every running program holds this file of the autosave folder locked (shared) while it lives; the lock goes with the
// process, also when it is killed. Only a program that finds no other holder may take up what the folder holds.
constexpr const char* kAutosaveLockName = ".in-use";

int lockAutosaveFolder() {
    const auto folder = Document::autosaveFolder();
    if (!folder) return -1;
    std::error_code error;
    // The folder has to exist before the lock file can be created in it. A failure here shows up
    // as a failed open, and the negative descriptor then keeps reopenAutosavedDocuments() from
    // taking anything.
    fs::create_directories(*folder, error);
    // A flock lock belongs to the open file, so a program started from here would go on holding it
    // if the descriptor were inherited; O_CLOEXEC prevents that.
    const int descriptor = ::open((*folder / kAutosaveLockName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    // Waits while another program holds the lock exclusively, which it does while it reopens its
    // left-overs.
    if (descriptor >= 0) ::flock(descriptor, LOCK_SH);
    return descriptor;
}

} // namespace

DocumentController::DocumentController() {
    if (!sharedController()) sharedController() = this;
    autosaveLock_ = lockAutosaveFolder();
    autosaveTimer_ = new QTimer(this);
    connect(autosaveTimer_, &QTimer::timeout, this, &DocumentController::autosaveAll);
    // Uses autosaveTimer_, so the timer has to exist by now.
    setAutosaveInterval(defaultAutosaveInterval);
}

DocumentController::~DocumentController() {
    if (sharedController() == this) sharedController() = nullptr;
    if (autosaveLock_ >= 0) ::close(autosaveLock_);
}

DocumentController* DocumentController::shared() {
    return sharedController();
}

void DocumentController::setMainMenu(MainMenu* menu) {
    mainMenu_ = menu;
    // Filled now and again before each opening. Adding a recent document only changes the stored
    // list, so this connection is what brings it into the menu.
    if (QMenu* recent = menu ? menu->recentDocumentsMenu() : nullptr) {
        connect(recent, &QMenu::aboutToShow, this, &DocumentController::rebuildRecentMenu);
        rebuildRecentMenu();
    }
}

// Untitled documents have no location and can't match.
std::shared_ptr<Document> DocumentController::documentForURL(const fs::path& url) const {
    for (const auto& document : documents_)
        if (document->fileURL() && sameFile(*document->fileURL(), url)) return document;
    return nullptr;
}

DocumentWindow* DocumentController::mainWindow() const {
    // Most recently active first. The QPointers turn null when a window is deleted, and a window
    // without a document is passed over; if none is left, the first document that has a window
    // decides.
    for (const QPointer<DocumentWindow>& window : activationOrder_)
        if (window && window->document()) return window.data();
    for (const auto& document : documents_)
        if (!document->windowControllers().empty()) return document->windowControllers().front();
    return nullptr;
}

// --- Opening -------------------------------------------------------------------------------------------------------

QString DocumentController::nextUntitledName() const {
    // Finds the lowest free number, where the first has no suffix: with untitled "Material" and
    // "Material 3" open the result is "Material 2". Documents with a file don't count, so a saved
    // file called "Material" blocks nothing.
    const QString base = QString::fromLatin1(Document::defaultDraftName);
    for (int number = 1;; ++number) {
        const QString name = number == 1 ? base : base + QLatin1Char(' ') + QString::number(number);
        bool taken = false;
        for (const auto& document : documents_)
            taken = taken || (!document->fileURL() && document->windowDisplayName() == name);
        if (!taken) return name;
    }
}

std::shared_ptr<Document> DocumentController::newDocument() {
    auto document = std::make_shared<Document>();
    // Named before it joins documents_, so that the search for a free name doesn't meet the new
    // document itself and the window has its name from the start.
    document->setUntitledName(nextUntitledName());
    addDocument(document);
    return document;
}

std::shared_ptr<Document> DocumentController::openDocument(const fs::path& url) {
    const fs::path file = absolutePath(url);
    // Opening a file twice brings its windows up instead of making a second document that would
    // write to the same file.
    if (auto open = documentForURL(file)) {
        for (DocumentWindow* window : open->windowControllers())
            window->showWindow();
        return open;
    }
    auto document = std::make_shared<Document>();
    const QString name = QFileInfo(QString::fromStdString(file.string())).fileName();
    // An unknown type is thrown inside the try so that it gets the same alert as a failed read.
    // The document isn't in documents_ yet, so a failure leaves nothing to undo.
    try {
        const std::optional<std::string> type = document->typeRegistry().typeNameForURL(file);
        if (!type) throw platform::foundation::DocumentError::unsupportedType(file.extension().string());
        document->readContents(file, *type);
    } catch (const std::exception&) {
        presentError(QStringLiteral("The document %1 could not be opened.").arg(quoted(name)), std::current_exception(),
                     mainWindow());
        return nullptr;
    }
    // A file opened as a new document (a glTF model) is untitled.
    if (!document->fileURL()) document->setUntitledName(nextUntitledName());
    // The recent list gets the file that was chosen, also when the document made from it is
    // untitled.
    noteNewRecentDocumentURL(file);
    addDocument(document);
    return document;
}

void DocumentController::openDocumentWithPanel(QWidget* parent) {
    // A window that has just closed is deleted once the event loop turns, which the panel's own loop does: the
    // panel is made on the heap so that the window deletes it as a child of its own, and not on one that is closed.
    if (parent && !parent->isVisible()) parent = nullptr;
    const QPointer<DocumentFileDialog> panel = new DocumentFileDialog(parent);
    if (DocumentWindow* main = mainWindow())
        if (auto document = main->document(); document && document->fileURL())
            panel->setDirectory(QString::fromStdString(document->fileURL()->parent_path().string()));
    const bool accepted = panel->exec() == QDialog::Accepted;
    // The panel's event loop can delete the parent window and the panel with it; the QPointer is
    // then null and there is nothing to read or delete.
    if (!panel) return;
    // Copied out before the panel is deleted.
    const QStringList chosen = panel->chosenPaths();
    delete panel.data();
    if (!accepted) return;
    // Each file stands alone: one that fails shows its alert and the rest are still opened.
    for (const QString& path : chosen)
        openDocument(path.toStdString());
}

// The geometry is given by a revert, so that the new window takes the place of the old one;
// without it the window keeps its own.
void DocumentController::addDocument(const std::shared_ptr<Document>& document, const QRect* geometry) {
    documents_.push_back(document);
    document->makeWindowControllers();
    for (DocumentWindow* window : document->windowControllers()) {
        if (mainMenu_) window->setMenuBar(mainMenu_->makeMenuBar());
        if (geometry) window->setGeometry(*geometry);
        connect(window, &DocumentWindow::activated, this, [this](DocumentWindow* activated) {
            // Removed before it is put in front, so a window stands in the order once however
            // often it is activated.
            activationOrder_.removeAll(activated);
            activationOrder_.prepend(activated);
            if (CommandRouter* router = CommandRouter::shared()) router->setNeedsValidation();
        });
        // A new window counts as the latest even before its first activation, so mainWindow()
        // finds it at once.
        activationOrder_.prepend(window);
        // What the panes and the toolbar queued while the window was made (the selection handed on, the
        // inspector's panes, the toolbar's pictures) is done first: the window's first paint shows them.
        if (!window->isVisible()) {
            platform::foundation::MainQueue::drain();
            // The toolbar's pictures follow the panes' state, now set.
            window->updateToolbarIfVisible();
            // Runs what the toolbar update may have queued in its turn, still ahead of the first
            // paint.
            platform::foundation::MainQueue::drain();
        }
        window->showWindow();
    }
    if (CommandRouter* router = CommandRouter::shared()) router->setNeedsValidation();
    emit documentsChanged();
}

// The reference must not be to an element of documents_ itself: the erase moves the elements while
// the value is still being compared and then copied into the timer.
void DocumentController::removeDocument(const std::shared_ptr<Document>& document) {
    // A document that leaves, saved or given up, must not come back as a left-over at the next
    // start. The removal takes a single file or a whole folder, and a failure is ignored.
    if (auto autosaved = document->autosavedContentsFileURL()) {
        std::error_code error;
        fs::remove_all(*autosaved, error);
    }
    document->closeWindows();
    documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
    // The document may be answering from inside its own call: it goes once that has returned.
    QTimer::singleShot(0, this, [document] {});
    if (CommandRouter* router = CommandRouter::shared()) router->setNeedsValidation();
    emit documentsChanged();
}

// --- Saving --------------------------------------------------------------------------------------------------------

bool DocumentController::deferWhileLocked(const std::shared_ptr<Document>& document,
                                          std::function<void(DocumentController&)> call) {
    // False tells the caller to go on itself; true means the call is kept for later and the caller
    // must return without doing anything.
    if (!document->isLockedForExport()) return false;
    // On a later turn of the event loop: the release may come from inside an export's callback, and a revert asks
    // with a modal alert. A lock taken again by then makes it wait once more.
    document->whenUnlocked([controller = QPointer<DocumentController>(this), call = std::move(call)] {
        if (!controller) return;
        // The controller is the timer's context, so the call is dropped if the controller goes
        // before it fires.
        QTimer::singleShot(0, controller, [controller, call] {
            if (controller) call(*controller);
        });
    });
    return true;
}

void DocumentController::saveDocument(const std::shared_ptr<Document>& document, std::function<void(bool)> done) {
    // The waiting call is stored in the document itself, so a shared_ptr here would make the
    // document keep itself alive; the weak one lets it go. done is copied, not moved, because it
    // is still needed below when nothing was deferred.
    if (deferWhileLocked(document, [weak = std::weak_ptr<Document>(document), done](DocumentController& controller) {
            if (auto locked = weak.lock()) controller.saveDocument(locked, done);
        }))
        return;
    const auto& registry = document->typeRegistry();
    const std::string type = document->fileType();
    // A document with no file, no type, or a type that can be read but not written has nowhere to
    // be saved in place, so the user chooses a location and format instead.
    if (!document->fileURL() || type.empty() || !registry.isWritable(type) || !registry.type(type)) {
        saveDocumentAs(document, std::move(done));
        return;
    }
    try {
        document->save(*document->fileURL(), type, SaveOperation::save);
    } catch (const std::exception&) {
        // The alert is modal, so done hears of the failure after the user has dismissed it.
        presentError(QStringLiteral("The document %1 could not be saved.").arg(quoted(document->windowDisplayName())),
                     std::current_exception(), windowOf(*document));
        if (done) done(false);
        return;
    }
    synchronizeWindows();
    if (done) done(true);
}

void DocumentController::saveDocumentAs(const std::shared_ptr<Document>& document, std::function<void(bool)> done) {
    // Asked before the panel opens, so the user isn't shown a panel for a document that can't be
    // written yet.
    if (deferWhileLocked(document, [weak = std::weak_ptr<Document>(document), done](DocumentController& controller) {
            if (auto locked = weak.lock()) controller.saveDocumentAs(locked, done);
        }))
        return;
    std::vector<DocumentFileDialog::SaveType> types;
    for (const Document::SaveType& type : document->savePanelTypes())
        types.push_back({type.filter, type.extension});
    // The panel starts in the folder of the document's file, or in the home folder for an untitled
    // one.
    QString folder = QDir::homePath();
    if (document->fileURL()) folder = QString::fromStdString(document->fileURL()->parent_path().string());
    const QString name = DocumentWindow::windowTitleForDocumentDisplayName(document->windowDisplayName());
    DocumentFileDialog panel(types, folder, name, windowOf(*document));
    // Cancelling counts as not saved: a close that is waiting for this save then keeps the
    // document open.
    if (panel.exec() != QDialog::Accepted || panel.chosenPaths().isEmpty()) {
        if (done) done(false);
        return;
    }
    const QString extension = panel.chosenExtension();
    std::string typeName;
    // The panel hands back only an extension, so the type is looked up by it in the same list that
    // filled the panel.
    for (const Document::SaveType& type : document->savePanelTypes())
        if (type.extension == extension) typeName = type.typeName.toStdString();
    const fs::path url = panel.chosenPaths().front().toStdString();
    try {
        document->save(url, typeName, SaveOperation::saveAs);
    } catch (const std::exception&) {
        presentError(QStringLiteral("The document %1 could not be saved.").arg(quoted(document->windowDisplayName())),
                     std::current_exception(), windowOf(*document));
        if (done) done(false);
        return;
    }
    // Only a save to a chosen location and an opened file are noted here; saving in place leaves
    // the recent list's order alone.
    noteNewRecentDocumentURL(url);
    synchronizeWindows();
    if (done) done(true);
}

void DocumentController::revertDocumentToSaved(const std::shared_ptr<Document>& document) {
    if (deferWhileLocked(document, [weak = std::weak_ptr<Document>(document)](DocumentController& controller) {
            if (auto locked = weak.lock()) controller.revertDocumentToSaved(locked);
        }))
        return;
    // An untitled document has nothing to go back to.
    if (!document->fileURL()) return;
    surfkit::ui::Alert alert;
    alert.messageText = QStringLiteral("Do you want to revert to the most recently saved version of the document %1?")
                            .arg(quoted(document->windowDisplayName()));
    alert.informativeText = QStringLiteral("Your current changes will be lost.");
    alert.buttons = {QStringLiteral("Revert"), QStringLiteral("Cancel")};
    if (alert.runModal(windowOf(*document)) != surfkit::ui::Alert::firstButtonReturn) return;

    // The file is read into a new document while the old one stays open, so a file that can't be
    // read costs the user nothing.
    auto fresh = std::make_shared<Document>();
    try {
        fresh->readContents(*document->fileURL(), document->fileType());
    } catch (const std::exception&) {
        presentError(
            QStringLiteral("The document %1 could not be reverted.").arg(quoted(document->windowDisplayName())),
            std::current_exception(), windowOf(*document));
        return;
    }
    const QWidget* window = windowOf(*document);
    // Read before removeDocument() closes the window. Afterwards the window pointer is only tested
    // for null, never followed.
    const QRect geometry = window ? window->geometry() : QRect();
    // The old document leaves first, so the list doesn't hold two documents for one file.
    removeDocument(document);
    addDocument(fresh, window ? &geometry : nullptr);
}

// --- Closing -------------------------------------------------------------------------------------------------------

void DocumentController::closeDocument(const std::shared_ptr<Document>& document, std::function<void(bool)> done) {
    if (!document) return;
    // A document already being asked about is not asked twice.
    if (std::find(closing_.begin(), closing_.end(), document.get()) != closing_.end()) {
        if (done) done(false);
        return;
    }
    // Marked before asking, since the answer may come at once or much later. The callback holds
    // the document, so the bare pointer in closing_ stays valid until it is taken out.
    closing_.push_back(document.get());
    document->canClose([this, document, done](platform::foundation::Document&, bool shouldClose) {
        closing_.erase(std::remove(closing_.begin(), closing_.end(), document.get()), closing_.end());
        // Removed before done runs, because closeAllDocuments() relies on the front of the list
        // being the next document by then.
        if (shouldClose) removeDocument(document);
        if (done) done(shouldClose);
    });
}

void DocumentController::closeAllDocuments(std::function<void(bool)> done) {
    if (documents_.empty()) {
        if (done) done(true);
        return;
    }
    // One document at a time, from the front. With three open and the second cancelled, the first
    // is gone, the third is never asked and done gets false.
    closeDocument(documents_.front(), [this, done](bool closed) {
        if (!closed) {
            if (done) done(false);
            return;
        }
        // The next one once this answer has returned.
        QTimer::singleShot(0, this, [this, done] { closeAllDocuments(done); });
    });
}

void DocumentController::askToSaveChanges(const std::shared_ptr<Document>& document, std::function<void(bool)> answer) {
    DocumentWindow* window = document->windowControllers().empty() ? nullptr : document->windowControllers().front();
    // Brought up first, so the user sees which document the question is about.
    if (window) window->showWindow();
    surfkit::ui::Alert alert;
    alert.messageText = QStringLiteral("Do you want to save the changes made to the document %1?")
                            .arg(quoted(document->windowDisplayName()));
    alert.informativeText = QStringLiteral("Your changes will be lost if you don't save them.");
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")};
    alert.beginSheet(window, [this, document, answer](int response) {
        // The difference is the button's position in the list above: 0 is Save, 1 is Don't Save,
        // and everything else, Cancel included, keeps the document open.
        switch (response - surfkit::ui::Alert::firstButtonReturn) {
        // Saving can open a panel or an alert of its own, so it starts on a later turn, after the
        // sheet's handler has returned.
        case 0:
            // Closes only when the save went through.
            QTimer::singleShot(
                0, this, [this, document, answer] { saveDocument(document, [answer](bool saved) { answer(saved); }); });
            break;
        case 1:
            answer(true);
            break;
        default:
            answer(false);
            break;
        }
    });
}

// --- Autosave ------------------------------------------------------------------------------------------------------

void DocumentController::autosaveAll() {
    for (const auto& document : documents_)
        autosave(document);
}

void DocumentController::autosave(const std::shared_ptr<Document>& document) {
    // A call put off by the lock comes through here again, so it is dropped if the changes have
    // been saved or autosaved in the meantime. Several timer ticks during one export may each
    // leave such a call.
    if (!document->isDocumentEdited() || !document->hasUnautosavedChanges()) return;
    if (deferWhileLocked(document, [weak = std::weak_ptr<Document>(document)](DocumentController& controller) {
            if (auto locked = weak.lock()) controller.autosave(locked);
        }))
        return;
    try {
        fs::path url;
        const auto& registry = document->typeRegistry();
        std::string type = document->fileType();
        // A document without a type, or with one that can't be written, is autosaved in the
        // default writable type.
        if (type.empty() || !registry.isWritable(type)) type = registry.defaultWritableType().value_or("");
        // The earlier autosave is written over, so a document has one autosave however often the
        // timer fires.
        if (auto existing = document->autosavedContentsFileURL()) {
            url = *existing;
        } else {
            auto folder = Document::autosaveFolder();
            if (!folder) return;
            // The throwing form on purpose: a folder that can't be made ends in the log below like
            // a failed write.
            fs::create_directories(*folder);
            // A random name keeps documents with the same title apart, also between programs
            // sharing the folder; "pbr" stands in when the type has no extension.
            url = *folder /
                  (platform::foundation::UUID().uuidString() + "." + document->fileNameExtension(type).value_or("pbr"));
        }
        document->save(url, type, SaveOperation::autosaveElsewhere);
    } catch (const std::exception& error) {
        // Only logged, since an alert on a timer would interrupt the user; a later tick tries
        // again while there are unsaved changes.
        platform::foundation::logWarning("DocumentController", std::string("autosave failed: ") + error.what());
    }
}

std::vector<std::shared_ptr<Document>> DocumentController::reopenAutosavedDocuments() {
    std::vector<std::shared_ptr<Document>> reopened;
    const auto folder = Document::autosaveFolder();
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error) || autosaveLock_ < 0) return reopened;
    // Another program running now may be autosaving there: what it writes is not ours to take.
    if (::flock(autosaveLock_, LOCK_EX | LOCK_NB) != 0) return reopened;
    // Goes back to the shared lock on every way out, exceptions included. Until then another
    // program that starts waits in lockAutosaveFolder().
    struct Shared {
        int descriptor;
        ~Shared() { ::flock(descriptor, LOCK_SH); }
    } backToShared{autosaveLock_};
    // Collected before any is opened, so that what opening does in the folder can't disturb the
    // iteration.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*folder, error))
        files.push_back(entry.path());
    // The order they were written in, oldest first.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        std::error_code ignored;
        // A file whose time can't be read gets the smallest time and sorts to the front.
        return fs::last_write_time(a, ignored) < fs::last_write_time(b, ignored);
    });
    for (const fs::path& file : files) {
        // Safe saving's own staging items, and the autosaves of documents open now, are no left-overs.
        if (file.filename().string().front() == '.') continue;
        if (std::any_of(documents_.begin(), documents_.end(),
                        [&](const auto& open) { return open->autosavedContentsFileURL() == file; }))
            continue;
        auto document = std::make_shared<Document>();
        try {
            const std::optional<std::string> type = document->typeRegistry().typeNameForURL(file);
            if (!type) continue;
            document->readAutosavedContents(file, *type);
        } catch (const std::exception& failure) {
            // The file stays where it is, so a later start can try it again, and the remaining
            // files are still reopened.
            platform::foundation::logWarning("DocumentController",
                                             "autosave " + file.string() + " not reopened: " + failure.what());
            continue;
        }
        document->setUntitledName(nextUntitledName());
        // Added before the next file is handled, so its name counts as taken: two untitled
        // left-overs with nothing else open become "Material" and "Material 2".
        addDocument(document);
        reopened.push_back(document);
    }
    return reopened;
}

void DocumentController::setAutosaveInterval(std::chrono::milliseconds interval) {
    autosaveTimer_->stop();
    // Zero or a negative interval leaves the timer stopped, which turns autosaving off.
    if (interval.count() > 0) autosaveTimer_->start(interval);
}

// --- Recent documents ----------------------------------------------------------------------------------------------

QStringList DocumentController::recentDocumentPaths() const {
    QStringList paths;
    for (const std::string& path :
         UserDefaults::standard().stringArray(recentDocumentsKey).value_or(std::vector<std::string>{}))
        paths << QString::fromStdString(path);
    return paths;
}

void DocumentController::noteNewRecentDocumentURL(const fs::path& url) {
    // Made absolute and normalized, so one file reached by two spellings of its path takes one
    // place.
    const QString path = QString::fromStdString(absolutePath(url).string());
    QStringList paths = recentDocumentPaths();
    // Moves a known path to the front instead of repeating it: from a, b, c, noting c gives c, a,
    // b. The oldest entries then fall off the end.
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > maximumRecentDocumentCount)
        paths.removeLast();
    std::vector<std::string> stored;
    for (const QString& entry : paths)
        stored.push_back(entry.toStdString());
    UserDefaults::standard().setStringArray(recentDocumentsKey, stored);
}

void DocumentController::clearRecentDocuments() {
    UserDefaults::standard().removeObject(recentDocumentsKey);
}

void DocumentController::rebuildRecentMenu() {
    QMenu* menu = mainMenu_ ? mainMenu_->recentDocumentsMenu() : nullptr;
    if (!menu) return;
    // actions() returns a copy of the list, so removing inside the loop is fine. The items go
    // later because one of them, Clear Menu, may be the sender of the command that is rebuilding
    // the menu.
    for (QAction* item : menu->actions()) {
        menu->removeAction(item);
        item->deleteLater();
    }
    CommandRouter* router = CommandRouter::shared();
    for (const QString& path : recentDocumentPaths()) {
        auto* item = new QAction(menu);
        // The title is the file name alone; the full path goes into the tooltip and the data, and
        // performCommand() opens what the data holds.
        menuItem::setTitle(item, QFileInfo(path).fileName());
        item->setToolTip(path);
        item->setData(path);
        menu->addAction(item);
        if (router) router->addAction(item, QString::fromLatin1(openRecentDocumentSelector));
    }
    menu->addSeparator();
    auto* clear = new QAction(menu);
    menuItem::setTitle(clear, QStringLiteral("Clear Menu"));
    menu->addAction(clear);
    if (router) {
        router->addAction(clear, QString::fromLatin1(clearRecentDocumentsSelector));
        // The items are new, and the router's pass for this opening may already have run over the
        // old ones, so their state is set here.
        router->validateMenu(menu);
    }
}

// --- Windows, errors, commands ---------------------------------------------------------------------------------------

void DocumentController::synchronizeWindows() {
    for (const auto& document : documents_)
        for (DocumentWindow* window : document->windowControllers())
            window->synchronizeWindowTitleWithDocumentName();
}

void DocumentController::presentError(const QString& message, std::exception_ptr error, QWidget* window) {
    surfkit::ui::Alert alert;
    alert.messageText = message;
    alert.informativeText = QString::fromStdString(surfkit::errorDescription(error));
    // Returns once the alert is dismissed; without a window it belongs to none.
    alert.runModal(window);
}

bool DocumentController::respondsToCommand(const QString& selector) const {
    // Only commands that need no particular document; saving, reverting and printing are answered
    // by Document, earlier in the chain.
    return selector == QLatin1String(newDocumentSelector) || selector == QLatin1String(openDocumentSelector) ||
           selector == QLatin1String(openRecentDocumentSelector) ||
           selector == QLatin1String(clearRecentDocumentsSelector);
}

void DocumentController::performCommand(const QString& selector, QAction* sender) {
    if (selector == QLatin1String(newDocumentSelector)) {
        newDocument();
    } else if (selector == QLatin1String(openDocumentSelector)) {
        openDocumentWithPanel(mainWindow());
    } else if (selector == QLatin1String(openRecentDocumentSelector)) {
        // The path travels in the menu item, so the command sent without a sender does nothing.
        if (sender && !sender->data().toString().isEmpty()) openDocument(sender->data().toString().toStdString());
    } else if (selector == QLatin1String(clearRecentDocumentsSelector)) {
        clearRecentDocuments();
        // The menu may be rebuilt only when it next opens, so it is refreshed here to drop the
        // cleared entries at once.
        rebuildRecentMenu();
    }
}

bool DocumentController::validateMenuItem(QAction* item) {
    // Clear Menu is the one item here that can be disabled, when the stored list is empty.
    if (menuItem::selector(item) == QLatin1String(clearRecentDocumentsSelector))
        return !recentDocumentPaths().isEmpty();
    return true;
}

} // namespace lumatex
