// The application's documents: New, Open (with the open panel and from the recent list), Save, Save As, Revert and
// Close, one window per document, the "Save changes?" question when an edited document closes (its answer goes to
// the document's clean-up), periodic autosaves of edited documents to the autosave folder, and the list of recent
// documents (user default "RecentDocuments"). Untitled documents are named "Material", "Material 2" ...
//
// One lives as long as the application (Application makes it); DocumentController::shared() answers it. Main thread
// only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "SurfkitUI/Controls/CommandTarget.h"

class QMenu;
class QTimer;
class QWidget;

namespace lumatex {

class Document;
class DocumentWindow;
class MainMenu;

class DocumentController : public QObject, public surfkit::ui::CommandTarget {
    Q_OBJECT
public:
    static constexpr const char* recentDocumentsKey = "RecentDocuments";
    static constexpr int maximumRecentDocumentCount = 10;
    static constexpr std::chrono::seconds defaultAutosaveInterval{30};
    static constexpr const char* newDocumentSelector = "newDocument:";
    static constexpr const char* openDocumentSelector = "openDocument:";
    static constexpr const char* openRecentDocumentSelector = "openRecentDocument:";
    static constexpr const char* clearRecentDocumentsSelector = "clearRecentDocuments:";

    DocumentController();
    ~DocumentController() override;

    static DocumentController* shared();

    // Windows get their menu bar from the main menu, which also holds the recent-documents menu.
    void setMainMenu(MainMenu* menu);

    const std::vector<std::shared_ptr<Document>>& documents() const { return documents_; }
    // The open document of that file (the same file by identity on disk), or none.
    std::shared_ptr<Document> documentForURL(const std::filesystem::path& url) const;
    // The document window activated last that is still open, or null.
    DocumentWindow* mainWindow() const;

    // A new untitled document in a window of its own.
    std::shared_ptr<Document> newDocument();
    // The document of the file in its window: an open one is brought to the front, else the file is read (an error
    // is shown and none returned when it cannot be). The file joins the recent list.
    std::shared_ptr<Document> openDocument(const std::filesystem::path& url);
    // Asks for files with the open panel and opens them.
    void openDocumentWithPanel(QWidget* parent = nullptr);

    // Saves to the document's file, or asks where with the save panel when it has none; done gets whether it saved.
    // Saving, reverting and autosaving a document an export has locked wait until the lock is released.
    void saveDocument(const std::shared_ptr<Document>& document, std::function<void(bool saved)> done);
    void saveDocumentAs(const std::shared_ptr<Document>& document, std::function<void(bool saved)> done);
    // After asking, puts the last saved version in place of the document, in the same place on screen.
    void revertDocumentToSaved(const std::shared_ptr<Document>& document);
    // Closes the document when it may close (an edited one asks first); done gets whether it closed.
    void closeDocument(const std::shared_ptr<Document>& document, std::function<void(bool closed)> done);
    // Closes every document in turn; stops at the first that stays, and done gets whether all closed.
    void closeAllDocuments(std::function<void(bool closedAll)> done);
    // The "Save changes?" question on the document's window: Save (answers whether saving succeeded), Don't Save
    // (yes) or Cancel (no).
    void askToSaveChanges(const std::shared_ptr<Document>& document, std::function<void(bool shouldClose)> answer);

    // Writes every document with changes not yet autosaved to its autosave file, leaving it edited.
    void autosaveAll();
    // Offers what an earlier run autosaved and never saved or closed (it was killed or crashed): each such file of
    // the autosave folder opens, edited and untitled, in a window of its own, and stays that document's autosave
    // file. Files that cannot be read are left where they are, and nothing is taken while another running program
    // (its own document controller) may be autosaving there. Answers the documents opened.
    std::vector<std::shared_ptr<Document>> reopenAutosavedDocuments();
    // Zero stops autosaving.
    void setAutosaveInterval(std::chrono::milliseconds interval);

    QStringList recentDocumentPaths() const;
    void noteNewRecentDocumentURL(const std::filesystem::path& url);
    void clearRecentDocuments();

    // Every window's title and modified marker from its document.
    void synchronizeWindows();

    // An alert with the message and the error's description, on the window (or the application when none).
    static void presentError(const QString& message, std::exception_ptr error, QWidget* window);

    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

signals:
    void documentsChanged();

private:
    void addDocument(const std::shared_ptr<Document>& document, const QRect* geometry = nullptr);
    void removeDocument(const std::shared_ptr<Document>& document);
    QString nextUntitledName() const;
    void rebuildRecentMenu();
    void autosave(const std::shared_ptr<Document>& document);
    // Whether the document is locked by an export: the call is then asked for again once it is released.
    bool deferWhileLocked(const std::shared_ptr<Document>& document, std::function<void(DocumentController&)> call);

    std::vector<std::shared_ptr<Document>> documents_;
    std::vector<Document*> closing_;
    QList<QPointer<DocumentWindow>> activationOrder_;
    MainMenu* mainMenu_ = nullptr;
    QTimer* autosaveTimer_ = nullptr;
    int autosaveLock_ = -1;
};

} // namespace lumatex
