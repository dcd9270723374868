/*
 * Tests atomic file replacement against the real file system, with each test working in a fresh
 * folder of its own under /tmp. They check the content a write leaves and also the folder's
 * entries, since a forgotten temporary shows up only there. Further tests cover permissions,
 * symbolic links, refusal of special files and the lock that tells a live temporary from a stale
 * one. The last test runs a file sink and a memory sink through the same calls and compares their
 * bytes.
 */
#include "Platform/Foundation/AtomicFile.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Platform/Foundation/MemorySink.h"
#include "Platform/Foundation/tests/GuardedFIFO.h"

using namespace platform::foundation;

namespace {

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/lumatex-atomic-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    // Also runs when an ASSERT leaves the test early, so failed tests clean up as well.
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
    TempFolder folder;
    auto file = folder.path / "a.json";
    writeFileAtomically(file, std::string_view("first"));
    writeFileAtomically(file, std::string_view("second"));
    EXPECT_EQ(readFileText(file), "second");
    // One entry means that only a.json is there; a leftover temporary would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

TEST(AtomicFile, AFailedWriteKeepsThePreviousFile) {
    TempFolder folder;
    auto file = folder.path / "a.json";
    writeFileAtomically(file, std::string_view("good"));
    // Renaming a file over a non-empty folder fails: the old content must survive and no temporary remain.
    auto blocked = folder.path / "blocked";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_THROW(writeFileAtomically(blocked, std::string_view("new")), FileError);
    EXPECT_EQ(readFileText(file), "good");
    // The two entries are a.json and the folder blocked; a third would be the temporary of the
    // failed write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 2);
}

TEST(AtomicFile, ReadingAMissingFileOrAFolderIsAReadError) {
    TempFolder folder;
    // The folder itself exists, so the second case covers a path that is found but is no file.
    for (const auto& path : {folder.path / "missing", folder.path}) {
        try {
            readFileBytes(path);
            FAIL() << path;
        } catch (const FileError& error) {
            EXPECT_NE(error.errorDescription().find("could not be read"), std::string::npos);
        }
    }
}

// Only regular files are read: a FIFO would block the open (and then the read), a device such as /dev/zero would
// never end. Both fail at once, saying why.
TEST(AtomicFile, OnlyRegularFilesAreRead) {
    TempFolder folder;
    platform::foundation::testing::GuardedFIFO fifo(folder.path / "photo.jpg");
    // Reading /dev/null would end at once with no bytes, so without the type check this case
    // returns an empty text and reaches the failure below instead of hanging.
    std::filesystem::create_symlink("/dev/null", folder.path / "device.jpg");
    for (const auto& path : {fifo.path(), folder.path / "device.jpg"}) {
        SCOPED_TRACE(path.string());
        try {
            readFileText(path);
            // Does not leave the test, unlike FAIL, so the second path is still tried.
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.failureReason(), FileDescriptor::notARegularFileReason);
            EXPECT_NE(error.errorDescription().find("could not be read"), std::string::npos);
        }
    }
    EXPECT_FALSE(fifo.wasNeeded()) << "the read waited on the FIFO";
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file's
// 0100600 becomes 0600.
mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // The directory iterator gives no fixed order, so the names are sorted to compare as whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, KeepsThePermissionsOfTheFileItReplaces) {
    TempFolder folder;
    auto file = folder.path / "settings.json";
    writeFileAtomically(file, std::string_view("first"));
    // 0444 has no write bit, yet the file can be replaced: a rename needs write permission on the
    // folder, not on the file it replaces.
    for (mode_t mode : {0600, 0640, 0444}) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        writeFileAtomically(file, std::string_view("again"));
        EXPECT_EQ(permissions(file), mode);
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid()) << "our own file stays ours";
}

TEST(AtomicFile, WritingThroughALinkReplacesTheFileItLeadsTo) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path / "real");
    auto real = folder.path / "real" / "a.json";
    writeFileAtomically(real, std::string_view("old"));
    ::chmod(real.c_str(), 0600);
    // A relative link, and a link to that link.
    std::filesystem::create_symlink("real/a.json", folder.path / "link.json");
    // The chain runs from link-to-link.json over link.json to real/a.json. The relative step
    // counts from the folder that holds the link, not from the working folder.
    std::filesystem::create_symlink(folder.path / "link.json", folder.path / "link-to-link.json");
    writeFileAtomically(folder.path / "link-to-link.json", std::string_view("new"));
    // A plain rename onto the given path would have put a regular file where the link was, leaving
    // the real file old.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path / "link.json"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path / "link-to-link.json"));
    EXPECT_EQ(readFileText(real), "new");
    EXPECT_EQ(permissions(real), 0600u);
    EXPECT_EQ(entries(folder.path / "real"), std::vector<std::string>{"a.json"});

    // A link that leads nowhere yet: the file is made where it points.
    std::filesystem::create_symlink("real/b.json", folder.path / "dangling.json");
    writeFileAtomically(folder.path / "dangling.json", std::string_view("made"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path / "dangling.json"));
    EXPECT_EQ(readFileText(folder.path / "real" / "b.json"), "made");

    // A link to itself never reaches a file, so the write has to report an error and not follow it
    // forever.
    std::filesystem::create_symlink("loop.json", folder.path / "loop.json");
    EXPECT_THROW(writeFileAtomically(folder.path / "loop.json", std::string_view("x")), FileError);
}

// A temporary folder is made, then opened and locked: a sweep of another write (or another test program starting)
// may find it in between, take it for stale and remove it. The maker then takes another name; it does not fail.
TEST(AtomicFile, ATemporaryFolderSweptBeforeItIsLockedIsMadeAgain) {
    TempFolder folder;
    const auto target = folder.path / "home";
    std::atomic<bool> done{false};
    // Sweeps the same target without pause, to hit the short gap between making a folder and
    // locking it.
    std::thread sweeper([&] {
        while (!done)
            removeStaleTemporaries(target);
    });
    int failures = 0;
    // Many rounds make it likely that a sweep falls into that gap; the first failure ends the
    // loop, so the report stays short.
    for (int i = 0; i < 4000 && failures == 0; ++i) {
        std::filesystem::path made;
        try {
            // The descriptor lives to the end of the round and holds the lock, so the sweeper
            // leaves the folder alone while it is checked.
            FileDescriptor held = createTemporarySibling(target, made, true);
            EXPECT_TRUE(std::filesystem::is_directory(made));
            std::filesystem::remove(made);
        } catch (const FileError& error) {
            ++failures;
            ADD_FAILURE() << "after " << i << " folders: " << error.failureReason();
        }
    }
    // Has to come before join, or the sweeper would loop on and join would never return.
    done = true;
    sweeper.join();
}

TEST(AtomicFile, RemovesTheTemporariesOfKilledWritesButNotOfLiveOnes) {
    TempFolder folder;
    auto file = folder.path / "a.json";
    writeFileAtomically(file, std::string_view("first"));
    // What writes that were killed midway leave behind, a folder as a package write leaves it, and names that
    // only look alike.
    const std::string stale = ".a.json.0123456789abcdef.tmp", staleFolder = ".a.json.fedcba9876543210.tmp";
    // In turn: upper-case digits, too few digits, the temporary of another file, and no leading
    // dot. None may be swept by a write to a.json.
    const std::vector<std::string> others = {".a.json.0123456789ABCDEF.tmp", ".a.json.0123.tmp",
                                             ".b.json.0123456789abcdef.tmp", "a.json.0123456789abcdef.tmp"};
    writeFileAtomically(folder.path / stale, std::string_view("half"));
    std::filesystem::create_directories(folder.path / staleFolder / "inside");
    for (const auto& name : others)
        writeFileAtomically(folder.path / name, std::string_view("other"));
    // A write in progress holds its temporary locked.
    const std::string live = ".a.json.00000000000000aa.tmp";
    writeFileAtomically(folder.path / live, std::string_view("live"));
    int held = ::open((folder.path / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file description, so it also conflicts with another open in the
    // same process, and no second process is needed here.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // This write does the sweep: both stale entries go, and the four lookalikes, a.json and the
    // locked temporary stay.
    writeFileAtomically(file, std::string_view("second"));
    ::close(held);
    EXPECT_EQ(readFileText(file), "second");
    auto expected = others;
    expected.push_back("a.json");
    expected.push_back(live);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(folder.path), expected);
}

TEST(AtomicFile, AnAbandonedWriteLeavesNothing) {
    TempFolder folder;
    auto file = folder.path / "a.json";
    writeFileAtomically(file, std::string_view("kept"));
    {
        AtomicFile write(file);
        write.write(std::string_view("never committed"));
        // While the write is open there are two entries, a.json and its temporary. The inner scope
        // then destroys the writer without a commit.
        EXPECT_EQ(entries(folder.path).size(), 2u);
    }
    EXPECT_EQ(readFileText(file), "kept");
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"a.json"});
}

TEST(ByteSinks, FileAndMemorySinksAgreeOnSeeksAndGaps) {
    TempFolder folder;
    auto file = folder.path / "out.bin";
    MemorySink memory;
    AtomicFile write(file);
    // The cast gives both list entries the type ByteSink*, which the braced list needs to deduce
    // its element type.
    for (ByteSink* sink : {static_cast<ByteSink*>(&memory), &write.sink()}) {
        sink->write("header--", 8);
        sink->write("body", 4);
        // Going back overwrites without cutting: 8 + 4 bytes make a size of 12, and two bytes
        // written at 4 move the position to 6 but leave the size at 12.
        sink->seek(4);
        sink->write("HE", 2);
        EXPECT_EQ(sink->position(), 6u);
        EXPECT_EQ(sink->size(), 12u);
        // Seeking past the end leaves a gap: one byte at 14 makes the size 15, and bytes 12 and
        // 13, never written, have to read as zero.
        sink->seek(14);
        sink->write("!", 1);
        EXPECT_EQ(sink->size(), 15u);
    }
    // The target does not exist until the commit, so reading the file has to wait for it.
    write.commit();
    const std::vector<std::uint8_t> expected = {'h', 'e', 'a', 'd', 'H', 'E', '-', '-', 'b', 'o', 'd', 'y', 0, 0, '!'};
    EXPECT_EQ(memory.bytes(), expected);
    EXPECT_EQ(readFileBytes(file), expected);
    // Taking the bytes empties the memory sink, so this comes after the other checks on it.
    EXPECT_EQ(memory.take(), expected);
    EXPECT_EQ(memory.size(), 0u);
}

} // namespace
