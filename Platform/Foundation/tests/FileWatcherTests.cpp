/*
 * Checks FileWatcher against real files in a temporary folder, with the test itself running the
 * main queue. The fixture's handler collects events in received_ and counts its calls in batches_.
 * A step made through after() clears both, makes a change, runs the queue until a batch comes, and
 * returns the events as a map from path to flags. Such a step needs watch() to have been called,
 * or no batch can arrive. Many checks compare the whole map, so an extra path fails as surely as a
 * missing one.
 */
#include "Platform/Foundation/FileWatcher.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

#include "Platform/Foundation/MainQueue.h"

using namespace platform::foundation;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kindMask = FileWatcher::ItemIsFile | FileWatcher::ItemIsDir | FileWatcher::ItemIsSymlink;

class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's folders. An id can come round again, so leftovers under the same name are
        // removed first.
        root_ = fs::temp_directory_path() / ("lumatex-watch-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        MainQueue::drain();
    }
    void TearDown() override {
        // The watcher goes first: its handler captures this, and removing root_ while it still
        // watched would count as more changes.
        watcher_.reset();
        MainQueue::drain();
        fs::remove_all(root_);
    }

    void watch(std::vector<std::string> paths, std::chrono::milliseconds latency = 250ms) {
        latency_ = latency;
        watcher_ = FileWatcher::create(std::move(paths), latency, [this](const std::vector<FileEvent>& events) {
            // One call off the main queue makes this false for the rest of the test, since after()
            // does not reset it.
            onMain_ = onMain_ && MainQueue::isMain();
            ++batches_;
            for (const auto& event : events)
                received_.push_back(event);
        });
        ASSERT_TRUE(watcher_);
    }

    // Runs change, then the main loop until a batch arrives and a little longer, so that a stray second report would
    // be seen; answers the events by path. The wait is generous because a loaded machine (sanitizer builds, parallel
    // test runs) can deliver inotify events late; a batch that arrives returns at once.
    std::map<std::string, std::uint32_t> after(const std::function<void()>& change) {
        // Cleared before the change, so events of the previous step cannot be taken for this one.
        received_.clear();
        batches_ = 0;
        change();
        bool arrived = MainQueue::runUntil([this] { return batches_ > 0; }, 10s);
        EXPECT_TRUE(arrived) << "no batch within ten seconds";
        MainQueue::runFor(200ms);
        std::map<std::string, std::uint32_t> byPath;
        for (const auto& event : received_) {
            // A path may come only once across all batches of a step. The flags are still merged,
            // so a failing test shows every bit that was reported.
            EXPECT_EQ(byPath.count(event.path), 0u) << event.path << " reported twice";
            byPath[event.path] |= event.flags;
        }
        return byPath;
    }

    // The stream closes on return, so the text has reached the file before the main loop runs
    // again. Without append an existing file is emptied first.
    static void write(const fs::path& file, const std::string& text, bool append = false) {
        std::ofstream out(file, append ? std::ios::app : std::ios::trunc);
        out << text;
    }

    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
    std::unique_ptr<FileWatcher> watcher_;
    std::chrono::milliseconds latency_{250};
    std::vector<FileEvent> received_;
    int batches_ = 0;
    bool onMain_ = true;
};

} // namespace

TEST_F(FileWatcherTest, ReportsEachChangeOfFilesAndSubfoldersOnceOnTheMainQueue) {
    // after() stops soon after the first batch, so all events of a step, such as both ends of a
    // rename, must fall into it; a full second lets them gather.
    watch({root_.string()}, 1000ms);
    EXPECT_EQ(watcher_->paths(), std::vector<std::string>{root_.string()});

    auto events = after([&] { write(root_ / "a.txt", "one"); });
    ASSERT_EQ(events.size(), 1u);
    // Making and filling a file are two changes that may merge, so only ItemCreated is required
    // here, while the kind must match exactly.
    EXPECT_TRUE(events[at("a.txt")] & FileWatcher::ItemCreated);
    EXPECT_EQ(events[at("a.txt")] & kindMask, FileWatcher::ItemIsFile);

    events = after([&] { write(root_ / "a.txt", "two", true); });
    // Compared exactly: the ItemCreated bit of the step before must not linger in the flags of a
    // later change.
    EXPECT_EQ(events, (std::map<std::string, std::uint32_t>{
                          {at("a.txt"), FileWatcher::ItemModified | FileWatcher::ItemIsFile}}));

    events = after([&] { fs::rename(root_ / "a.txt", root_ / "b.txt"); });
    // A rename within the watched tree gives one event for each path, both marked renamed, not a
    // removal and a creation.
    EXPECT_EQ(events, (std::map<std::string, std::uint32_t>{
                          {at("a.txt"), FileWatcher::ItemRenamed | FileWatcher::ItemIsFile},
                          {at("b.txt"), FileWatcher::ItemRenamed | FileWatcher::ItemIsFile}}));

    events = after([&] { fs::remove(root_ / "b.txt"); });
    EXPECT_EQ(events, (std::map<std::string, std::uint32_t>{
                          {at("b.txt"), FileWatcher::ItemRemoved | FileWatcher::ItemIsFile}}));

    events = after([&] { fs::create_directory(root_ / "sub"); });
    EXPECT_EQ(events,
              (std::map<std::string, std::uint32_t>{{at("sub"), FileWatcher::ItemCreated | FileWatcher::ItemIsDir}}));

    // The new subfolder is watched too.
    events = after([&] { write(root_ / "sub" / "c.txt", "three"); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[at("sub/c.txt")] & FileWatcher::ItemCreated);

    events = after([&] { fs::rename(root_ / "sub", root_ / "moved"); });
    // Only the folder is reported, under its old and new path; c.txt inside it gets no event of
    // its own.
    EXPECT_EQ(events,
              (std::map<std::string, std::uint32_t>{{at("sub"), FileWatcher::ItemRenamed | FileWatcher::ItemIsDir},
                                                    {at("moved"), FileWatcher::ItemRenamed | FileWatcher::ItemIsDir}}));

    // Changes inside the renamed folder carry its new path.
    events = after([&] { write(root_ / "moved" / "c.txt", "four", true); });
    EXPECT_EQ(events, (std::map<std::string, std::uint32_t>{
                          {at("moved/c.txt"), FileWatcher::ItemModified | FileWatcher::ItemIsFile}}));

    events = after([&] { fs::remove_all(root_ / "moved"); });
    EXPECT_EQ(events, (std::map<std::string, std::uint32_t>{
                          {at("moved/c.txt"), FileWatcher::ItemRemoved | FileWatcher::ItemIsFile},
                          {at("moved"), FileWatcher::ItemRemoved | FileWatcher::ItemIsDir}}));
    EXPECT_TRUE(onMain_);
}

TEST_F(FileWatcherTest, CoalescesChangesWithinTheLatencyIntoOneBatch) {
    watch({root_.string()}, 400ms);
    // Taken before the first write, so the time measured below covers the whole latency.
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstBatch{};
    received_.clear();
    write(root_ / "1.txt", "x");
    write(root_ / "2.txt", "x");
    write(root_ / "1.txt", "y", true);
    ASSERT_TRUE(MainQueue::runUntil([&] { return batches_ > 0; }, 2s));
    firstBatch = std::chrono::steady_clock::now() - start;
    // Longer than the 400 ms latency, so a second batch, if the append had started one, would show
    // up here.
    MainQueue::runFor(600ms);
    EXPECT_EQ(batches_, 1);
    EXPECT_GE(firstBatch, 400ms);
    ASSERT_EQ(received_.size(), 2u); // one event per path, flags merged
    // 1.txt comes first although its append was the last of the three writes: the append joins the
    // event already there, which then carries created and modified together.
    EXPECT_EQ(received_[0].path, at("1.txt"));
    EXPECT_EQ(received_[0].flags & (FileWatcher::ItemCreated | FileWatcher::ItemModified),
              FileWatcher::ItemCreated | FileWatcher::ItemModified);
    EXPECT_EQ(received_[1].path, at("2.txt"));
}

TEST_F(FileWatcherTest, SymbolicLinksAreReportedButNeverFollowed) {
    // Beside root_, not in it, since a folder inside would be watched in its own right. Everything
    // up to watch() belongs to the starting state.
    fs::path outside = root_.string() + "-outside";
    fs::create_directories(outside);
    fs::create_directories(root_ / "inner");
    fs::create_directory_symlink(root_, root_ / "inner" / "loop");
    fs::create_directory_symlink(outside, root_ / "away");
    watch({root_.string()});

    auto events = after([&] { write(root_ / "inner" / "x.txt", "x"); });
    ASSERT_EQ(events.size(), 1u); // once, not again through the loop
    EXPECT_TRUE(events.count(at("inner/x.txt")));

    // Nothing is reported from the linked folder...
    received_.clear();
    // after() would fail when no batch comes, so this step waits by hand, for longer than the
    // default latency of 250 ms.
    write(outside / "y.txt", "y");
    MainQueue::runFor(600ms);
    EXPECT_TRUE(received_.empty());
    // TearDown removes only root_, so this sibling has to be removed here.
    fs::remove_all(outside);

    // ...and a new link is an item of its own.
    events = after([&] { fs::create_symlink("inner", root_ / "link"); });
    // The link points to a folder, yet its kind is symlink and not directory: the target does not
    // count.
    EXPECT_EQ(events, (std::map<std::string, std::uint32_t>{
                          {at("link"), FileWatcher::ItemCreated | FileWatcher::ItemIsSymlink}}));
}

TEST_F(FileWatcherTest, WatchesAPathAgainAfterItIsRemovedAndMadeAgain) {
    fs::path library = root_ / "Library";
    fs::create_directories(library);
    fs::path single = root_ / "file.json";
    write(single, "{}");
    // The trailing slash must survive in paths(), while the events below are looked up under the
    // path without it.
    watch({library.string() + "/", single.string()});
    EXPECT_EQ(watcher_->paths()[0], library.string() + "/"); // kept as given

    auto events = after([&] { fs::remove_all(library); });
    // Indexing a path that was not reported adds it with flags 0, so the check fails without
    // stopping the test.
    EXPECT_TRUE(events[library.string()] & FileWatcher::ItemRemoved);

    events = after([&] { fs::create_directory(library); });
    EXPECT_TRUE(events[library.string()] & FileWatcher::ItemCreated);

    // The remade folder is a new directory to the file system, so this passes only if the watch
    // was set up again on it.
    events = after([&] { write(library / "new.pbr", "{}"); });
    EXPECT_TRUE(events[(library / "new.pbr").string()] & FileWatcher::ItemCreated);

    // A watched file is seen however it is replaced, and its siblings are not reported.
    events = after([&] {
        write(root_ / "file.json.tmp", "{\"a\":1}");
        fs::rename(root_ / "file.json.tmp", single);
    });
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[single.string()] & FileWatcher::ItemRenamed);
    // The rename put a different file at this path. Seeing a plain write to it shows that the
    // watch belongs to the path and not to the file first found there.
    events = after([&] { write(single, "{\"b\":2}"); });
    EXPECT_EQ(events, (std::map<std::string, std::uint32_t>{
                          {single.string(), FileWatcher::ItemModified | FileWatcher::ItemIsFile}}));
}

TEST_F(FileWatcherTest, NothingIsHandedOverAfterStop) {
    watch({root_.string()}, 200ms);
    // The change is seen, but stop comes before its batch is due.
    write(root_ / "late.txt", "x");
    MainQueue::runFor(50ms);
    watcher_->stop();
    // Calling stop() again must do no harm.
    watcher_->stop();
    // Outlasts the 200 ms latency, so a batch still pending would be delivered within it.
    MainQueue::runFor(500ms);
    EXPECT_EQ(batches_, 0);
    EXPECT_TRUE(received_.empty());

    // Dropping the watcher from inside its own handler is allowed.
    watcher_ = FileWatcher::create({root_.string()}, 100ms, [this](const std::vector<FileEvent>&) {
        // Counted before the reset, because the handler may be destroyed along with the watcher
        // that holds it.
        ++batches_;
        watcher_.reset();
    });
    ASSERT_TRUE(watcher_);
    batches_ = 0;
    write(root_ / "again.txt", "x");
    EXPECT_TRUE(MainQueue::runUntil([&] { return !watcher_; }, 2s));
    // Nothing watches any more, so this write must leave the count at 1.
    write(root_ / "after.txt", "x");
    MainQueue::runFor(300ms);
    EXPECT_EQ(batches_, 1);
}
