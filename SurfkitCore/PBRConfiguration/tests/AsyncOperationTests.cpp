/*
 * Checks the life cycle of an asynchronous operation, called directly and run by a queue. Closures
 * serve as the work, and a state observer or overridden setters record what start does and in
 * which order. The queue tests share atomics between the worker threads and the test thread, and
 * read the results only once the queue has finished. Together they fix the order executing, work,
 * not executing, finished, on which dependants and queue listings rely.
 */
#include "SurfkitCore/PBRConfiguration/AsyncOperation.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/OperationQueue.h"

using platform::foundation::Operation;
using platform::foundation::OperationQueue;
using surfkit::AsyncOperation;

namespace {

// A subclass whose work is a closure handed the operation itself.
class WorkOperation : public AsyncOperation {
public:
    explicit WorkOperation(std::function<void(WorkOperation&)> work) : work_(std::move(work)) {}
    void execute() override { work_(*this); }

private:
    std::function<void(WorkOperation&)> work_;
};

// Records every notice with the states an observer reads at that moment.
std::vector<std::string>& record(AsyncOperation& operation, std::vector<std::string>& notices) {
    // The observer holds references to the operation and the list, so both must outlive the last
    // notice. Reading the flags inside the callback shows whether a notice came before or after
    // its store.
    operation.addStateObserver([&notices, &operation](std::string_view key, Operation::ChangePhase phase) {
        notices.push_back(std::string(phase == Operation::ChangePhase::will ? "will " : "did ") + std::string(key) +
                          " executing=" + (operation.isExecuting() ? "1" : "0") +
                          " finished=" + (operation.isFinished() ? "1" : "0"));
    });
    return notices;
}

// Compares addresses only, so an operation can look for itself from inside its own work.
bool listed(const OperationQueue& queue, const Operation* operation) {
    auto operations = queue.operations();
    return std::any_of(operations.begin(), operations.end(), [&](const auto& o) { return o.get() == operation; });
}

} // namespace

TEST(AsyncOperation, StartsOutNeitherExecutingNorFinished) {
    AsyncOperation operation;
    EXPECT_TRUE(operation.isAsynchronous());
    EXPECT_FALSE(operation.isExecuting());
    EXPECT_FALSE(operation.isFinished());
}

// A "will" notice must still see the old value and a "did" notice the new one. Executing is
// cleared before finished is set, so an observer never reads both flags as true during a first
// run.
TEST(AsyncOperation, StartSendsEachNoticeAroundItsStoreInOrder) {
    auto operation = std::make_shared<AsyncOperation>();
    std::vector<std::string> notices;
    record(*operation, notices);
    operation->start();
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "will isExecuting executing=0 finished=0",
                           "did isExecuting executing=1 finished=0",
                           "will isExecuting executing=1 finished=0",
                           "did isExecuting executing=0 finished=0",
                           "will isFinished executing=0 finished=0",
                           "did isFinished executing=0 finished=1",
                       }));
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
}

TEST(AsyncOperation, TheWorkRunsInsideStartOnTheCallingThreadEachTimeItIsCalled) {
    std::vector<std::thread::id> threads;
    std::vector<bool> executing;
    auto operation = std::make_shared<WorkOperation>([&](WorkOperation& self) {
        threads.push_back(std::this_thread::get_id());
        executing.push_back(self.isExecuting() && !self.isFinished());
    });
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    // The finished flag from the first run is not cleared, so the second run of the closure
    // records executing and finished together, which gives false.
    operation->start(); // the flags are not consulted
    EXPECT_EQ(threads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
    EXPECT_EQ(executing, (std::vector<bool>{true, false})); // the second run sees the finished flag still set
}

// Fifty rounds give the worker threads many chances to interleave differently, since a dependant
// released too early would show only now and then.
TEST(AsyncOperation, OnAQueueItLeavesTheListWhenItsWorkReturnsAndOnlyThenReleasesDependants) {
    OperationQueue queue;
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> starts{0};
        std::atomic<bool> workReturned{false};
        std::atomic<bool> listedWhileWorking{false};
        // Starts as true so that a dependant which never ran fails the check below instead of
        // passing it.
        std::atomic<bool> dependencyListedAtDependantStart{true};
        auto dependency = std::make_shared<WorkOperation>([&](WorkOperation& self) {
            ++starts;
            listedWhileWorking = listed(queue, &self);
            // Keeps the work going for a moment, so a dependant released at the start of the work,
            // not at its end, would find workReturned still false.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            workReturned = true;
        });
        auto dependant = std::make_shared<WorkOperation>([&](WorkOperation&) {
            dependencyListedAtDependantStart = listed(queue, dependency.get()) || !workReturned.load();
        });
        dependant->addDependency(dependency);
        // The dependant goes in first, so the order of adding cannot hide a dependency that is not
        // honoured.
        queue.addOperation(dependant);
        queue.addOperation(dependency);
        // The closures refer to locals of this round, so the queue must be empty before they go
        // out of scope.
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(starts.load(), 1);
        EXPECT_TRUE(listedWhileWorking.load());
        EXPECT_FALSE(dependencyListedAtDependantStart.load()) << "round " << round;
        EXPECT_EQ(queue.operationCount(), 0u);
    }
}

// Start has to change its state through the virtual setters, or a subclass could not hook into the
// changes. The expected list has no "not finished": start does not reset that flag.
TEST(AsyncOperation, AnOverriddenSetterTakesPartInStart) {
    struct Counting : AsyncOperation {
        std::vector<std::string> calls;
        void setExecuting(bool value) override {
            calls.push_back(value ? "executing" : "not executing");
            AsyncOperation::setExecuting(value);
        }
        void setFinished(bool value) override {
            calls.push_back(value ? "finished" : "not finished");
            AsyncOperation::setFinished(value);
        }
    };
    auto operation = std::make_shared<Counting>();
    operation->start();
    EXPECT_EQ(operation->calls, (std::vector<std::string>{"executing", "not executing", "finished"}));
}

TEST(AsyncOperation, ACancelledOrFailingOperationStillRunsAndFinishes) {
    // Silences the log while an operation throws on purpose. The sink is shared by the process, so
    // the earlier one is kept and put back.
    auto savedSink = platform::foundation::Logger::setSink([](auto, const auto&, const auto&) {});
    OperationQueue queue;
    std::atomic<bool> cancelledRan{false};
    auto cancelled = std::make_shared<WorkOperation>([&](WorkOperation&) { cancelledRan = true; });
    // Cancelled before it is queued, yet the work must still run: cancelling alone does not skip
    // it.
    cancelled->cancel();
    auto failing = std::make_shared<WorkOperation>([](WorkOperation&) { throw std::runtime_error("export failed"); });
    std::atomic<bool> dependantRan{false};
    auto dependant = std::make_shared<WorkOperation>([&](WorkOperation&) { dependantRan = true; });
    dependant->addDependency(failing);
    dependant->addDependency(cancelled);
    // Nothing else here waits for the queue, so the checks below rely on this call returning after
    // all three operations have run.
    queue.addOperations({cancelled, failing, dependant}, true);
    platform::foundation::Logger::setSink(std::move(savedSink));
    EXPECT_TRUE(cancelledRan.load());
    // A throw from the work must still lead to the finished state, otherwise the dependant would
    // wait forever.
    EXPECT_TRUE(failing->isFinished());
    EXPECT_FALSE(failing->isExecuting());
    EXPECT_TRUE(dependantRan.load());
}
