/*
 * Tests FileWrapper, an in-memory tree of files and folders, as a tree built by hand, as a package
 * written to and read from disk, and as bytes turned back into a tree. Tests that touch the disk
 * use the fixture, which gives each a folder of its own and a sample package; the others work in
 * memory. Results on disk are mostly checked with plain file functions, so that a mistake shared
 * by write() and read() cannot hide itself. Much of the rest is about refusals: names that leave
 * the folder, links that lead outside, damaged bytes, and failed saves that must leave the old
 * package whole.
 */
#include "Platform/Foundation/FileWrapper.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/UUID.h"

using namespace platform::foundation;
namespace fs = std::filesystem;

namespace {

// Copies by iterator, so zero bytes inside the text are kept.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// EXPECT_TRUE records a failure but goes on, so the second check returns an empty text instead of
// dereferencing null, as would happen for a missing child or a folder.
std::string textOf(const FileWrapperPtr& wrapper) {
    EXPECT_TRUE(wrapper && wrapper->regularFileContents());
    if (!wrapper || !wrapper->regularFileContents()) return {};
    return {wrapper->regularFileContents()->begin(), wrapper->regularFileContents()->end()};
}

// The temporary stream closes at the end of the statement, so the text is in the file on return.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text, which fails any comparison with expected
// contents.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("filewrapper-" + UUID().uuidString());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A package with a file, a subfolder with a file, and a hidden file.
    FileWrapperPtr samplePackage() {
        // Three members at the top level: Configuration.json, .thumbnail and Masks. Tests that
        // count members expect this 3.
        auto package = FileWrapper::directoryWithFileWrappers();
        package->addRegularFile(bytesOf("{\"a\":1}"), "Configuration.json");
        package->addRegularFile(bytesOf("hidden"), ".thumbnail");
        auto masks = FileWrapper::directoryWithFileWrappers(
            {{"mask.png", FileWrapper::regularFileWithContents(bytesOf("PNG"))}});
        // The map names the child mask.png, but the folder itself has no name yet, and
        // addFileWrapper refuses a child without one.
        masks->setPreferredFilename("Masks");
        package->addFileWrapper(masks);
        return package;
    }

    fs::path folder_;
};

TEST(FileWrapperNames, RefusesNamesThatLeaveTheFolder) {
    // The last name is built with its length, 3, because a plain literal would end at the zero
    // byte and pass as "a".
    for (std::string bad :
         {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("/etc/passwd"),
          std::string("../x"), std::string("x/"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(FileWrapper::isValidMemberName(bad)) << bad;
        auto folder = FileWrapper::directoryWithFileWrappers();
        try {
            folder->addRegularFile(bytesOf("x"), bad);
            ADD_FAILURE() << "accepted \"" << bad << "\"";
        } catch (const FileWrapperError& error) {
            EXPECT_EQ(error.errorCode(), FileWrapperError::Code::invalidMemberName);
            EXPECT_FALSE(error.errorDescription().empty());
        }
        // A refused child must not be left behind in the folder.
        EXPECT_TRUE(folder->fileWrappers()->empty());
        // Building a folder from a map has to apply the same rule as adding to it, or bad names
        // could enter that way.
        EXPECT_THROW(FileWrapper::directoryWithFileWrappers({{bad, FileWrapper::regularFileWithContents({})}}),
                     FileWrapperError);
    }
    // Only the exact names "." and ".." are special, so "..." and "..a" pass. A backslash does not
    // separate folders here, and bytes beyond ASCII are allowed.
    for (const char* good : {"...", "..a", ".hidden", "photo 1.jpg", "caf\xC3\xA9.png", "a\\b"}) {
        EXPECT_TRUE(FileWrapper::isValidMemberName(good)) << good;
    }
}

TEST(FileWrapperChildren, AddingFindsNamesAndKeepsThemUnique) {
    auto folder = FileWrapper::directoryWithFileWrappers();
    EXPECT_EQ(folder->addRegularFile(bytesOf("1"), "photo.jpg"), "photo.jpg");
    auto second = FileWrapper::regularFileWithContents(bytesOf("2"));
    second->setPreferredFilename("photo.jpg");
    // The name is taken, so the child is stored under a changed one. The returned key and
    // filename() carry "2__photo.jpg", while preferredFilename() keeps what was asked for; callers
    // must look the child up by the returned key.
    EXPECT_EQ(folder->addFileWrapper(second), "2__photo.jpg");
    EXPECT_EQ(second->filename(), "2__photo.jpg");
    EXPECT_EQ(second->preferredFilename(), "photo.jpg");
    EXPECT_EQ(folder->keyForChildFileWrapper(second), "2__photo.jpg");
    EXPECT_EQ(textOf(folder->fileWrapper("photo.jpg")), "1");
    EXPECT_EQ(folder->fileWrapper("missing"), nullptr);

    folder->removeFileWrapper(second);
    EXPECT_EQ(folder->fileWrappers()->size(), 1u);
    // The key is found through the child itself, so once removed it has none, although "photo.jpg"
    // is still there.
    EXPECT_FALSE(folder->keyForChildFileWrapper(second));

    auto nameless = FileWrapper::regularFileWithContents({});
    EXPECT_THROW(folder->addFileWrapper(nameless), FileWrapperError);
    auto file = FileWrapper::regularFileWithContents({});
    // Null means "not a folder", as opposed to the empty map an empty folder returns;
    // regularFileContents() below tells the kinds apart the same way.
    EXPECT_EQ(file->fileWrappers(), nullptr);
    EXPECT_THROW(file->addRegularFile({}, "x"), FileWrapperError);
    EXPECT_EQ(folder->regularFileContents(), nullptr);
}

TEST(FileWrapperChildren, AFolderCannotBeAddedBelowItself) {
    auto outer = FileWrapper::directoryWithFileWrappers();
    outer->setPreferredFilename("outer");
    auto inner = FileWrapper::directoryWithFileWrappers();
    inner->setPreferredFilename("inner");
    outer->addFileWrapper(inner);
    // outer already holds inner, so this would close a circle, and a walk down the tree, such as
    // writing it, would never end.
    EXPECT_THROW(inner->addFileWrapper(outer), FileWrapperError);
    EXPECT_THROW(outer->addFileWrapper(outer), FileWrapperError);
}

TEST_F(FileWrapperTest, WritesAndReadsBackAWholePackage) {
    auto target = folder_ / "Material.pbrp";
    samplePackage()->write(target);
    EXPECT_EQ(readText(target / "Configuration.json"), "{\"a\":1}");
    EXPECT_EQ(readText(target / "Masks" / "mask.png"), "PNG");

    auto read = FileWrapper::read(target);
    ASSERT_TRUE(read->isDirectory());
    // Both names come from the last part of the path that was read.
    EXPECT_EQ(read->filename(), "Material.pbrp");
    EXPECT_EQ(read->preferredFilename(), "Material.pbrp");
    ASSERT_EQ(read->fileWrappers()->size(), 3u);
    EXPECT_EQ(textOf(read->fileWrapper(".thumbnail")), "hidden");
    EXPECT_EQ(read->fileWrapper("Configuration.json")->filename(), "Configuration.json");
    auto masks = read->fileWrapper("Masks");
    ASSERT_TRUE(masks && masks->isDirectory());
    EXPECT_EQ(textOf(masks->fileWrapper("mask.png")), "PNG");
    // Eager: the wrapper keeps its contents after the files are gone.
    fs::remove_all(target);
    EXPECT_EQ(textOf(read->fileWrapper("Configuration.json")), "{\"a\":1}");
}

TEST_F(FileWrapperTest, WritingReplacesAnExistingItemCompletely) {
    auto target = folder_ / "Material.pbrp";
    fs::create_directory(target);
    writeText(target / "stale.txt", "old");
    samplePackage()->write(target);
    // Writing replaces the folder as a whole; members found only on disk are not merged in.
    EXPECT_FALSE(fs::exists(target / "stale.txt"));
    EXPECT_TRUE(fs::exists(target / "Configuration.json"));

    // A folder over a file, and a file over a folder.
    auto file = folder_ / "item";
    writeText(file, "plain");
    samplePackage()->write(file);
    EXPECT_TRUE(fs::is_directory(file));
    FileWrapper::regularFileWithContents(bytesOf("plain again"))->write(file);
    EXPECT_EQ(readText(file), "plain again");

    // Nothing of the staging folders is left beside the targets.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted; capitals come before small letters,
    // which puts "Material.pbrp" ahead of "item". The listing includes dot names, so a staging
    // folder left behind would show.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Material.pbrp", "item"}));
}

// Equal inode numbers on one file system mean the same file, which tells a linked file from one
// written again with equal contents. lstat looks at the item itself, not at what a link points to.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// Saving a package over its previous version links the files that did not change instead of writing them again;
// anything that changed, in memory or on disk, is written from memory.
TEST_F(FileWrapperTest, UnchangedFilesAreTakenFromThePreviousVersion) {
    auto target = folder_ / "Material.pbrp";
    samplePackage()->write(target);
    auto package = FileWrapper::read(target);
    const ino_t mask = inodeOf(target / "Masks" / "mask.png");
    const ino_t hidden = inodeOf(target / ".thumbnail");
    package->removeFileWrapper(package->fileWrapper("Configuration.json"));
    package->addRegularFile(bytesOf("{\"a\":2}"), "Configuration.json");
    // The file is emptied and refilled in place, so its inode stays the one recorded in hidden.
    // The save therefore cannot go by the inode alone to see that the contents differ from memory.
    writeText(target / ".thumbnail", "changed behind our back");

    package->write(target, target);
    // The mask changed neither in memory nor on disk, so the new package holds the very same file.
    EXPECT_EQ(inodeOf(target / "Masks" / "mask.png"), mask);
    EXPECT_EQ(readText(target / "Masks" / "mask.png"), "PNG");
    EXPECT_EQ(readText(target / "Configuration.json"), "{\"a\":2}");
    // The old file still exists while its replacement is being staged, so the new inode cannot be
    // the old number used again.
    EXPECT_NE(inodeOf(target / ".thumbnail"), hidden);
    EXPECT_EQ(readText(target / ".thumbnail"), "hidden");

    // What was written is taken over by the next save, a file read under another name is not, and without a
    // previous version everything is written.
    const ino_t configuration = inodeOf(target / "Configuration.json");
    package->write(target, target);
    EXPECT_EQ(inodeOf(target / "Configuration.json"), configuration);
    // The same child now sits at the top level as other.png. The previous version has no file at
    // that place, so nothing can be linked and the contents are written.
    auto moved =
        FileWrapper::directoryWithFileWrappers({{"other.png", package->fileWrapper("Masks")->fileWrapper("mask.png")}});
    moved->write(folder_ / "Moved.pbrp", target);
    EXPECT_EQ(readText(folder_ / "Moved.pbrp" / "other.png"), "PNG");
    EXPECT_NE(inodeOf(folder_ / "Moved.pbrp" / "other.png"), mask);
    package->write(target);
    // No previous version was passed this time, so even the unchanged mask is a new file.
    EXPECT_NE(inodeOf(target / "Masks" / "mask.png"), mask);
}

TEST_F(FileWrapperTest, AFailedWriteLeavesThePreviousPackage) {
    auto target = folder_ / "Material.pbrp";
    samplePackage()->write(target);
    // The staging folder cannot be made inside a folder that is a file: the write fails before anything moves.
    auto blocked = folder_ / "blocker";
    // A plain file stands where the parent folder should be, so nothing can be created below it.
    writeText(blocked, "x");
    EXPECT_THROW(samplePackage()->write(blocked / "Material.pbrp"), FileError);

    // A member whose name is longer than the file system allows fails midway through the staging folder.
    auto broken = samplePackage();
    // Linux file systems commonly allow 255 bytes in a name. The 300 letters are accepted in
    // memory, where length is not checked, so the error comes only while writing.
    broken->addRegularFile(bytesOf("x"), std::string(300, 'n'));
    EXPECT_THROW(broken->write(target), FileError);
    EXPECT_EQ(readText(target / "Configuration.json"), "{\"a\":1}");
    // Besides the old configuration text, the number of members must still be 3, so nothing of the
    // failed save has been mixed in.
    std::size_t members = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target))
        ++members;
    EXPECT_EQ(members, 3u);
    // Only Material.pbrp and blocker may remain, which makes 2; a forgotten staging folder would
    // make 3.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_))
        ++entries;
    EXPECT_EQ(entries, 2u) << "the staging folder was removed";
}

TEST_F(FileWrapperTest, APackageSaveGoesThroughLinksKeepsPermissionsAndSweepsKilledSaves) {
    fs::create_directories(folder_ / "real");
    const fs::path real = folder_ / "real" / "Material.pbrp";
    samplePackage()->write(real);
    // A mode that new folders do not usually get, so finding it after the save shows it was
    // carried over to the replacement.
    ASSERT_EQ(::chmod(real.c_str(), 0700), 0);
    fs::create_symlink("real/Material.pbrp", folder_ / "Material.pbrp");
    // What a save killed midway leaves: its staging folder.
    fs::create_directories(folder_ / "real" / ".Material.pbrp.0123456789abcdef.tmp" / "Masks");

    auto changed = samplePackage();
    changed->addRegularFile(bytesOf("new"), "Extra.json");
    changed->write(folder_ / "Material.pbrp");
    // The link must stay a link: the save replaces the package it points to, not the link.
    EXPECT_TRUE(fs::is_symlink(folder_ / "Material.pbrp"));
    EXPECT_EQ(readText(real / "Extra.json"), "new");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions to
    // compare with 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "real"))
        names.push_back(entry.path().filename());
    // The listing shows dot names too, so this proves that both the leftover of the killed save
    // and the staging folder of this one are gone.
    EXPECT_EQ(names, std::vector<std::string>{"Material.pbrp"});
}

TEST_F(FileWrapperTest, ReadingNeverFollowsALinkOutOfThePackage) {
    auto outside = folder_ / "secret.txt";
    writeText(outside, "secret");
    fs::create_directory(folder_ / "outside-folder");
    writeText(folder_ / "outside-folder" / "inner.txt", "inner");

    auto package = folder_ / "Material.pbrp";
    // The links added below cover the separate cases: absolute, relative and folder targets
    // outside, a file inside, a missing target, and the package itself, which would be read
    // without end if followed.
    fs::create_directories(package / "images");
    writeText(package / "images" / "photo.jpg", "JPEG");
    fs::create_symlink(outside, package / "escape.txt");
    fs::create_symlink("../secret.txt", package / "relative-escape.txt");
    fs::create_symlink(folder_ / "outside-folder", package / "escape-folder");
    fs::create_symlink("images/photo.jpg", package / "alias.jpg");
    fs::create_symlink("missing", package / "dangling");
    fs::create_symlink(".", package / "loop");
    // Opening a pipe for reading normally waits for a writer, so reading the package must skip it
    // by its type or this test would hang.
    ASSERT_EQ(::mkfifo((package / "pipe").c_str(), 0600), 0);

    auto read = FileWrapper::read(package);
    std::vector<std::string> names;
    for (const auto& [name, child] : *read->fileWrappers())
        names.push_back(name);
    // The items left out cause no error. The names are compared unsorted, so this also relies on
    // fileWrappers() running in name order.
    EXPECT_EQ(names, (std::vector<std::string>{"alias.jpg", "images"}));
    // A link whose target lies inside the package is read as an ordinary file with the target's
    // contents.
    EXPECT_EQ(textOf(read->fileWrapper("alias.jpg")), "JPEG");

    // The package itself may be reached through a link.
    fs::create_symlink(package, folder_ / "link.pbrp");
    auto throughLink = FileWrapper::read(folder_ / "link.pbrp");
    // The name is that of the path asked for, not of the package behind the link.
    EXPECT_EQ(throughLink->filename(), "link.pbrp");
    EXPECT_EQ(throughLink->fileWrappers()->size(), 2u);

    try {
        FileWrapper::read(folder_ / "missing.pbrp");
        ADD_FAILURE() << "read a missing package";
    } catch (const FileWrapperError& error) {
        EXPECT_EQ(error.errorCode(), FileWrapperError::Code::unreadable);
    }
}

TEST(FileWrapperSerialization, RoundTripsNamesAndContents) {
    auto package = FileWrapper::directoryWithFileWrappers();
    package->setPreferredFilename("/tmp/CopyMaterial.pbrp");
    package->addRegularFile(bytesOf(std::string("bin\0ary", 7)), "photo.jpg");
    auto sub = FileWrapper::directoryWithFileWrappers();
    sub->setPreferredFilename("Masks");
    package->addFileWrapper(sub);
    auto unnamed = FileWrapper::regularFileWithContents(bytesOf("u"));

    auto back = FileWrapper::fromSerializedRepresentation(package->serializedRepresentation());
    // The name rules hold for members only: the preferred name of the outermost wrapper may be a
    // whole path and must come back unchanged.
    EXPECT_EQ(back->preferredFilename(), "/tmp/CopyMaterial.pbrp");
    // The length 7 counts the zero byte in the middle, so the comparison fails if the contents are
    // cut off there.
    EXPECT_EQ(textOf(back->fileWrapper("photo.jpg")), std::string("bin\0ary", 7));
    EXPECT_EQ(back->fileWrapper("photo.jpg")->filename(), "photo.jpg");
    ASSERT_TRUE(back->fileWrapper("Masks"));
    EXPECT_TRUE(back->fileWrapper("Masks")->isDirectory());
    // An empty folder must come back as a folder with no members, not as null.
    EXPECT_TRUE(back->fileWrapper("Masks")->fileWrappers()->empty());

    auto file = FileWrapper::fromSerializedRepresentation(unnamed->serializedRepresentation());
    EXPECT_EQ(textOf(file), "u");
    // Having no name is kept as such and does not turn into an empty name.
    EXPECT_FALSE(file->preferredFilename());
}

TEST(FileWrapperSerialization, RefusesDamagedBytesWithoutReadingPastThem) {
    auto package = FileWrapper::directoryWithFileWrappers();
    package->setPreferredFilename("p");
    package->addRegularFile(bytesOf("contents"), "a.txt");
    auto bytes = package->serializedRepresentation();

    // Every cut-off prefix and every trailing extra is refused.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THROW(FileWrapper::fromSerializedRepresentation(cut), FileWrapperError) << size;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_THROW(FileWrapper::fromSerializedRepresentation(longer), FileWrapperError);

    // A huge declared length is a refusal, not an allocation.
    auto huge = bytes;
    // The only member comes last, so the bytes end with the 8 of "contents", preceded by the 8 of
    // its length; the length therefore starts at size - 16.
    std::size_t contentsLength = huge.size() - 8 - 8; // the u64 before "contents"
    for (std::size_t i = 0; i < 8; ++i)
        huge[contentsLength + i] = 0xFF;
    // Eight bytes of 0xFF make 2^64 - 1. Added to the reading position, size - 8, in 64 bits, this
    // wraps round to size - 9, which looks in range; the length has to be compared with the bytes
    // that remain.
    EXPECT_THROW(FileWrapper::fromSerializedRepresentation(huge), FileWrapperError);

    // A member name that would leave the folder is refused even when the bytes are well formed.
    auto evil = FileWrapper::directoryWithFileWrappers();
    evil->addRegularFile(bytesOf("x"), "aaaaa");
    auto evilBytes = evil->serializedRepresentation();
    std::string text(evilBytes.begin(), evilBytes.end());
    // Both names have five bytes, so the stored lengths still fit and only the name itself is
    // wrong.
    text.replace(text.find("aaaaa"), 5, "../.x");
    try {
        FileWrapper::fromSerializedRepresentation(bytesOf(text));
        ADD_FAILURE() << "accepted a member name with a separator";
    } catch (const FileWrapperError& error) {
        // The code must be the one for names, which shows that the bytes were not refused merely
        // as damaged.
        EXPECT_EQ(error.errorCode(), FileWrapperError::Code::invalidMemberName);
    }
}

TEST(FileWrapperSerialization, DeepNestingIsRefused) {
    // Hand-made bytes: a chain of folders, each with one child called "d".
    std::vector<std::uint8_t> bytes{'L', 'M', 'X', 'W', 'R', 'A', 'P', '1'};
    // Each level adds 11 bytes, so 110008 bytes describe 10000 nested folders. A reader that calls
    // itself for each folder needs stack for every level, and input this small must end in an
    // error, not in a stack overflow.
    for (int i = 0; i < 10000; ++i) {
        bytes.insert(bytes.end(), {2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'd'});
    }
    EXPECT_THROW(FileWrapper::fromSerializedRepresentation(bytes), FileWrapperError);
}

} // namespace
