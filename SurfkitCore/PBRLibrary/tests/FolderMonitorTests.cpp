#include "SurfkitCore/PBRLibrary/FolderMonitor.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Foundation/MainQueue.h"

using namespace surfkit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::foundation::NotificationCenter;
using platform::foundation::ObserverToken;
using Type = MonitorStore::StoreType;

namespace {

constexpr std::uint32_t created = 0x100, removed = 0x200, metadata = 0x400, renamed = 0x800, modified = 0x1000,
                        mustScan = 0x1;

// Stands in for the file watcher: records the streams made and hands their batches in by hand.
struct FakeStreams {
    class Stream final : public FolderMonitor::EventStream {
    public:
        Stream(std::vector<std::string> paths, int& alive) : paths_(std::move(paths)), alive_(alive) { ++alive_; }
        ~Stream() override { --alive_; }
        const std::vector<std::string>& paths() const override { return paths_; }

    private:
        std::vector<std::string> paths_;
        int& alive_;
    };

    std::vector<std::vector<std::string>> made;
    int alive = 0;
    bool refuse = false;
    FolderMonitor::EventHandler handler;

    FolderMonitor::StreamFactory factory() {
        return [this](const std::vector<std::string>& paths, std::uint32_t flags, std::chrono::milliseconds latency,
                      FolderMonitor::EventHandler h) -> std::unique_ptr<FolderMonitor::EventStream> {
            EXPECT_EQ(flags, 0x10u);
            EXPECT_EQ(latency, 1000ms);
            if (refuse) return nullptr;
            made.push_back(paths);
            handler = std::move(h);
            return std::make_unique<Stream>(paths, alive);
        };
    }
};

struct Posted {
    std::string name;
    MonitorStore store;
    MonitorEvent event;
};

class FolderMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("lumatex-monitor-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        for (const char* folder : {"Lib/Woods", "Lib/Woods2", "Lib/library", "Docs"})
            fs::create_directories(root_ / folder);
        for (const char* file : {"Lib/Woods2/a.png", "Docs/one.pbr", "Docs/two.pbr", "Lib/cover.png"})
            std::ofstream(root_ / file) << "x";
        for (const char* name : {FolderMonitor::FolderChangedNotification, FolderMonitor::FileChangedNotification})
            tokens_.push_back(center_.addObserver(name, nullptr, [this](const platform::foundation::Notification& n) {
                const auto* store = static_cast<const MonitorStore*>(n.object);
                const auto* event = n.value<MonitorEvent>(FolderMonitor::eventKey);
                ASSERT_TRUE(store && event);
                posted_.push_back({n.name, *store, *event});
            }));
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    // Feeds one batch to the monitor's stream and answers what it posted.
    std::vector<Posted> deliver(std::vector<MonitorEvent> events) {
        posted_.clear();
        EXPECT_TRUE(streams_.handler);
        if (streams_.handler) streams_.handler(events);
        return posted_;
    }

    fs::path root_;
    FakeStreams streams_;
    NotificationCenter center_;
    std::vector<ObserverToken> tokens_;
    std::vector<Posted> posted_;
    FolderMonitor monitor_{streams_.factory(), &center_};
};

} // namespace

TEST_F(FolderMonitorTest, FolderRequestsAreCountedAndTheStreamFollowsTheStores) {
    monitor_.addMonitor(root_ / "Lib");
    monitor_.addMonitor(root_ / "Lib/"); // the same folder
    ASSERT_EQ(monitor_.store().size(), 1u);
    EXPECT_EQ(monitor_.store()[0].path.counter, 2);
    EXPECT_EQ(streams_.made, (std::vector<std::vector<std::string>>{{at("Lib")}}));

    monitor_.addMonitor(root_ / "Docs");
    EXPECT_EQ(monitor_.streamPaths(), (std::vector<std::string>{at("Lib"), at("Docs")}));

    monitor_.removeMonitor(root_ / "Lib");
    EXPECT_EQ(monitor_.store()[0].path.counter, 1);
    EXPECT_EQ(streams_.made.size(), 2u); // a counter change leaves the stream alone

    monitor_.removeMonitor(root_ / "Lib");
    EXPECT_EQ(monitor_.streamPaths(), std::vector<std::string>{at("Docs")});
    monitor_.removeMonitor(root_ / "Lib"); // more often than asked: nothing
    monitor_.removeMonitor(root_ / "Docs");
    EXPECT_TRUE(monitor_.store().empty());
    EXPECT_EQ(monitor_.streamPaths(), std::nullopt);
    EXPECT_EQ(streams_.alive, 0);
    EXPECT_EQ(monitor_.description(), "Folder monitor is empty");

    monitor_.addMonitor(root_ / "nothing-here");
    EXPECT_TRUE(monitor_.store().empty());
}

TEST_F(FolderMonitorTest, FilesOfOneFolderShareAFileStore) {
    monitor_.addMonitor(root_ / "Docs/one.pbr");
    monitor_.addMonitor(root_ / "Docs/two.pbr");
    monitor_.addMonitor(root_ / "Docs/two.pbr");
    auto stores = monitor_.store();
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].type, Type::fileStore);
    ASSERT_EQ(stores[0].files.size(), 2u);
    EXPECT_EQ(stores[0].files[1].counter, 2);
    EXPECT_EQ(streams_.made, (std::vector<std::vector<std::string>>{{at("Docs")}}));
    EXPECT_EQ(monitor_.description(),
              "\t1 " + at("Docs") + "\n\n\t\t1 " + at("Docs/one.pbr") + "\n\t\t2 " + at("Docs/two.pbr") + "\n");

    monitor_.removeMonitor(root_ / "Docs/one.pbr");
    monitor_.removeMonitor(root_ / "Docs/never.pbr");
    ASSERT_EQ(monitor_.store().size(), 1u);
    EXPECT_EQ(monitor_.store()[0].files.size(), 1u);
    monitor_.removeMonitor(root_ / "Docs/two.pbr");
    monitor_.removeMonitor(root_ / "Docs/two.pbr");
    EXPECT_TRUE(monitor_.store().empty());
    EXPECT_EQ(streams_.alive, 0);
}

TEST_F(FolderMonitorTest, FolderAndFileRequestsOnOneFolderKeepEachOther) {
    // A file in a watched folder joins that folder's store; withdrawing it leaves the folder watched.
    monitor_.addMonitor(root_ / "Lib");
    monitor_.addMonitor(root_ / "Lib/cover.png");
    ASSERT_EQ(monitor_.store()[0].files.size(), 1u);
    EXPECT_EQ(monitor_.store()[0].type, Type::folderStore);
    // The file is told of its own change as well as the folder; another file's change only reaches the folder.
    auto posted = deliver({{at("Lib/other.png"), created}, {at("Lib/cover.png"), modified}});
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].name, FolderMonitor::FolderChangedNotification);
    EXPECT_EQ(posted[0].event.path, at("Lib/other.png"));
    EXPECT_EQ(posted[1].name, FolderMonitor::FileChangedNotification);
    EXPECT_EQ(posted[1].event.path, at("Lib/cover.png"));
    EXPECT_EQ(posted[1].store, monitor_.store()[0]);
    EXPECT_EQ(deliver({{at("Lib/other.png"), modified}}).size(), 1u);
    monitor_.removeMonitor(root_ / "Lib/cover.png");
    monitor_.removeMonitor(root_ / "Lib/unknown.png"); // never asked for: must not end the folder's watch
    ASSERT_EQ(monitor_.store().size(), 1u);
    EXPECT_EQ(monitor_.store()[0], MonitorStore(at("Lib")));

    // A folder asked for after one of its files is watched as a folder from then on...
    monitor_.addMonitor(root_ / "Docs/one.pbr");
    monitor_.addMonitor(root_ / "Docs");
    EXPECT_EQ(monitor_.store()[1].type, Type::folderStore);
    posted = deliver({{at("Docs/new.pbr"), created}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, FolderMonitor::FolderChangedNotification);

    // ...and when the folder request is withdrawn, the file request still holds.
    monitor_.removeMonitor(root_ / "Docs");
    ASSERT_EQ(monitor_.store().size(), 2u);
    EXPECT_EQ(monitor_.store()[1], MonitorStore(at("Docs"), at("Docs/one.pbr")));
    posted = deliver({{at("Docs/new.pbr"), created}, {at("Docs/one.pbr"), modified}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, FolderMonitor::FileChangedNotification);
    EXPECT_EQ(streams_.made.size(), 2u); // the folder list never changed after "Docs" came in
}

TEST_F(FolderMonitorTest, BatchesBecomeOneNotificationPerFolderAndPerFile) {
    monitor_.addMonitor(root_ / "Lib/Woods");
    monitor_.addMonitor(root_ / "Lib");
    monitor_.addMonitor(root_ / "Docs/one.pbr");
    monitor_.addMonitor(root_ / "Docs/two.pbr");

    struct Case {
        const char* what;
        std::vector<MonitorEvent> batch;
        // (notification, store path, triggering event path) in posting order
        std::vector<std::tuple<std::string, std::string, std::string>> expected;
    };
    const std::string folder = FolderMonitor::FolderChangedNotification, file = FolderMonitor::FileChangedNotification;
    const std::vector<Case> cases{
        {"a change deep inside reaches every enclosing folder once",
         {{at("Lib/Woods/x/y.png"), created}, {at("Lib/Woods/z.png"), modified}},
         {{folder, at("Lib/Woods"), at("Lib/Woods/x/y.png")}, {folder, at("Lib"), at("Lib/Woods/x/y.png")}}},
        {"a sibling whose name starts alike is not inside",
         {{at("Lib/Woods2/a.png"), modified}},
         {{folder, at("Lib"), at("Lib/Woods2/a.png")}}},
        {"Finder files are ignored", {{at("Lib/Woods/.DS_Store"), modified}}, {}},
        {"metadata alone is no change", {{at("Lib/Woods/a.png"), metadata}}, {}},
        {"a change after a metadata event is not lost",
         {{at("Lib/Woods/a.png"), metadata}, {at("Lib/Woods/b.png"), removed}},
         {{folder, at("Lib/Woods"), at("Lib/Woods/b.png")}, {folder, at("Lib"), at("Lib/Woods/b.png")}}},
        {"files match exactly, each on its own",
         {{at("Docs/one.pbr.tmp"), created},
          {at("Docs/two.pbr"), renamed},
          {at("Docs/one.pbr"), metadata},
          {at("Docs/one.pbr"), modified}},
         {{file, at("Docs"), at("Docs/one.pbr")}, {file, at("Docs"), at("Docs/two.pbr")}}},
        {"lost events count as changes of everything below",
         {{at("Docs"), mustScan}},
         {{file, at("Docs"), at("Docs")}, {file, at("Docs"), at("Docs")}}},
        {"events elsewhere",
         {{at("Other/a.png"), modified}, {"/", mustScan | modified}},
         {{folder, at("Lib/Woods"), "/"}, {folder, at("Lib"), "/"}, {file, at("Docs"), "/"}, {file, at("Docs"), "/"}}},
    };
    for (const auto& c : cases) {
        auto posted = deliver(c.batch);
        std::vector<std::tuple<std::string, std::string, std::string>> got;
        for (const auto& p : posted)
            got.emplace_back(p.name, p.store.path.path, p.event.path);
        EXPECT_EQ(got, c.expected) << c.what;
    }

    // The object is the whole store as it was; the event is passed unchanged.
    auto posted = deliver({{at("Docs/two.pbr"), modified | 0x10000}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].store, monitor_.store()[2]);
    EXPECT_EQ(posted[0].event, (MonitorEvent{at("Docs/two.pbr"), modified | 0x10000}));
}

TEST_F(FolderMonitorTest, RemovedPathsCanStillBeWithdrawn) {
    monitor_.addMonitor(root_ / "Lib/Woods");
    monitor_.addMonitor(root_ / "Docs/one.pbr");
    fs::remove_all(root_ / "Lib/Woods");
    fs::remove(root_ / "Docs/one.pbr");
    monitor_.removeMonitor(root_ / "Lib/Woods");
    monitor_.removeMonitor(root_ / "Docs/one.pbr");
    EXPECT_TRUE(monitor_.store().empty());
    EXPECT_EQ(streams_.alive, 0);
}

TEST_F(FolderMonitorTest, ARefusedStreamIsTriedAgainWithTheNextRequest) {
    streams_.refuse = true;
    monitor_.addMonitor(root_ / "Lib");
    EXPECT_EQ(monitor_.streamPaths(), std::nullopt);
    EXPECT_EQ(monitor_.store().size(), 1u);
    streams_.refuse = false;
    monitor_.addMonitor(root_ / "Lib");
    EXPECT_EQ(monitor_.streamPaths(), std::vector<std::string>{at("Lib")});
}

TEST_F(FolderMonitorTest, ObserversMayChangeRequestsWhileBeingTold) {
    monitor_.addMonitor(root_ / "Lib");
    monitor_.addMonitor(root_ / "Docs");
    auto token = center_.addObserver(FolderMonitor::FolderChangedNotification, nullptr,
                                     [&](const platform::foundation::Notification&) {
                                         monitor_.removeMonitor(root_ / "Lib");
                                         monitor_.removeMonitor(root_ / "Docs");
                                     });
    auto posted = deliver({{at("Lib/a.png"), created}, {at("Docs/b.pbr"), created}});
    // Both stores were told, as the batch found them.
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_TRUE(monitor_.store().empty());
}

TEST(FolderMonitorOnDisk, ReportsAChangeOnTheMainThreadWithinTwoSeconds) {
    fs::path folder = fs::temp_directory_path() / ("lumatex-monitor-disk-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "Woods");
    NotificationCenter center;
    std::vector<std::string> changed;
    bool onMain = true;
    auto token = center.addObserver(FolderMonitor::FolderChangedNotification, nullptr,
                                    [&](const platform::foundation::Notification& n) {
                                        onMain = onMain && platform::foundation::MainQueue::isMain();
                                        changed.push_back(n.value<MonitorEvent>(FolderMonitor::eventKey)->path);
                                    });
    {
        FolderMonitor monitor(FolderMonitor::fileWatcherStreams(), &center);
        monitor.addMonitor(folder);
        auto start = std::chrono::steady_clock::now();
        std::ofstream(folder / "Woods" / "oak.pbr") << "{}";
        EXPECT_TRUE(platform::foundation::MainQueue::runUntil([&] { return !changed.empty(); }, 2s));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        platform::foundation::MainQueue::runFor(300ms);
    }
    EXPECT_EQ(changed, std::vector<std::string>{(folder / "Woods" / "oak.pbr").string()});
    EXPECT_TRUE(onMain);
    fs::remove_all(folder);
}
