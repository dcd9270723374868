/*
 * Hands operations to worker threads. addOperation() links an operation to the queue's Core, lists
 * it there and may start a thread; a worker in work() picks one with next() and calls its start(),
 * and the finish comes back through the link to finished(), which frees the slot and wakes the
 * workers. The threads hold Core strongly, the links weakly. Where both are held, Core's mutex is
 * taken before an operation's, and it is released before start() or cancel() is called.
 */
#include "Platform/Foundation/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"

namespace platform::foundation {

struct OperationQueue::Core {
    mutable std::mutex mutex;
    std::condition_variable workChanged; // an operation became ready, a slot freed, or the queue stops
    std::condition_variable emptied;

    // Operations added and not finished, in the order they were added; dispatched ones have been started.
    std::vector<std::shared_ptr<Operation>> operations;
    std::vector<const Operation*> dispatched;
    // Slots in use, counted until an operation reports its finish, not until start() returns, so
    // one that goes on working elsewhere still holds its slot.
    int running = 0;
    int maxCount = defaultMaxConcurrentOperationCount;
    std::vector<std::thread> threads;
    int idleThreads = 0;
    bool stopping = false;
    std::string name;

    int width() const {
        if (maxCount >= 1) return maxCount;
        // hardware_concurrency() may return 0 when the number is unknown, hence at least 1.
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }

    bool isDispatched(const Operation* operation) const {
        return std::find(dispatched.begin(), dispatched.end(), operation) != dispatched.end();
    }

    // The ready operation to start next: highest priority, then first added. Called with mutex held.
    std::shared_ptr<Operation> next() {
        if (running >= width()) return nullptr;
        std::shared_ptr<Operation> best;
        for (const auto& operation : operations) {
            if (isDispatched(operation.get()) || !operation->isReady()) continue;
            // Strictly greater keeps the earlier one among equals: with priorities 0, 4 and 4 in
            // that order, the second is chosen.
            if (!best || operation->queuePriority() > best->queuePriority()) best = operation;
        }
        return best;
    }

    // Starts another worker when more operations wait than idle workers can take. Called with mutex held.
    void growIfNeeded(Core* self, const std::shared_ptr<Core>& owner) {
        // Operations held back by dependencies count as waiting too. With 3 listed, 1 dispatched
        // and 1 idle worker, 2 wait for 1 worker, so a thread is added if fewer than width()
        // exist. One call adds at most one.
        int waiting = static_cast<int>(operations.size() - dispatched.size());
        if (stopping || waiting <= idleThreads || static_cast<int>(threads.size()) >= width()) return;
        // The copy of owner keeps Core alive until work() returns, even when the queue object has
        // gone.
        threads.emplace_back([self, owner] { self->work(); });
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (auto operation = next()) {
                dispatched.push_back(operation.get());
                ++running;
                // start() may finish the operation at once, and finished() locks this mutex, so
                // holding it here would deadlock.
                lock.unlock();
                try {
                    operation->start();
                } catch (const std::exception& error) {
                    logError("OperationQueue", "an operation's start failed: " + std::string(error.what()));
                } catch (...) {
                    logError("OperationQueue", "an operation's start failed with an unknown exception");
                }
                // This may be the last reference, so the operation and whatever its closure
                // captured are destroyed before the mutex is taken again.
                operation.reset();
                lock.lock();
                continue;
            }
            // Tested only when next() has nothing to give, so operations that are ready still run
            // after stop() is called.
            if (stopping) return;
            ++idleThreads;
            // The mutex is held from next() to here, and wake() and finished() take it to notify,
            // so no wake-up is lost in between. The loop asks next() again, which also covers
            // spurious wake-ups.
            workChanged.wait(lock);
            --idleThreads;
        }
    }

    void finished(Operation* operation) {
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(operations.begin(), operations.end(),
                                   [&](const auto& candidate) { return candidate.get() == operation; });
            if (it == operations.end()) return;
            // Dropping the queue's reference is safe here: the operation holds itself while its finish is handled.
            operations.erase(it);
            if (auto d = std::find(dispatched.begin(), dispatched.end(), operation); d != dispatched.end()) {
                dispatched.erase(d);
                --running;
            }
            if (operations.empty()) emptied.notify_all();
            workChanged.notify_all();
        }
    }

    void wake() {
        std::lock_guard lock(mutex);
        workChanged.notify_all();
    }

    // Lets the workers end once nothing is left for them, and joins them.
    void stop() {
        std::vector<std::thread> ending;
        {
            std::lock_guard lock(mutex);
            stopping = true;
            // Taken out so that joining happens without the mutex, which the workers need to leave
            // work(). A second stop() finds no threads to join.
            ending.swap(threads);
            workChanged.notify_all();
        }
        for (auto& thread : ending) {
            // A queue released from inside one of its own operations cannot join the thread it runs on.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
};

namespace {

std::mutex processWideMutex;
std::vector<OperationQueue*>& processWideQueues() {
    // Made with new and not deleted, so the list stays usable while statics are destroyed.
    static auto* queues = new std::vector<OperationQueue*>();
    return *queues;
}

} // namespace

OperationQueue::OperationQueue(std::string name) : core_(std::make_shared<Core>()) {
    core_->name = std::move(name);
}

OperationQueue::~OperationQueue() {
    waitUntilAllOperationsAreFinished();
    core_->stop();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) throw std::invalid_argument("OperationQueue::addOperation needs an operation");
    // Core owns the operation and the operation owns its link; a strong pointer here would close a
    // cycle.
    std::weak_ptr<Core> weak = core_;
    auto link = std::make_shared<Operation::QueueLink>();
    link->finished = [weak](Operation* finished) {
        if (auto core = weak.lock()) core->finished(finished);
    };
    link->wake = [weak] {
        if (auto core = weak.lock()) core->wake();
    };
    {
        // Test and set happen under one lock, so of two queues adding the same operation at once
        // just one succeeds.
        std::lock_guard lock(operation->mutex_);
        if (operation->queue_ || operation->isExecuting() || operation->isFinished())
            throw std::invalid_argument("an operation can be added to one queue once, before it starts");
        operation->queue_ = link;
    }
    std::unique_lock lock(core_->mutex);
    if (core_->stopping) {
        // A stopped queue runs nothing more: the operation ends here, cancelled.
        lock.unlock();
        operation->cancel();
        {
            std::lock_guard operationLock(operation->mutex_);
            // Without the link, the finish is not reported to a queue that has not listed the
            // operation.
            operation->queue_.reset();
        }
        operation->start();
        return;
    }
    core_->operations.push_back(operation);
    core_->growIfNeeded(core_.get(), core_);
    core_->workChanged.notify_all();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block) {
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished) {
    for (const auto& operation : operations)
        addOperation(operation);
    if (waitUntilFinished) {
        for (const auto& operation : operations)
            operation->waitUntilFinished();
    }
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(core_->mutex);
    return core_->operations;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->operations.size();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->maxCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(core_->mutex);
    // Any count below 1 is stored as -1. Lowering the limit interrupts nothing: next() hands out
    // no more until running drops below it.
    core_->maxCount = count < 1 ? defaultMaxConcurrentOperationCount : count;
    core_->growIfNeeded(core_.get(), core_);
    core_->workChanged.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(core_->mutex);
    core_->emptied.wait(lock, [&] { return core_->operations.empty(); });
}

void OperationQueue::cancelAllOperations() {
    // Works on the copy from operations(), since cancel() calls observers, which may use the
    // queue. A waiting operation stays listed until a worker starts it and it finishes.
    for (const auto& operation : operations())
        operation->cancel();
}

std::string OperationQueue::name() const {
    std::lock_guard lock(core_->mutex);
    return core_->name;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard lock(core_->mutex);
    core_->name = std::move(name);
}

void OperationQueue::keepForTheProcess() {
    std::lock_guard lock(processWideMutex);
    processWideQueues().push_back(this);
}

bool OperationQueue::finishProcessWideQueues(std::chrono::milliseconds timeout) {
    std::vector<OperationQueue*> queues;
    {
        std::lock_guard lock(processWideMutex);
        queues = processWideQueues();
    }
    // One deadline serves all queues: of 10 seconds, 8 spent on the first leave 2 for the second.
    // Once it has passed, later queues are still cancelled and checked.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool finished = true;
    for (OperationQueue* queue : queues) {
        queue->cancelAllOperations();
        while (queue->operationCount() > 0 && std::chrono::steady_clock::now() < deadline)
            MainQueue::runFor(std::chrono::milliseconds(5));
        if (queue->operationCount() > 0) {
            logError("OperationQueue", "\"" + queue->name() + "\" still runs an operation at exit");
            finished = false;
            continue;
        }
        queue->core_->stop();
    }
    return finished;
}

} // namespace platform::foundation
