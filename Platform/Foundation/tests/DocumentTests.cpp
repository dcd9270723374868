#include "Platform/Foundation/Document.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/DocumentError.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Foundation/ItemReplacement.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UndoManager.h"

using namespace platform::foundation;
namespace fs = std::filesystem;

namespace {

const std::string noteType = "org.example.note";
const std::string notebookType = "org.example.notebook";
const std::string legacyType = "Legacy Note";
const std::string pageName = "page.txt";

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A document of one text: flat as a ".note" file, as a package a ".notebook" folder with the text in "page.txt".
class NoteDocument : public Document {
public:
    std::string text;
    // Makes write() fail after it has put part of the new package on disk.
    bool failWriting = false;
    // Makes write() fail as a full disk makes it fail.
    bool diskFull = false;
    ItemReplacement* replacement = nullptr;

    const DocumentTypeRegistry& typeRegistry() const override {
        static const DocumentTypeRegistry registry({{noteType, {"note"}, false, true},
                                                    {notebookType, {"notebook"}, true, true},
                                                    {legacyType, {"old"}, false, false}});
        return registry;
    }

    using Document::read;
    void read(const FileWrapperPtr& wrapper, const std::string& typeName) override {
        if (typeName != notebookType) return Document::read(wrapper, typeName);
        auto page = wrapper->fileWrapper(pageName);
        if (!page || !page->regularFileContents()) throw std::runtime_error("no page");
        text.assign(page->regularFileContents()->begin(), page->regularFileContents()->end());
    }
    void read(std::span<const std::uint8_t> data, const std::string&) override {
        text.assign(data.begin(), data.end());
    }

    void write(const fs::path& url, const std::string& typeName) override {
        // What writing a file inside the package reports when the disk fills up: the staged item's path.
        if (diskFull) throw FileError::fromErrno(url / pageName, ENOSPC);
        if (typeName != notebookType) return Document::write(url, typeName);
        if (failWriting) {
            fs::create_directory(url);
            writeText(url / pageName, text.substr(0, 1));
            throw std::runtime_error("disk full");
        }
        auto package = FileWrapper::directoryWithFileWrappers();
        package->addRegularFile(bytesOf(text), pageName);
        package->write(url);
    }
    std::vector<std::uint8_t> data(const std::string&) override { return bytesOf(text); }

protected:
    ItemReplacement& itemReplacement() override { return replacement ? *replacement : Document::itemReplacement(); }
};

// The standard steps, of which one can be made to fail. Renames are counted: without a swap the first moves the old
// item aside and the second moves the new one in.
class FailingReplacement : public ItemReplacement {
public:
    std::string failAt; // "exchange", "aside", "moveIn", "remove"
    bool canExchange = true;

protected:
    bool exchange(const fs::path& first, const fs::path& second) override {
        if (failAt == "exchange") throw FileError(second, "simulated");
        if (!canExchange) return false;
        return ItemReplacement::exchange(first, second);
    }
    void rename(const fs::path& from, const fs::path& to) override {
        ++renames_;
        if ((failAt == "aside" && renames_ == 1) || (failAt == "moveIn" && renames_ == 2))
            throw FileError(to, "simulated");
        ItemReplacement::rename(from, to);
    }
    void removeItem(const fs::path& item) override {
        if (failAt == "remove") throw FileError(item, "simulated");
        ItemReplacement::removeItem(item);
    }

private:
    int renames_ = 0;
};

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("document-" + UUID().uuidString());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path notebook(const std::string& text) {
        fs::path url = folder_ / "Book.notebook";
        fs::create_directory(url);
        writeText(url / pageName, text);
        return url;
    }

    fs::path folder_;
};

TEST_F(DocumentTest, TypesAreFoundByExactExtensionAndAPackageIsAFolder) {
    NoteDocument document;
    const auto& registry = document.typeRegistry();
    EXPECT_EQ(registry.typeNameForExtension("note"), noteType);
    EXPECT_FALSE(registry.typeNameForExtension("NOTE"));
    EXPECT_FALSE(registry.typeNameForExtension(""));

    writeText(folder_ / "a.note", "x");
    writeText(folder_ / "fake.notebook", "a file, not a folder");
    fs::create_directory(folder_ / "odd.note");
    EXPECT_EQ(registry.typeNameForURL(folder_ / "a.note"), noteType);
    EXPECT_EQ(registry.typeNameForURL(notebook("t")), notebookType);
    EXPECT_FALSE(registry.typeNameForURL(folder_ / "fake.notebook"));
    EXPECT_FALSE(registry.typeNameForURL(folder_ / "odd.note"));
    EXPECT_EQ(registry.typeNameForURL(folder_ / "new.notebook"), notebookType); // not there yet: by name

    EXPECT_EQ(document.fileNameExtension(notebookType), "notebook");
    EXPECT_FALSE(document.fileNameExtension("unknown"));
    EXPECT_TRUE(registry.isPackage(notebookType));
    EXPECT_FALSE(registry.isWritable(legacyType));
    EXPECT_TRUE(registry.isWritable("anything else"));
    EXPECT_EQ(registry.defaultWritableType(), noteType);
}

TEST(DocumentEdits, ChangeKindsAndTheUndoManagerDriveTheEditedState) {
    NoteDocument document;
    document.undoManager()->setGroupsByEvent(false); // each registration closes its own group
    EXPECT_FALSE(document.isDocumentEdited());
    std::function<void()> revert = [&] { document.undoManager()->registerUndo(revert); }; // undo registers the redo
    document.undoManager()->registerUndo(revert);
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_TRUE(document.hasUnautosavedChanges());
    document.undoManager()->undo();
    EXPECT_FALSE(document.isDocumentEdited());
    document.undoManager()->redo();
    EXPECT_TRUE(document.isDocumentEdited());

    document.updateChangeCount(Document::ChangeType::changeAutosaved);
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_FALSE(document.hasUnautosavedChanges());
    document.updateChangeCount(Document::ChangeType::changeCleared);
    EXPECT_FALSE(document.isDocumentEdited());
    document.updateChangeCount(Document::ChangeType::changeUndone); // an undo past the save: edited again
    EXPECT_TRUE(document.isDocumentEdited());

    auto own = std::make_shared<UndoManager>();
    own->setGroupsByEvent(false);
    document.updateChangeCount(Document::ChangeType::changeCleared);
    document.setUndoManager(own);
    own->registerUndo([] {});
    EXPECT_TRUE(document.isDocumentEdited());
    document.setUndoManager(nullptr);
    EXPECT_EQ(document.undoManager(), nullptr);
}

TEST_F(DocumentTest, ReadingTakesTheFileAndAFailedReadChangesNothing) {
    NoteDocument document;
    EXPECT_FALSE(document.displayName());
    writeText(folder_ / "Shopping.note", "milk");
    document.readContents(folder_ / "Shopping.note", noteType);
    EXPECT_EQ(document.text, "milk");
    EXPECT_EQ(document.fileURL(), folder_ / "Shopping.note");
    EXPECT_EQ(document.fileType(), noteType);
    EXPECT_EQ(document.displayName(), "Shopping");
    EXPECT_FALSE(document.isDocumentEdited());

    document.readContents(notebook("chapter"), notebookType);
    EXPECT_EQ(document.text, "chapter");
    EXPECT_EQ(document.fileType(), notebookType);

    EXPECT_ANY_THROW(document.readContents(folder_ / "missing.note", noteType));
    fs::create_directory(folder_ / "Empty.notebook");
    EXPECT_ANY_THROW(document.readContents(folder_ / "Empty.notebook", notebookType));
    EXPECT_EQ(document.fileURL(), folder_ / "Book.notebook");
    EXPECT_EQ(document.fileType(), notebookType);
}

// Opens a ".old" letter as a new untitled note, as a program does with a file it imports rather than edits.
class ImportingDocument : public NoteDocument {
public:
    using NoteDocument::read;
    void read(const fs::path& url, const std::string& typeName) override {
        NoteDocument::read(url, typeName);
        if (typeName != legacyType) return;
        setFileURL(std::nullopt);
        setFileType(noteType);
    }
};

TEST_F(DocumentTest, AReadMayOpenTheFileAsANewUntitledDocument) {
    writeText(folder_ / "letter.old", "legacy");
    ImportingDocument document;
    document.readContents(folder_ / "letter.old", legacyType);
    EXPECT_EQ(document.text, "legacy");
    EXPECT_FALSE(document.fileURL());
    EXPECT_EQ(document.fileType(), noteType);
    EXPECT_NO_THROW(document.checkAutosavingSafety());
}

// Records what a save showed it: where write was asked to write, the place it was going to take, and the saves
// reported as done.
class WatchedSaveDocument : public NoteDocument {
public:
    std::vector<std::pair<fs::path, std::optional<fs::path>>> writes;
    std::vector<fs::path> saved;
    void write(const fs::path& url, const std::string& typeName) override {
        writes.emplace_back(url, saveDestination());
        NoteDocument::write(url, typeName);
    }

protected:
    void didSave(const fs::path& url, const std::string&, SaveOperation) override { saved.push_back(url); }
};

TEST_F(DocumentTest, WritersSeeTheDestinationAndOnlyCompletedSavesAreReported) {
    WatchedSaveDocument document;
    document.text = "text";
    const fs::path url = folder_ / "a.notebook";
    document.save(url, notebookType, Document::SaveOperation::saveAs);
    ASSERT_EQ(document.writes.size(), 1u);
    EXPECT_NE(document.writes[0].first, url); // written beside, then swapped in
    EXPECT_EQ(document.writes[0].second, url);
    EXPECT_EQ(document.saved, std::vector<fs::path>{url});

    FailingReplacement steps;
    steps.failAt = "exchange";
    document.replacement = &steps;
    EXPECT_ANY_THROW(document.save(url, notebookType, Document::SaveOperation::save));
    document.failWriting = true;
    document.replacement = nullptr;
    EXPECT_ANY_THROW(document.save(url, notebookType, Document::SaveOperation::save));
    EXPECT_EQ(document.saved.size(), 1u);
}

TEST(DocumentEntryPoints, TheBaseImplementsNoForm) {
    Document document;
    auto isUnimplemented = [](const auto& call) {
        try {
            call();
        } catch (const DocumentError& error) {
            return error.domain() == "NSOSStatusErrorDomain" && error.code() == -4 &&
                   error.errorCode() == DocumentError::Code::unimplemented;
        }
        return false;
    };
    EXPECT_TRUE(isUnimplemented([&] { document.data("any"); }));
    EXPECT_TRUE(isUnimplemented([&] { document.fileWrapper("any"); }));
    EXPECT_TRUE(isUnimplemented([&] { document.read(FileWrapper::directoryWithFileWrappers(), "any"); }));
    EXPECT_TRUE(isUnimplemented([&] { document.read(FileWrapper::regularFileWithContents({1}), "any"); }));
}

TEST_F(DocumentTest, SavingTakesTheNewPlaceOrWritesACopy) {
    NoteDocument document;
    document.text = "first";
    document.updateChangeCount(Document::ChangeType::changeDone);
    document.save(folder_ / "copy.note", noteType, Document::SaveOperation::saveTo);
    EXPECT_EQ(readText(folder_ / "copy.note"), "first");
    EXPECT_FALSE(document.fileURL());
    EXPECT_TRUE(document.isDocumentEdited());

    document.save(folder_ / "a.note", noteType, Document::SaveOperation::saveAs);
    EXPECT_EQ(document.fileURL(), folder_ / "a.note");
    EXPECT_EQ(document.fileType(), noteType);
    EXPECT_FALSE(document.isDocumentEdited());

    document.text = "second, as a package";
    document.save(folder_ / "a.notebook", notebookType, Document::SaveOperation::saveAs);
    EXPECT_EQ(readText(folder_ / "a.notebook" / pageName), "second, as a package");
    EXPECT_EQ(document.fileType(), notebookType);
    EXPECT_THROW(document.save(folder_ / "a.old", legacyType, Document::SaveOperation::save), DocumentError);
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"copy.note", "a.note", "a.notebook"}));
}

// Each step of replacing a package can fail; the previous package must survive whole and nothing of the new one may
// be left beside it.
TEST_F(DocumentTest, AFailedPackageSaveLeavesThePreviousPackageWhole) {
    struct Case {
        std::string failAt;
        bool canExchange;
    };
    for (const Case& c : {Case{"write", true}, Case{"exchange", true}, Case{"aside", false}, Case{"moveIn", false}}) {
        SCOPED_TRACE(c.failAt);
        fs::path url = notebook("old text");
        NoteDocument document;
        document.readContents(url, notebookType);
        FailingReplacement steps;
        steps.failAt = c.failAt;
        steps.canExchange = c.canExchange;
        document.replacement = &steps;
        document.failWriting = c.failAt == "write";
        document.text = "new text";
        document.updateChangeCount(Document::ChangeType::changeDone);

        EXPECT_ANY_THROW(document.save(url, notebookType, Document::SaveOperation::save));
        EXPECT_EQ(readText(url / pageName), "old text");
        EXPECT_EQ(namesIn(url), std::set<std::string>{pageName});
        EXPECT_EQ(namesIn(folder_), std::set<std::string>{"Book.notebook"});
        EXPECT_TRUE(document.isDocumentEdited());
        EXPECT_NO_THROW(document.checkAutosavingSafety());
        fs::remove_all(url);
    }
}

TEST_F(DocumentTest, APackageSaveSucceedsWithoutASwapAndWhenTheOldCopyStays) {
    for (const std::string failAt : {"", "remove"}) {
        SCOPED_TRACE(failAt);
        fs::path url = notebook("old text");
        NoteDocument document;
        document.readContents(url, notebookType);
        FailingReplacement steps;
        steps.failAt = failAt;
        steps.canExchange = false;
        document.replacement = &steps;
        document.text = "new text";
        document.save(url, notebookType, Document::SaveOperation::save);
        EXPECT_EQ(readText(url / pageName), "new text");
        EXPECT_FALSE(document.isDocumentEdited());
        // Only an old copy that could not be removed is left, under a hidden name.
        EXPECT_EQ(namesIn(folder_).size(), failAt.empty() ? 1u : 2u);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
}

TEST_F(DocumentTest, AutosavingIsUnsafeOnceTheFileChangedOnDisk) {
    NoteDocument untitled;
    EXPECT_NO_THROW(untitled.checkAutosavingSafety());

    fs::path url = folder_ / "a.note";
    writeText(url, "mine");
    NoteDocument document;
    document.readContents(url, noteType);
    EXPECT_NO_THROW(document.checkAutosavingSafety());
    writeText(url, "theirs, longer");
    EXPECT_THROW(document.checkAutosavingSafety(), DocumentError);
    document.save(url, noteType, Document::SaveOperation::save);
    EXPECT_NO_THROW(document.checkAutosavingSafety());
    writeText(folder_ / "b.note", "replacement");
    fs::rename(folder_ / "b.note", url); // another program's atomic save
    EXPECT_THROW(document.checkAutosavingSafety(), DocumentError);
    fs::remove(url);
    EXPECT_THROW(document.checkAutosavingSafety(), DocumentError);

    NoteDocument book;
    fs::path package = notebook("page");
    book.readContents(package, notebookType);
    writeText(package / "added.txt", "x");
    EXPECT_THROW(book.checkAutosavingSafety(), DocumentError);

    NoteDocument named; // given a place where something lies that it never read
    named.setFileURL(package);
    EXPECT_THROW(named.checkAutosavingSafety(), DocumentError);
    named.setFileURL(folder_ / "nothing-here.note");
    EXPECT_NO_THROW(named.checkAutosavingSafety());
}

TEST_F(DocumentTest, AutosaveWritesInPlaceOrIntoTheAutosaveFolder) {
    const char* previous = std::getenv("XDG_DATA_HOME");
    std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);

    NoteDocument untitled;
    untitled.text = "draft";
    untitled.updateChangeCount(Document::ChangeType::changeDone);
    untitled.autosave();
    ASSERT_TRUE(untitled.autosavedContentsFileURL());
    fs::path draft = *untitled.autosavedContentsFileURL();
    EXPECT_EQ(draft.parent_path(), *Document::autosaveFolder());
    EXPECT_EQ(draft.extension(), ".note");
    EXPECT_EQ(readText(draft), "draft");
    EXPECT_TRUE(untitled.isDocumentEdited());
    EXPECT_FALSE(untitled.hasUnautosavedChanges());
    untitled.text = "draft 2";
    untitled.autosave();
    EXPECT_EQ(untitled.autosavedContentsFileURL(), draft);
    EXPECT_EQ(readText(draft), "draft 2");
    untitled.save(folder_ / "kept.note", noteType, Document::SaveOperation::save);
    EXPECT_FALSE(fs::exists(draft));
    EXPECT_FALSE(untitled.autosavedContentsFileURL());

    untitled.text = "in place";
    untitled.updateChangeCount(Document::ChangeType::changeDone);
    untitled.autosave();
    EXPECT_EQ(readText(folder_ / "kept.note"), "in place");
    EXPECT_FALSE(untitled.isDocumentEdited());

    // A file of a type that is only read is never written over.
    writeText(folder_ / "letter.old", "legacy");
    NoteDocument legacy;
    legacy.readContents(folder_ / "letter.old", legacyType);
    legacy.autosave();
    EXPECT_EQ(readText(folder_ / "letter.old"), "legacy");
    ASSERT_TRUE(legacy.autosavedContentsFileURL());
    EXPECT_EQ(legacy.autosavedContentsFileURL()->extension(), ".note");

    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// Answers the save question later, as an application's sheet does.
class AskingDocument : public NoteDocument {
public:
    std::function<void(bool)> pending;

protected:
    void shouldCloseEditedDocument(std::function<void(bool)> answer) override { pending = std::move(answer); }
};

TEST(DocumentClosing, AnEditedDocumentClosesOnlyWhenTheQuestionSaysSo) {
    std::vector<bool> answers;
    auto record = [&](Document&, bool shouldClose) { answers.push_back(shouldClose); };

    NoteDocument plain;
    plain.canClose(record);
    plain.updateChangeCount(Document::ChangeType::changeDone);
    plain.canClose(record); // nobody can be asked: refused
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));

    AskingDocument asking;
    asking.updateChangeCount(Document::ChangeType::changeDone);
    asking.canClose(record);
    EXPECT_EQ(answers.size(), 2u);
    ASSERT_TRUE(asking.pending);
    asking.pending(true);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
}

} // namespace

// What the user reads when a save fails is the document's path and the reason in words, never the items a safe save
// stages beside the document.
TEST_F(DocumentTest, AFailedSaveSaysWhatFailedInTheUsersWords) {
    struct Case {
        const char* label;
        fs::path url;
        bool diskFull;
        std::string reason;
    };
    const fs::path folder = folder_;
    // sysfs lets nobody make files, root included: a real read-only folder.
    const Case cases[] = {{"a read-only folder", "/sys/Notes.notebook", false, "the folder is read-only"},
                          {"a full disk", folder / "Notes.notebook", true, "the disk is full"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NoteDocument document;
        document.text = "hello";
        document.diskFull = c.diskFull;
        try {
            document.save(c.url, notebookType, Document::SaveOperation::saveAs);
            ADD_FAILURE() << "saved";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.errorCode(), DocumentError::Code::notWritten);
            EXPECT_EQ(error.errorDescription(), "\"" + c.url.string() + "\" could not be written: " + c.reason + ".");
            EXPECT_EQ(std::string(error.what()).find(".tmp"), std::string::npos);
        }
        EXPECT_FALSE(document.fileURL());
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing staged is left";
}
