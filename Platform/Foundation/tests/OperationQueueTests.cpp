/*
 * Exercises operations and the queues that run them: dependencies, priorities, width, completion,
 * cancellation, failure and shutdown. Most cases hold a queue's slot with a Gate, arrange the
 * waiting operations while nothing can start, then open the gate and wait for the queue to drain
 * before reading results. Work blocks capture locals by reference, so that wait also keeps those
 * locals alive long enough. The process-wide cases run in child processes and report through exit
 * codes, because they end the queues for good and watch what happens during static destruction.
 */
#include "Platform/Foundation/OperationQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"

using namespace platform::foundation;
using namespace std::chrono_literals;
using platform::foundation::testing::LogCapture;

namespace {

// Holds operations back until the test opens it.
class Gate {
public:
    // The flag changes under the mutex so a waiter cannot check it, miss the change and then sleep
    // through the notification. Nothing closes the gate again, so later waiters pass straight
    // through.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a gate that was opened before the wait began.
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Occupies one slot of the queue until the gate opens; returns once the operation runs.
std::shared_ptr<Operation> holdQueue(OperationQueue& queue, Gate& gate) {
    // The operation shares ownership of the flag, so it stays valid whichever side finishes last.
    // The gate is only referenced and must outlive the operation.
    auto running = std::make_shared<std::atomic<bool>>(false);
    auto operation = queue.addOperation([running, &gate] {
        running->store(true);
        gate.wait();
    });
    // Spins without a time limit, so the queue needs a free slot when this is called.
    while (!running->load())
        std::this_thread::yield();
    return operation;
}

bool contains(const std::vector<std::shared_ptr<Operation>>& list, const std::shared_ptr<Operation>& operation) {
    return std::find(list.begin(), list.end(), operation) != list.end();
}

} // namespace

TEST(OperationQueue, ADependantNeverStartsBeforeItsDependencyFinishedAndLeftItsQueue) {
    OperationQueue first("first");
    OperationQueue second("second");
    std::atomic<int> violations{0};
    for (int round = 0; round < 100; ++round) {
        auto dependencyDone = std::make_shared<std::atomic<bool>>(false);
        auto dependency = std::make_shared<BlockOperation>([dependencyDone, round] {
            // A slow dependency in every third round gives a dependant that starts too early time
            // to be caught.
            if (round % 3 == 0) std::this_thread::sleep_for(100us);
            dependencyDone->store(true);
        });
        // The flag and the dependency are captured by copy because this round's locals are gone by
        // the time the block may run; the queues and the counter outlive the loop.
        std::shared_ptr<Operation> dependant = std::make_shared<BlockOperation>([&, dependencyDone, dependency] {
            if (!dependencyDone->load() || !dependency->isFinished() || contains(first.operations(), dependency))
                ++violations;
        });
        // The dependency must be in place before the dependant is queued, since a queued operation
        // without one may start at once.
        dependant->addDependency(dependency);
        // Alternate which one is queued first, and whether both sit on one queue.
        auto& dependantQueue = round % 2 ? second : first;
        // Four rounds cover all combinations: 0 and 1 queue the dependant first, 2 and 3 the
        // dependency first, while even rounds use one queue and odd rounds two.
        if (round % 4 < 2) {
            dependantQueue.addOperation(dependant);
            first.addOperation(dependency);
        } else {
            first.addOperation(dependency);
            dependantQueue.addOperation(dependant);
        }
    }
    first.waitUntilAllOperationsAreFinished();
    second.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(violations.load(), 0);
}

TEST(OperationQueue, StartsReadyOperationsByPriorityThenInOrderAdded) {
    OperationQueue queue;
    // With one slot, and that slot held by the gate, everything added below piles up, so the start
    // order depends on priority and order of adding rather than on thread timing.
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    holdQueue(queue, gate);
    std::mutex mutex;
    std::vector<std::string> order;
    auto add = [&](std::string name, Operation::QueuePriority priority) {
        // The name is copied because it is a parameter that ends with this call; mutex and order
        // live until the queue has drained.
        auto operation = std::make_shared<BlockOperation>([&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
        operation->setQueuePriority(priority);
        queue.addOperation(operation);
        return operation;
    };
    add("normal 1", Operation::QueuePriority::normal);
    add("veryLow", Operation::QueuePriority::veryLow);
    auto blocked = add("veryHigh, waiting", Operation::QueuePriority::veryHigh);
    add("high", Operation::QueuePriority::high);
    add("normal 2", Operation::QueuePriority::normal);
    add("veryHigh", Operation::QueuePriority::veryHigh);
    auto late = std::make_shared<BlockOperation>([] {});
    // Adding a dependency to an already queued operation is sound only because the closed gate
    // keeps it from having started.
    blocked->addDependency(late); // a high priority does not start an operation that is not ready
    gate.open();
    // Waiting for the whole queue would hang here, as the blocked operation cannot finish before
    // late does. The poll gives up after about five seconds and leaves it to the comparison below
    // to report the shortfall.
    auto waitFor = [&](std::size_t count) {
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (order.size() >= count) return;
            }
            std::this_thread::sleep_for(1ms);
        }
    };
    waitFor(5);
    // A block records its name before its operation leaves the queue, so the last one needs a
    // moment to disappear from operations(). The pause also lets a wrongly started blocked
    // operation show itself.
    std::this_thread::sleep_for(5ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, (std::vector<std::string>{"veryHigh", "high", "normal 1", "normal 2", "veryLow"}));
    }
    EXPECT_EQ(queue.operations(), std::vector<std::shared_ptr<Operation>>{blocked});
    late->start(); // a dependency that never was on a queue counts once it has finished
    queue.waitUntilAllOperationsAreFinished();
    // No lock is needed once the queue has drained, as no block can still be writing.
    EXPECT_EQ(order.back(), "veryHigh, waiting");
}

TEST(OperationQueue, RunsAtMostItsWidthAtOnceAndUsesAllOfIt) {
    for (int width : {1, 3}) {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(width);
        std::atomic<int> running{0}, peak{0};
        for (int i = 0; i < 24; ++i)
            queue.addOperation([&] {
                int now = ++running;
                int seen = peak.load();
                // Raises peak to now unless another thread has already stored more. A failed
                // exchange reloads seen, so with now = 2 and a peak that meanwhile became 3 the
                // loop ends without lowering it.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                // Each stays until the queue has been seen at its width (or five seconds pass), so a busy
                // machine that starts the workers late cannot hide a queue running fewer at once than it may.
                const auto until = std::chrono::steady_clock::now() + 5s;
                while (peak.load() < width && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(1ms);
                // Staying a little longer after the width was reached lets a surplus operation
                // overlap, which would push peak above width and fail the check.
                std::this_thread::sleep_for(1ms);
                --running;
            });
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(peak.load(), width);
        EXPECT_EQ(queue.operationCount(), 0u);
    }
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(0);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), OperationQueue::defaultMaxConcurrentOperationCount);
}

TEST(OperationQueue, CompletionRunsOnceBeforeTheOperationLeavesItsQueue) {
    OperationQueue queue;
    std::atomic<int> completions{0};
    std::atomic<bool> stillListed{false};
    auto operation = std::make_shared<BlockOperation>([] {});
    // The block refers to the local shared_ptr instead of holding a copy, which could make the
    // operation keep itself alive. The wait below ensures the local still exists when the block
    // runs.
    operation->setCompletionBlock([&] {
        ++completions;
        stillListed = contains(queue.operations(), operation);
    });
    queue.addOperation(operation);
    // The checks that follow rely on this returning only after the completion block ran and the
    // operation left the queue.
    operation->waitUntilFinished();
    EXPECT_EQ(completions.load(), 1);
    EXPECT_TRUE(stillListed.load());
    EXPECT_FALSE(contains(queue.operations(), operation));
    EXPECT_THROW(queue.addOperation(operation), std::invalid_argument);
    OperationQueue other;
    auto fresh = std::make_shared<BlockOperation>([] {});
    Gate gate;
    // The held dependency keeps fresh from starting, so the second queue has to refuse it for
    // being queued elsewhere, not for being finished.
    fresh->addDependency(holdQueue(queue, gate));
    queue.addOperation(fresh);
    EXPECT_THROW(other.addOperation(fresh), std::invalid_argument); // one queue only
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, CancelledOperationsSkipTheirWorkButStillFinishInOrder) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    holdQueue(queue, gate);
    std::atomic<int> ran{0};
    std::vector<std::shared_ptr<Operation>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(queue.addOperation([&] { ++ran; }));
    std::atomic<bool> dependantRan{false};
    auto dependant = std::make_shared<BlockOperation>([&] { dependantRan = true; });
    dependant->addDependency(waiting.back());
    // Runs while the gate is closed, so none of the three has started and ran must stay 0.
    queue.cancelAllOperations();
    OperationQueue other;
    other.addOperation(dependant); // added after the cancel: not cancelled itself
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    other.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 0);
    for (const auto& operation : waiting)
        EXPECT_TRUE(operation->isCancelled() && operation->isFinished());
    EXPECT_TRUE(dependantRan.load());
}

TEST(OperationQueue, AFailingOperationIsLoggedAndStillReleasesItsDependants) {
    LogCapture capture;
    OperationQueue queue;
    // The exception is thrown on a worker thread, where letting it escape would terminate the
    // process.
    auto failing = std::make_shared<BlockOperation>([] { throw std::runtime_error("render failed"); });
    failing->setName("Diffuse");
    std::atomic<bool> dependantRan{false};
    auto dependant = std::make_shared<BlockOperation>([&] { dependantRan = true; });
    dependant->addDependency(failing);
    // The dependant is listed first, yet must run second. The true makes the call wait, so
    // dependantRan can be read right after; a failure that never counted as finished would hang
    // here.
    queue.addOperations({dependant, failing}, true);
    EXPECT_TRUE(dependantRan.load());
    EXPECT_TRUE(capture.contains(LogLevel::error, "\"Diffuse\" failed: render failed"));
}

TEST(OperationQueue, StateNoticesComeInWillDidPairs) {
    // Started directly, without a queue, the block has run by the time start() returns, so notices
    // needs no lock.
    auto operation = std::make_shared<BlockOperation>([] {});
    std::vector<std::string> notices;
    operation->addStateObserver([&](std::string_view key, Operation::ChangePhase phase) {
        notices.push_back(std::string(phase == Operation::ChangePhase::will ? "will " : "did ") + std::string(key));
    });
    operation->start();
    // isExecuting changes twice, on and then off, and only after that does isFinished change.
    EXPECT_EQ(notices, (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isExecuting",
                                                 "did isExecuting", "will isFinished", "did isFinished"}));
}

TEST(OperationQueue, DestroyingAQueueWaitsForItsOperations) {
    std::atomic<int> ran{0};
    {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(2);
        // At two at a time, most of the ten are still waiting when the scope ends, so reaching 10
        // shows that the destructor lets waiting work run instead of dropping it.
        for (int i = 0; i < 10; ++i)
            queue.addOperation([&] {
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
    }
    EXPECT_EQ(ran.load(), 10);
}

// --- Queues kept for the whole process ---------------------------------------------------------------------------
// Each case runs in a child process of its own: the queues it keeps stay registered until that process ends.

namespace {

std::atomic<int> workersRunning{0};

// A static of the program: destroyed at exit, it ends the process with 3 when a worker still runs then.
struct ExitWatch {
    ~ExitWatch() {
        // _Exit sets the status at once and skips the remaining destructors, so this 3 replaces
        // the code that was passed to exit().
        if (workersRunning.load() > 0) std::_Exit(3);
    }
};
ExitWatch exitWatch;

OperationQueue& keptQueue(const char* name) {
    // Never deleted, so no queue destructor waits for the work; ending it is left to
    // finishProcessWideQueues.
    auto* queue = new OperationQueue(name);
    queue->keepForTheProcess();
    return *queue;
}

// Work that takes a while and does not look at its cancellation, as a render or a file write may.
void addLongWork(OperationQueue& queue, std::atomic<bool>& started) {
    queue.addOperation([&started] {
        // Counted before started is set, so when addLongWork returns the worker is already
        // included. The caller's flag must outlive the work, which is why callers pass a static
        // one.
        ++workersRunning;
        started = true;
        std::this_thread::sleep_for(300ms);
        --workersRunning;
    });
    while (!started.load())
        std::this_thread::yield();
}

} // namespace

class ProcessWideQueues : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs just this test, instead of
    // continuing from a fork of a process that may have other threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessWideQueues, NoWorkerRunsWhileTheStaticsAreDestroyed) {
    // Without the call, the running work reaches the static destructors (the fault this guards against).
    EXPECT_EXIT(
        {
            static std::atomic<bool> started{false};
            addLongWork(keptQueue("unfinished"), started);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    // Exit code 0 needs three things: the call reports success, the waiting operation never ran,
    // and no worker is left. Lowering the width to 1 while the first render runs keeps the second
    // one queued.
    EXPECT_EXIT(
        {
            static std::atomic<bool> first{false};
            static std::atomic<bool> second{false};
            OperationQueue& renders = keptQueue("renders");
            addLongWork(renders, first);
            addLongWork(keptQueue("loads"), second);
            // Queued behind the running one and never started: cancelled, not run.
            static std::atomic<bool> waitingRan{false};
            renders.setMaxConcurrentOperationCount(1);
            renders.addOperation([] { waitingRan = true; });
            const bool finished = OperationQueue::finishProcessWideQueues();
            std::exit(finished && !waitingRan && workersRunning == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessWideQueues, AfterTheEndWorkFinishesCancelledOnTheAddingThread) {
    // Code 1 means the shutdown itself failed, 2 that the late operation was not returned already
    // finished, cancelled and off the queue. Because its block must never run, capturing the local
    // ran by reference does no harm.
    EXPECT_EXIT(
        {
            OperationQueue& queue = keptQueue("ended");
            queue.addOperation([] {})->waitUntilFinished();
            if (!OperationQueue::finishProcessWideQueues()) std::exit(1);
            bool ran = false;
            const auto later = queue.addOperation([&ran] { ran = true; });
            std::exit(!ran && later->isFinished() && later->isCancelled() && queue.operationCount() == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessWideQueues, WorkWaitingForTheMainQueueStillEnds) {
    EXPECT_EXIT(
        {
            OperationQueue& queue = keptQueue("hand-over");
            static std::atomic<bool> started{false};
            queue.addOperation([] {
                started = true;
                // Hands its result to the main thread and waits until it has been taken.
                auto taken = std::make_shared<std::atomic<bool>>(false);
                // Only the main thread can take this block, and it is busy in
                // finishProcessWideQueues, so that call has to serve the main queue while it waits
                // or the operation would never end.
                MainQueue::async([taken] { *taken = true; });
                while (!taken->load())
                    std::this_thread::sleep_for(1ms);
            });
            while (!started.load())
                std::this_thread::yield();
            std::exit(OperationQueue::finishProcessWideQueues(5s) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessWideQueues, WorkThatWillNotEndIsReportedAndLeftRunning) {
    // The gate stays closed through the 50 ms limit, so the call has to give up and return false,
    // which maps to exit code 0. The gate is opened afterwards so the child does not exit with a
    // worker still blocked. The last argument is matched against what the child writes to stderr.
    EXPECT_EXIT(
        {
            OperationQueue& queue = keptQueue("stuck");
            static Gate gate;
            holdQueue(queue, gate);
            const bool finished = OperationQueue::finishProcessWideQueues(50ms);
            gate.open();
            queue.waitUntilAllOperationsAreFinished();
            std::exit(finished ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "still runs an operation at exit");
}
