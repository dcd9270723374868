#include "Platform/Foundation/MainQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"

using namespace platform::foundation;
using namespace std::chrono_literals;
using platform::foundation::testing::LogCapture;

namespace {

// Leaves no work behind for the next test.
class MainQueueTest : public ::testing::Test {
protected:
    void TearDown() override { MainQueue::drain(); }
};

} // namespace

TEST_F(MainQueueTest, RunsWorkFromOtherThreadsOnTheMainThreadInOrder) {
    EXPECT_TRUE(MainQueue::isMain());
    std::vector<int> order;
    std::vector<bool> onMain;
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isMain());
        for (int i = 0; i < 5; ++i)
            MainQueue::async([&, i] {
                order.push_back(i);
                onMain.push_back(MainQueue::isMain());
            });
    });
    worker.join();
    EXPECT_TRUE(MainQueue::runUntil([&] { return order.size() == 5; }, 5s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(onMain, std::vector<bool>(5, true));
}

TEST_F(MainQueueTest, RunUntilGivesUpAfterTheTimeout) {
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(MainQueue::runUntil([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 50ms);
}

TEST_F(MainQueueTest, DelayedWorkRunsNotBeforeItsTimeAndInTimeOrder) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> order;
    auto begin = Clock::now();
    Clock::time_point laterRanAt;
    MainQueue::asyncAfter(300ms, [&] {
        order.push_back("later");
        laterRanAt = Clock::now();
    });
    MainQueue::asyncAfter(150ms, [&] { order.push_back("sooner"); });
    MainQueue::async([&] { order.push_back("now"); });
    MainQueue::drain(); // does not wait for delayed work
    EXPECT_EQ(order, (std::vector<std::string>{"now"}));
    EXPECT_TRUE(MainQueue::runUntil([&] { return order.size() == 3; }, 5s));
    EXPECT_EQ(order, (std::vector<std::string>{"now", "sooner", "later"}));
    EXPECT_GE(laterRanAt - begin, 300ms);
}

TEST_F(MainQueueTest, EndOfTurnWorkRunsAfterTheTurnAndBeforeWorkPostedDuringIt) {
    std::vector<std::string> order;
    MainQueue::async([&] {
        order.push_back("task 1");
        MainQueue::atEndOfTurn([&] { order.push_back("end of turn"); });
        MainQueue::async([&] { order.push_back("next turn"); });
    });
    MainQueue::async([&] { order.push_back("task 2"); });
    MainQueue::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"task 1", "task 2", "end of turn", "next turn"}));
}

TEST_F(MainQueueTest, AFailingTaskIsLoggedAndTheLoopGoesOn) {
    LogCapture capture;
    bool ranAfter = false;
    MainQueue::async([] { throw std::runtime_error("task broke"); });
    MainQueue::async([&] { ranAfter = true; });
    MainQueue::drain();
    EXPECT_TRUE(ranAfter);
    EXPECT_TRUE(capture.contains(LogLevel::error, "task broke"));
}

TEST_F(MainQueueTest, TheRunLoopRefusesOtherThreads) {
    std::thread other([] {
        EXPECT_THROW(MainQueue::drain(), std::logic_error);
        EXPECT_THROW(MainQueue::runFor(1ms), std::logic_error);
    });
    other.join();
}

TEST_F(MainQueueTest, AnInstalledBackendTakesOverQueuedWork) {
    struct Recording : MainQueueBackend {
        std::mutex mutex;
        std::vector<Task> posted;
        std::vector<Clock::duration> delays;
        void post(Task task) override {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(task));
        }
        void postAfter(Clock::duration delay, Task task) override {
            std::lock_guard lock(mutex);
            delays.push_back(delay);
            posted.push_back(std::move(task));
        }
        bool isMainThread() const override { return false; }
        bool processEvents(Clock::time_point) override { return false; }
    };
    int ran = 0;
    MainQueue::async([&] { ++ran; });
    MainQueue::asyncAfter(10s, [&] { ++ran; });
    auto backend = std::make_shared<Recording>();
    MainQueue::installBackend(backend);
    MainQueue::async([&] { ++ran; });
    bool mainWhileInstalled = MainQueue::isMain();
    MainQueue::installBackend(nullptr);

    EXPECT_FALSE(mainWhileInstalled);
    ASSERT_EQ(backend->posted.size(), 3u);
    ASSERT_EQ(backend->delays.size(), 1u);
    EXPECT_GT(backend->delays[0], 9s);
    for (auto& task : backend->posted)
        task();
    EXPECT_EQ(ran, 3);
    MainQueue::drain();
    EXPECT_EQ(ran, 3); // nothing was left behind in the built-in loop
}
