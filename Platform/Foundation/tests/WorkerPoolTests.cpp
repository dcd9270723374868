#include "Platform/Foundation/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// A pool thread helping one loop leaves it before its next chunk when another caller fills the limit. The bodies
// hold each thread where the case needs it and the pool says when its thread has left a loop, so the order of
// events is the same on any machine; the waits are bounded only so that a broken pool fails instead of hanging.
TEST(WorkerPool, AHelperMakesRoomForALaterCaller) {
    std::mutex mutex;
    std::condition_variable changed;
    int helperLeaves = 0;
    std::size_t startedWhenTheHelperLeft = 0;
    std::size_t started = 0; // chunks of the first loop begun
    bool helperIn = false, secondIn = false, secondOut = false, timedOut = false;
    int helperChunksWhileSecondIn = 0;
    std::thread::id firstCaller;
    const auto waitUntil = [&](std::unique_lock<std::mutex>& lock, auto condition) {
        if (!changed.wait_for(lock, std::chrono::seconds(30), condition)) timedOut = true;
    };
    WorkerPool pool(1, [&] {
        std::lock_guard lock(mutex);
        if (helperLeaves++ == 0) startedWhenTheHelperLeft = started;
        changed.notify_all();
    });
    pool.setThreadLimit(2);

    // The first loop: its caller holds its first chunk until the helper has left, so chunks stay for the helper to
    // take; the helper holds its first chunk until the second caller is in its loop (and counted).
    std::thread caller([&] {
        {
            std::lock_guard lock(mutex);
            firstCaller = std::this_thread::get_id();
        }
        pool.parallelFor(8, 1, [&](std::size_t, std::size_t) {
            std::unique_lock lock(mutex);
            ++started;
            if (std::this_thread::get_id() == firstCaller) {
                waitUntil(lock, [&] { return helperLeaves > 0; });
            } else if (!helperIn) {
                helperIn = true;
                changed.notify_all();
                waitUntil(lock, [&] { return secondIn; });
            } else if (secondIn && !secondOut) {
                ++helperChunksWhileSecondIn;
            }
        });
    });
    {
        std::unique_lock lock(mutex);
        waitUntil(lock, [&] { return helperIn; });
    }
    // The second caller fills the limit; its first chunk waits for the helper to go.
    int secondChunks = 0;
    pool.parallelFor(2, 1, [&](std::size_t begin, std::size_t end) {
        std::unique_lock lock(mutex);
        if (begin == 0) {
            secondIn = true;
            changed.notify_all();
            waitUntil(lock, [&] { return helperLeaves > 0; });
        }
        secondChunks += static_cast<int>(end - begin);
        if (secondChunks == 2) secondOut = true;
    });
    caller.join();

    std::lock_guard lock(mutex);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(helperChunksWhileSecondIn, 0);
    EXPECT_LT(startedWhenTheHelperLeft, 8u) << "the helper left with chunks still to do";
    EXPECT_EQ(started, 8u);
}
