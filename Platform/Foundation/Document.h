// The base of the program's documents, free of any interface: the file a document belongs to and its type, its
// display name, its edits (change count and undo manager), the read and write entry points of the flat and the
// package (folder) form, safe saving, autosave, and the question whether it may close. Windows, panels and the
// document controller belong to the application.
//
// A document belongs to the thread that uses it (the main thread in the application) and holds no lock. Reading and
// writing are synchronous.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/DocumentTypeRegistry.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace platform::foundation {

class ItemReplacement;
class UndoManager;

class Document {
public:
    // What happened to the document's contents: an edit, its undo or redo, a save that made the file match the
    // contents, an autosave that wrote them elsewhere.
    enum class ChangeType { changeDone, changeUndone, changeRedone, changeCleared, changeAutosaved };
    // save and saveAs make the written file the document's file; saveTo writes a copy; the autosaves write the
    // document's own file (in place) or its autosave file (elsewhere).
    enum class SaveOperation { save, saveAs, saveTo, autosaveInPlace, autosaveElsewhere };
    using CloseAnswer = std::function<void(Document& document, bool shouldClose)>;

    // A new untitled document with an undo manager of its own.
    Document();
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // --- File, type and name ------------------------------------------------------------------------------------
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    virtual void setFileURL(std::optional<std::filesystem::path> url);
    // The type name of the form the document was read or last saved in; empty until then.
    const std::string& fileType() const { return fileType_; }
    void setFileType(std::string typeName) { fileType_ = std::move(typeName); }
    // The name set with setDisplayName, else the file's name without its extension; none for an untitled document
    // that was given none.
    std::optional<std::string> displayName() const;
    void setDisplayName(std::optional<std::string> name) { displayName_ = std::move(name); }

    // The types documents of this class read and write; the base knows none.
    virtual const DocumentTypeRegistry& typeRegistry() const;
    // The extension a file of the type gets, from the registry.
    std::optional<std::string> fileNameExtension(const std::string& typeName) const;

    // --- Edits ----------------------------------------------------------------------------------------------------
    // Closing an undo group counts as changeDone, undo as changeUndone and redo as changeRedone, so a document
    // whose edits register undo needs no call of its own.
    void updateChangeCount(ChangeType change);
    // Whether the contents differ from the file: edits not undone since the last save or read.
    bool isDocumentEdited() const { return changeCount_ != 0; }
    // Whether there are edits since the last save or autosave.
    bool hasUnautosavedChanges() const { return unautosaved_; }
    // None after setUndoManager(nullptr).
    UndoManager* undoManager() const { return undoManager_.get(); }
    void setUndoManager(std::shared_ptr<UndoManager> manager);

    // --- Reading --------------------------------------------------------------------------------------------------
    // Opens the file as a document of the type: the URL and type become the document's, then read(url, typeName)
    // runs (and may change both, for a file opened as a new untitled document of another type), what is on disk is
    // noted for checkAutosavingSafety, and the document counts as unedited. Throws what reading throws; the
    // document's file and type are then as they were before.
    void readContents(const std::filesystem::path& url, const std::string& typeName);
    // Takes up an autosave file that an earlier run of the program left behind (it ended before the document was
    // saved or closed): its contents become the document's, which is untitled and edited, and the file stays its
    // autosave file (replaced by the next autosave, removed once the document is saved or closed). Throws what
    // reading throws.
    void readAutosavedContents(const std::filesystem::path& url, const std::string& typeName);
    // The entry points a document class overrides for its forms. By default the URL is read as a file wrapper
    // (the whole folder for a package), a regular-file wrapper is read as data, and reading data fails with
    // DocumentError::unimplemented().
    virtual void read(const std::filesystem::path& url, const std::string& typeName);
    virtual void read(const FileWrapperPtr& wrapper, const std::string& typeName);
    virtual void read(std::span<const std::uint8_t> data, const std::string& typeName);

    // --- Writing --------------------------------------------------------------------------------------------------
    // Saves safely: write(...) makes the new file or folder beside url, which then takes url's place in one step
    // (ItemReplacement), so a failure at any step leaves the previous file or package whole and nothing of the new
    // one behind. Then the bookkeeping of the operation (SaveOperation), then didSave. Throws
    // DocumentError::unwritableType() for a type the registry declares read-only, and what writing throws.
    void save(const std::filesystem::path& url, const std::string& typeName, SaveOperation operation);
    // Writes the document to url, where nothing exists yet. By default fileWrapper(typeName) is written there.
    virtual void write(const std::filesystem::path& url, const std::string& typeName);
    // By default a regular-file wrapper of data(typeName).
    virtual FileWrapperPtr fileWrapper(const std::string& typeName);
    // By default fails with DocumentError::unimplemented() (domain "NSOSStatusErrorDomain", code -4).
    virtual std::vector<std::uint8_t> data(const std::string& typeName);

    // --- Autosave -------------------------------------------------------------------------------------------------
    // Throws DocumentError::changedOnDisk when the document has a file and what is on disk at that place is no
    // longer what it last read or wrote there (changed, replaced, removed, or there while nothing was read).
    void checkAutosavingSafety() const;
    // Writes the document now: over its own file when it has one of a writable type, else to its autosave file
    // (made on first use in autosaveFolder()). Throws what saving throws.
    void autosave();
    const std::optional<std::filesystem::path>& autosavedContentsFileURL() const { return autosavedContentsFileURL_; }
    // "Autosave Information" in the program's support folder; none without a home folder.
    static std::optional<std::filesystem::path> autosaveFolder();

    // --- Closing --------------------------------------------------------------------------------------------------
    // Answers whether the document may close, at once or later: an unedited document may; for an edited one
    // shouldCloseEditedDocument decides.
    virtual void canClose(CloseAnswer answer);

protected:
    // Whether an edited document may close: the application asks the user (save, discard or cancel) and answers,
    // at once or later, while the document still exists. The base refuses, so nothing unsaved is dropped where
    // nobody can be asked.
    virtual void shouldCloseEditedDocument(std::function<void(bool)> answer);
    // The file-system steps of save(); a test replaces them to make one fail.
    virtual ItemReplacement& itemReplacement();
    // While save() runs write: the place the written item is going to take (the url given to save). What lies there
    // is the previous version, from which a writer may take what did not change. None outside a save.
    const std::optional<std::filesystem::path>& saveDestination() const { return saveDestination_; }
    // While save() runs write: the operation it runs for. None outside a save.
    const std::optional<SaveOperation>& saveOperation() const { return saveOperation_; }
    // Runs once a save has put the written item at url and done its bookkeeping; not after a failed save.
    virtual void didSave(const std::filesystem::path& url, const std::string& typeName, SaveOperation operation);
    // Called by writers once the file is written, where a program lets the user go on editing while a save
    // finishes; saves here are synchronous and the base has nothing to release.
    virtual void unblockUserInteraction() {}

private:
    void observeUndoManager();
    // Throws the failure of a save to url again: a file the system would not write as DocumentError::notWritten,
    // anything else as it is.
    [[noreturn]] static void throwInUserWords(const std::filesystem::path& url, std::exception_ptr failure);
    void noteDiskState();

    std::optional<std::filesystem::path> fileURL_;
    std::string fileType_;
    std::optional<std::string> displayName_;
    int changeCount_ = 0;
    bool unautosaved_ = false;
    // A fingerprint of what lay at fileURL_ when the document last read or wrote it; none for nothing.
    std::optional<std::uint64_t> diskState_;
    std::optional<std::filesystem::path> autosavedContentsFileURL_;
    std::optional<std::filesystem::path> saveDestination_;
    std::optional<SaveOperation> saveOperation_;
    std::shared_ptr<UndoManager> undoManager_;
    std::vector<ObserverToken> undoObservers_;
};

} // namespace platform::foundation
