// The application's document: the core's material document with what a window adds. It copies the user's watermark
// preferences when it is made, builds its window (the storyboard's "Document Window Controller", whose content gets
// the document), follows the folder monitor's file changes, refreshes the map items when its file moves, removes the
// mask files of an untitled document that closes, sets up the save panel, prints the 3D view, and shows the core's
// messages through the application's alert.
//
// Life: the document controller makes one with the plain constructor (std::make_shared), reads it or leaves it
// untitled, calls makeWindowControllers() and shows the window; when the document closes, its windows close with it.
// Main thread, except the two reporting hooks, which may be called on any thread.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/CommandTarget.h"

class QWidget;

namespace lumatex {

class DocumentWindow;

class Document : public surfkit::PBRDocument, public surfkit::ui::CommandTarget {
public:
    // Untitled documents are named this, then with the controller's numbered variants ("Material 2" ...).
    static constexpr const char* defaultDraftName = "Material";
    static constexpr const char* loadingImageFailedMessage = "Loading Image failed";
    static constexpr const char* saveDocumentSelector = "saveDocument:";
    static constexpr const char* saveDocumentAsSelector = "saveDocumentAs:";
    static constexpr const char* revertDocumentSelector = "revertDocumentToSaved:";
    static constexpr const char* printDocumentSelector = "printDocument:";

    // Runs the core's constructor, then takes the watermark preferences of the standard user defaults.
    Document();
    // Unregisters from the notification center and drops its filter set before the core document goes.
    ~Document() override;

    bool installFileMonitor() const override { return true; }

    // Builds the window: material sync on, a filter set when it has none, the file-change observers, the window
    // from the storyboard with the document given to its content, then the window added to the document.
    void makeWindowControllers();
    const std::vector<DocumentWindow*>& windowControllers() const { return windows_; }
    // Closes and forgets every window (the document is closing).
    void closeWindows();

    // The name windows and dialogs show: the display name, else the untitled name the controller gave it.
    QString windowDisplayName() const;
    void setUntitledName(const QString& name) { untitledName_ = name; }

    // Refreshes the map items when the location changes to another one that is present.
    void setFileURL(std::optional<std::filesystem::path> url) override;
    // After the core's hook: an untitled document that closes removes its mask files.
    void cleanup(bool willClose) override;

    // The save panel: the file-format choice is shown, the package form is offered first, then the flat form; every
    // location is enabled and selection changes are ignored.
    bool shouldRunSavePanelWithAccessoryView() const { return true; }
    // The name filters in order, with the extension each stands for.
    struct SaveType {
        QString typeName;
        QString extension;
        QString filter;
    };
    std::vector<SaveType> savePanelTypes() const;
    bool panelShouldEnable(const QString&) const { return true; }
    void panelSelectionDidChange() {}

    // The picture printing puts on the page: the window's 3D view rendered at twice its size. Throws
    // DocumentError::unimplemented() (domain "NSOSStatusErrorDomain", code -4) when there is no window, no content
    // or no 3D view.
    QImage printImage() const;
    // Asks for a printer and prints printImage() filling the page, without margins; an error is shown.
    void printDocument(QWidget* parent);

    // Shows the message with the error through the application's alert, on the main queue, then completes; without
    // the application's delegate nothing is shown but the completion is still called.
    void handleMessage(const std::string& message, std::exception_ptr error,
                       MessageCompletion completionHandler) override;
    // A file that was refused for lack of permission opens a file panel on it, so the user can grant access by
    // choosing it; any other error shows "Load Image" with the error. The completion always runs once: with the
    // chosen file's location and data, or with the error of reading it after the alert "Loading Image failed", or
    // with no location, no data and the first error when the panel is cancelled or the error was only shown.
    void handleImageLoadError(std::exception_ptr error, const std::string& path,
                              ImageLoadCompletion completionHandler) override;

    // The export lock, a count: while an export holds it (its snapshot is written and the export service reads it),
    // saving, autosaving and reverting wait. The last release runs what waited, in the order it was asked for. A
    // release without a lock does nothing.
    void lockForExport() { ++exportLocks_; }
    void unlockForExport();
    bool isLockedForExport() const { return exportLocks_ > 0; }
    // Runs the work now when the document is not locked, else once the last lock is released.
    void whenUnlocked(std::function<void()> work);

    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

protected:
    // Asks the user through the document controller (Save, Don't Save, Cancel).
    void shouldCloseEditedDocument(std::function<void(bool)> answer) override;
    void didSave(const std::filesystem::path& url, const std::string& typeName, SaveOperation operation) override;

private:
    std::vector<DocumentWindow*> windows_;
    std::vector<platform::foundation::ObserverToken> fileObservers_;
    QString untitledName_;
    int exportLocks_ = 0;
    std::vector<std::function<void()>> waitingForUnlock_;
};

// The re-grant panel of handleImageLoadError: a file panel on the refused file; the completion gets the file's
// location and data, or none and the error. Exposed for the tests.
void openRegrantPanel(const std::filesystem::path& file, std::exception_ptr firstError,
                      surfkit::PBRDocument::ImageLoadCompletion completion);

} // namespace lumatex
