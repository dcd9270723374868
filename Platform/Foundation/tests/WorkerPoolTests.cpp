#include "Platform/Foundation/WorkerPool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace platform::foundation;

TEST(WorkerPool, CoversEveryIndexExactlyOnce) {
    WorkerPool pool(4);
    for (std::size_t count : {1u, 7u, 1000u, 100003u}) {
        std::vector<std::atomic<int>> hits(count);
        pool.parallelFor(count, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << count << " " << i;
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
