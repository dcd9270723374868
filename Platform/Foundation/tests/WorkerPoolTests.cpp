#include "Platform/Foundation/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Foundation/UserDefaults.h"

using namespace platform::foundation;

// Chunks shrink as a loop nears its end, never below the minimum asked for except for what is left at the end.
TEST(WorkerPool, ChunksKeepTheirMinimumSize) {
    WorkerPool pool(4);
    for (const auto& [count, minChunk] :
         std::vector<std::pair<std::size_t, std::size_t>>{{1000, 1}, {1000, 64}, {103, 10}}) {
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::size_t>> chunks;
        pool.parallelFor(count, minChunk, [&](std::size_t begin, std::size_t end) {
            std::lock_guard lock(mutex);
            chunks.emplace_back(begin, end);
        });
        std::sort(chunks.begin(), chunks.end());
        std::size_t at = 0;
        for (const auto& [begin, end] : chunks) {
            EXPECT_EQ(begin, at) << count << "/" << minChunk;
            EXPECT_TRUE(end - begin >= minChunk || end == count) << count << "/" << minChunk << ": " << begin;
            at = end;
        }
        EXPECT_EQ(at, count);
    }
}

TEST(WorkerPool, CoversEveryIndexExactlyOnce) {
    WorkerPool pool(4);
    for (std::size_t count : {1u, 7u, 1000u, 100003u}) {
        std::vector<std::atomic<int>> hits(count);
        pool.parallelFor(count, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                hits[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(hits[i].load(), 1) << count << " " << i;
    }
}

TEST(WorkerPool, NestedCallsFinishAndRethrowErrors) {
    std::atomic<int> total{0};
    parallelFor(16, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            parallelFor(100, 10, [&](std::size_t b, std::size_t e) { total += static_cast<int>(e - b); });
    });
    EXPECT_EQ(total.load(), 1600);
    EXPECT_THROW(parallelFor(64, 1,
                             [](std::size_t begin, std::size_t) {
                                 if (begin == 0) throw std::runtime_error("strip failed");
                             }),
                 std::runtime_error);
}

namespace {

// The most threads seen inside loop bodies at once.
struct Occupancy {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void visit(int ms = 2) {
        const int inside = now.fetch_add(1) + 1;
        int seen = most.load();
        while (inside > seen && !most.compare_exchange_weak(seen, inside)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        now.fetch_sub(1);
    }
};

} // namespace

TEST(WorkerPool, TheLimitBoundsTheThreadsOfEveryLoopTogether) {
    WorkerPool pool(6);
    pool.setThreadLimit(3);
    Occupancy one;
    pool.parallelFor(64, 1, [&](std::size_t, std::size_t) { one.visit(); });
    EXPECT_LE(one.most.load(), 3);
    EXPECT_GE(one.most.load(), 2); // the pool does help

    // Two callers at once fill a limit of two: each finishes its own loop, with at most one pool thread that joined
    // before the second caller came.
    pool.setThreadLimit(2);
    Occupancy two;
    std::vector<std::thread> callers;
    for (int c = 0; c < 2; ++c)
        callers.emplace_back([&] { pool.parallelFor(16, 1, [&](std::size_t, std::size_t) { two.visit(); }); });
    for (auto& caller : callers)
        caller.join();
    EXPECT_LE(two.most.load(), 3);

    // Nested loops under a limit of one run on the caller alone.
    pool.setThreadLimit(1);
    std::atomic<int> total{0};
    pool.parallelFor(8, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            pool.parallelFor(10, 1, [&](std::size_t b, std::size_t e) { total += static_cast<int>(e - b); });
    });
    EXPECT_EQ(total.load(), 80);
}

TEST(WorkerPool, TheSharedPoolFollowsTheUserDefault) {
    auto& defaults = UserDefaults::standard();
    auto& pool = WorkerPool::shared();
    defaults.registerDefaults({{WorkerPool::threadLimitKey, 3}});
    EXPECT_EQ(pool.threadLimit(), 3u);
    defaults.registerDefaults({{WorkerPool::threadLimitKey, "5"}});
    EXPECT_EQ(pool.threadLimit(), 5u);
    defaults.registerDefaults({{WorkerPool::threadLimitKey, -1}}); // below 1: the machine decides
    EXPECT_EQ(pool.threadLimit(), 0u);
}

// A pool thread helping one loop leaves it before its next chunk when another caller fills the limit.
TEST(WorkerPool, AHelperMakesRoomForALaterCaller) {
    using Clock = std::chrono::steady_clock;
    WorkerPool pool(4);
    pool.setThreadLimit(2);
    Occupancy first;
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, Clock::time_point>> starts;
    std::thread::id firstCaller;
    std::thread caller([&] {
        firstCaller = std::this_thread::get_id();
        pool.parallelFor(8, 1, [&](std::size_t, std::size_t) {
            {
                std::lock_guard lock(mutex);
                starts.emplace_back(std::this_thread::get_id(), Clock::now());
            }
            first.visit(10);
        });
    });
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (first.now.load() < 2 && Clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(first.now.load(), 2) << "no pool thread joined the first loop";
    const auto secondCame = Clock::now();
    pool.parallelFor(2, 1,
                     [&](std::size_t, std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    const auto secondLeft = Clock::now();
    caller.join();
    std::lock_guard lock(mutex);
    for (const auto& [thread, start] : starts) {
        if (thread != firstCaller) {
            // A helper may already be on its way into an item when the second caller comes; on a loaded machine
            // it can be descheduled before it notes its start, so only starts well after that moment count.
            EXPECT_FALSE(start > secondCame + std::chrono::milliseconds(20) && start < secondLeft);
        }
    }
}
