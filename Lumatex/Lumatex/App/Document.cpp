/*
 * Ties the core's material document to its window, the menu commands, printing and the export
 * lock. makeWindowControllers() creates the window and gives it the document; from then on the map
 * items, the printed picture and the parent of the print dialog are reached through the first
 * entry of windows_, so each of these paths has a case for no window. Reported errors are passed
 * to the main queue before any dialog opens. Save and revert commands go on to the shared
 * DocumentController, which comes back to whenUnlocked() while an export holds the lock.
 */
#include "Lumatex/Lumatex/App/Document.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/App/FileReadError.h"
#include "Lumatex/Lumatex/App/WatermarkDefaults.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/DocumentError.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitCore/PBRLibrary/FolderMonitor.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/NameIconProvider.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

namespace fs = std::filesystem;
using platform::foundation::MainQueue;
using platform::foundation::NotificationCenter;

Document::Document() {
    // Read once per object. A revert replaces the document by a new one, which therefore starts
    // from the preferences as they are at that moment.
    setWatermark(watermarkDefaults::watermark(platform::foundation::UserDefaults::standard()));
}

Document::~Document() {
    // The observers capture a bare this, so they go first: a notification sent while the windows
    // close would otherwise reach a document that is half destroyed.
    fileObservers_.clear();
    closeWindows();
    setFilterSet(nullptr);
}

// The document must already be held by a shared_ptr, because shared_from_this() throws
// std::bad_weak_ptr otherwise; the constructor can't do this work. Each call adds a window and
// another pair of observers, so one call per document is the rule, and
// DocumentController::addDocument() makes it.
void Document::makeWindowControllers() {
    modifyConfiguration([](surfkit::Configuration& configuration) { configuration.syncMaterials = true; });
    if (!filterSet()) {
        auto self = std::static_pointer_cast<Document>(shared_from_this());
        setFilterSet(std::make_shared<surfkit::FilterSet>(self, self, nullptr));
    }
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name :
         {surfkit::FolderMonitor::FileChangedNotification, surfkit::FolderMonitor::FolderChangedNotification})
        fileObservers_.push_back(center.addObserver(
            name, nullptr, [this](const platform::foundation::Notification& note) { sourceFileChanged(note); }));

    std::unique_ptr<DocumentWindow> window = surfkit::ui::Storyboard::instantiate<DocumentWindow>(
        QString::fromLatin1(DocumentWindow::storyboardName), QString::fromLatin1(DocumentWindow::sceneIdentifier));
    // The scene is registered by the application at start; without it resources and code disagree.
    if (!window) qFatal("the storyboard scene \"Document Window Controller\" is missing or is no document window");
    if (DocumentWindowContent* content = window->contentViewController())
        content->setRepresentedObject(std::static_pointer_cast<Document>(shared_from_this()));
    window->setDocument(std::static_pointer_cast<Document>(shared_from_this()));
    // Ownership passes from the unique_ptr to the bare pointers in windows_; closeWindows() is
    // where they are handed to deleteLater().
    windows_.push_back(window.release());
}

void Document::closeWindows() {
    // The list is emptied before the first window closes. Code that runs during a close and asks
    // for windowControllers(), or calls closeWindows() again, finds no windows, and the loop walks
    // a local vector that nothing else can change.
    std::vector<DocumentWindow*> windows;
    windows.swap(windows_);
    for (DocumentWindow* window : windows) {
        window->closeForDocument();
        // Deleted from the event loop: the close may be answered from inside an event of this very window.
        window->deleteLater();
    }
}

QString Document::windowDisplayName() const {
    // With a file the display name wins; without one the controller's numbered name comes first,
    // so the second new document reads "Material 2" whatever the core would call it.
    if (fileURL()) {
        if (auto name = displayName()) return QString::fromStdString(*name);
    }
    if (!untitledName_.isEmpty()) return untitledName_;
    if (auto name = displayName()) return QString::fromStdString(*name);
    return QString::fromLatin1(defaultDraftName);
}

void Document::setFileURL(std::optional<fs::path> url) {
    // Compared before the base call, which replaces the old location. Setting the same path again,
    // or clearing it, leaves the map items as they are.
    const bool differs = url != fileURL();
    surfkit::PBRDocument::setFileURL(url);
    if (!differs || !url || windows_.empty()) return;
    if (DocumentWindowContent* content = windows_.front()->contentViewController())
        if (MapCollection* maps = content->filterViewController()) maps->updateItems();
}

void Document::cleanup(bool willClose) {
    surfkit::PBRDocument::cleanup(willClose);
    // The map items are reached through the window, so this has an effect only while windows_
    // still holds one, that is before closeWindows(). A document with a file keeps its mask files.
    if (!willClose || fileURL() || windows_.empty()) return;
    if (DocumentWindowContent* content = windows_.front()->contentViewController())
        if (MapCollection* maps = content->filterViewController()) maps->removeMaskFiles(true);
}

std::vector<Document::SaveType> Document::savePanelTypes() const {
    std::vector<SaveType> types;
    // The order is the order of the choices in the panel. DocumentController::saveDocumentAs()
    // finds the type again by its extension alone, so the two types need different extensions.
    for (const char* type : {PBRPackageDocumentType, PBRDocumentType}) {
        const QString extension = QString::fromStdString(fileNameExtension(type).value_or(""));
        // The std::string on the right makes this a comparison of text; two const char pointers
        // would be compared by address.
        const QString label = type == std::string(PBRPackageDocumentType) ? QStringLiteral("Lumatex package")
                                                                          : QStringLiteral("Lumatex document");
        // For an extension "abc" the package's filter reads "Lumatex package (*.abc)".
        types.push_back({QString::fromLatin1(type), extension, label + QStringLiteral(" (*.") + extension + ')'});
    }
    return types;
}

// --- Printing ----------------------------------------------------------------------------------------------------

QImage Document::printImage() const {
    // No window, no content and no 3D view all end as a null sceneView, so one test below covers
    // the three.
    DocumentWindowContent* content = windows_.empty() ? nullptr : windows_.front()->contentViewController();
    PrintableSceneView* sceneView = content ? content->sceneView() : nullptr;
    if (!sceneView) throw platform::foundation::DocumentError::unimplemented();
    return sceneView->hiresImage();
}

void Document::printDocument(QWidget* parent) {
    QImage image;
    // The picture is rendered before the printer is asked for, so a document that can't be printed
    // says so without showing the print dialog first.
    try {
        image = printImage();
    } catch (const std::exception&) {
        surfkit::ui::Alert alert;
        alert.messageText = QStringLiteral("The document \"%1\" could not be printed.").arg(windowDisplayName());
        alert.informativeText = QString::fromStdString(surfkit::errorDescription(std::current_exception()));
        alert.runModal(parent);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    // Fitted to the page both ways, keeping the picture's proportions.
    const QRect page = painter.viewport();
    // The smaller of the two scale factors decides. A picture of 2000 x 1000 on a page of 4000 x
    // 6000 becomes 4000 x 2000, drawn from the top left corner with the rest of the page left
    // blank.
    const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
}

// --- Host hooks ----------------------------------------------------------------------------------------------------

void Document::handleMessage(const std::string& message, std::exception_ptr error,
                             MessageCompletion completionHandler) {
    // Everything is captured by value and this is left out: the caller may be on another thread
    // and gone, and the document destroyed, by the time the block runs.
    MainQueue::async([message, error, completionHandler] {
        if (AppDelegate* delegate = AppDelegate::shared()) {
            delegate->showAlert(message, error, completionHandler);
            return;
        }
        // Nothing is shown, but whoever waits for the message is still told.
        if (completionHandler) completionHandler(message, error);
    });
}

void Document::handleImageLoadError(std::exception_ptr error, const std::string&,
                                    ImageLoadCompletion completionHandler) {
    const FileReadError bridged = FileReadError::from(error);
    // The queued block must not keep a closing document alive, and a bare this could dangle by
    // then.
    std::weak_ptr<surfkit::PBRDocument> weak = weak_from_this();
    MainQueue::async([weak, bridged, error, completionHandler] {
        // The panel is a free function and needs no document, so access can still be granted after
        // the document has gone.
        if (bridged.isPermissionRefusal()) {
            openRegrantPanel(*bridged.filePath, error, completionHandler);
            return;
        }
        // Adapts the two-argument completion of a message to the image completion: it ignores what
        // it is passed and reports no location, no data and the original error.
        auto complete = [error, completionHandler](const std::string&, std::exception_ptr) {
            if (completionHandler) completionHandler(std::nullopt, std::nullopt, error);
        };
        // handleMessage() queues once more, so the alert comes on a later block of the main queue.
        // Without a document there is no alert, but the waiting caller is answered at once.
        if (auto self = weak.lock())
            self->handleMessage(LoadImageMessage, error, complete);
        else
            complete(LoadImageMessage, error);
    });
}

void openRegrantPanel(const fs::path& file, std::exception_ptr firstError,
                      surfkit::PBRDocument::ImageLoadCompletion completion) {
    // The panel has no parent and outlives this function; WA_DeleteOnClose below is what frees it.
    auto* panel = new QFileDialog;
    panel->setObjectName(QStringLiteral("RegrantPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    surfkit::ui::useNameIcons(panel);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    const QFileInfo refused(QString::fromStdString(file.string()));
    panel->setDirectory(refused.absolutePath());
    panel->selectFile(refused.fileName());
    // Modeless: the user may look elsewhere first.
    panel->setWindowModality(Qt::NonModal);
    // Guards the completion against a second finished signal. The flag is shared because the
    // lambda's own captures are const.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, firstError, completion, answered](int result) {
        if (*answered) return;
        *answered = true;
        // A selection can exist even when the panel was cancelled, since the refused file was
        // preselected, so the result is tested as well.
        const QStringList chosen = panel->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            if (completion) completion(std::nullopt, std::nullopt, firstError);
            return;
        }
        const fs::path location = chosen.front().toStdString();
        try {
            std::vector<std::uint8_t> data = platform::foundation::readFileBytes(location);
            if (completion) completion(location, std::move(data), nullptr);
        } catch (const std::exception&) {
            // Taken before the alert: the pointer keeps the exception alive while the modal loop
            // runs and hands the same error to the completion afterwards.
            const std::exception_ptr readError = std::current_exception();
            surfkit::ui::Alert alert;
            alert.messageText = QString::fromLatin1(Document::loadingImageFailedMessage);
            alert.informativeText = QString::fromStdString(surfkit::errorDescription(readError));
            alert.style = surfkit::ui::Alert::Style::warning;
            alert.buttons = {QStringLiteral("OK")};
            alert.runModal();
            if (completion) completion(std::nullopt, std::nullopt, readError);
        }
    });
    panel->show();
}

// --- Closing, saving, commands -----------------------------------------------------------------------------------

void Document::shouldCloseEditedDocument(std::function<void(bool)> answer) {
    DocumentController* controller = DocumentController::shared();
    // Without a controller the core's own answer to closing applies.
    if (!controller) {
        surfkit::PBRDocument::shouldCloseEditedDocument(std::move(answer));
        return;
    }
    controller->askToSaveChanges(std::static_pointer_cast<Document>(shared_from_this()), std::move(answer));
}

void Document::didSave(const fs::path& url, const std::string& typeName, SaveOperation operation) {
    // The core records the save first, so that the titles set below show the name the document has
    // now.
    surfkit::PBRDocument::didSave(url, typeName, operation);
    for (DocumentWindow* window : windows_)
        window->synchronizeWindowTitleWithDocumentName();
}

void Document::unlockForExport() {
    // A stray release must not take the count below zero, or the next lock would bring it only to
    // zero and hold nothing.
    if (exportLocks_ == 0) return;
    if (--exportLocks_ > 0) return;
    // What ran may lock again: the rest then waits for that lock.
    auto waiting = std::move(waitingForUnlock_);
    waitingForUnlock_.clear();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // Tested before each piece, since the one before may have locked again. With A, B and C
        // waiting, if A locks and then queues D, B and C are put in front of D and the list reads
        // B, C, D.
        if (isLockedForExport()) {
            waitingForUnlock_.insert(waitingForUnlock_.begin(), std::make_move_iterator(waiting.begin() + i),
                                     std::make_move_iterator(waiting.end()));
            return;
        }
        waiting[i]();
    }
}

void Document::whenUnlocked(std::function<void()> work) {
    if (!work) return;
    // Unlocked work runs before this call returns, so callers must be ready for it to happen
    // inside their own call.
    if (isLockedForExport())
        waitingForUnlock_.push_back(std::move(work));
    else
        work();
}

bool Document::respondsToCommand(const QString& selector) const {
    return selector == QLatin1String(saveDocumentSelector) || selector == QLatin1String(saveDocumentAsSelector) ||
           selector == QLatin1String(revertDocumentSelector) || selector == QLatin1String(printDocumentSelector);
}

void Document::performCommand(const QString& selector, QAction*) {
    DocumentController* controller = DocumentController::shared();
    // Held for the whole call: a revert takes this document out of the controller's list while the
    // command is still running.
    auto self = std::static_pointer_cast<Document>(shared_from_this());
    // Printing needs no controller, so it is handled before the test for one; the other three
    // commands do nothing without it.
    if (selector == QLatin1String(printDocumentSelector)) {
        printDocument(windows_.empty() ? nullptr : windows_.front());
    } else if (!controller) {
        return;
    } else if (selector == QLatin1String(saveDocumentSelector)) {
        controller->saveDocument(self, nullptr);
    } else if (selector == QLatin1String(saveDocumentAsSelector)) {
        controller->saveDocumentAs(self, nullptr);
    } else if (selector == QLatin1String(revertDocumentSelector)) {
        controller->revertDocumentToSaved(self);
    }
}

bool Document::validateMenuItem(QAction* item) {
    // Reverting needs a file to go back to and changes to drop.
    if (surfkit::ui::menuItem::selector(item) == QLatin1String(revertDocumentSelector))
        return fileURL().has_value() && isDocumentEdited();
    return true;
}

} // namespace lumatex
