// Runs operations on worker threads of its own, at most maxConcurrentOperationCount at once, the ready operation
// of highest priority first (in the order they were added among equals). An operation never starts before all its
// dependencies have finished, also when they run on other queues. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Operation.h"

namespace platform::foundation {

class OperationQueue {
public:
    // Below 1: as many as the machine has hardware threads.
    static constexpr int defaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(std::string name = {});
    // Waits until every operation added has finished, then stops the worker threads.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // An operation goes to one queue once, before it has started (std::invalid_argument otherwise).
    void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);
    void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);

    // The operations added that have not finished yet, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // Not from inside an operation of this queue.
    void waitUntilAllOperationsAreFinished();
    void cancelAllOperations();

    std::string name() const;
    void setName(std::string name);

    // --- Queues of the whole process ------------------------------------------------------------------------------
    // Marks a queue that is never destroyed (made once with new and kept for the rest of the process), so that
    // finishProcessWideQueues() ends its work before the program exits.
    void keepForTheProcess();
    // Ends the work of every queue kept for the process, so that none of their workers runs while the program's
    // statics are destroyed: their operations are cancelled, those running are waited for while the main queue
    // turns (an operation may be waiting for it), and the workers stop. An operation added to one of them later
    // finishes cancelled at once, on the thread that adds it. On the main thread, after the last document is let
    // go. False when an operation was still running after timeout (its queue keeps its workers then).
    static bool finishProcessWideQueues(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace platform::foundation
