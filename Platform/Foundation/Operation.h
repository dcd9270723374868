// A unit of background work run by an OperationQueue: priority, dependencies on other operations (on any queue),
// cancellation, a completion callback, and notices around each change of its executing and finished states, which
// is how queues learn that an operation has started and ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class QueuePriority : int { veryLow = -8, low = -4, normal = 0, high = 4, veryHigh = 8 };
    enum class ChangePhase { will, did };
    // Called before (will) and after (did) each change of a state, on the thread that changes it.
    using StateObserver = std::function<void(std::string_view key, ChangePhase phase)>;

    static constexpr const char* isExecutingKey = "isExecuting";
    static constexpr const char* isFinishedKey = "isFinished";
    static constexpr const char* isCancelledKey = "isCancelled";

    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Runs the operation on the calling thread: a cancelled operation finishes without running main(). A queue
    // calls it once, when the operation is ready. An exception from main() is logged and the operation finishes.
    virtual void start();
    // The work of a plain operation; does nothing here.
    virtual void main() {}

    // An operation whose start() keeps its own states overrides these and sends the change notices itself.
    virtual bool isAsynchronous() const { return false; }
    virtual bool isExecuting() const { return executing_.load(); }
    virtual bool isFinished() const { return finished_.load(); }

    bool isCancelled() const { return cancelled_.load(); }
    // Marks the operation cancelled; it is up to the work to look. It still waits for its dependencies.
    virtual void cancel();

    // Whether every dependency has finished and left its queue.
    bool isReady() const;

    // Dependencies are added before the operation starts; a dependency cycle never becomes ready.
    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    QueuePriority queuePriority() const { return priority_.load(); }
    void setQueuePriority(QueuePriority priority) { priority_.store(priority); }

    // Runs once, on the finishing thread, after the operation finished and before it leaves its queue and its
    // dependants may start; so it must not wait for its own queue to empty.
    void setCompletionBlock(std::function<void()> block);

    std::string name() const;
    void setName(std::string name);

    void addStateObserver(StateObserver observer);

    // Blocks until the operation has finished and left its queue. Not from inside the operation's own work.
    void waitUntilFinished();

protected:
    // The notices around a change of the state named key; an operation that keeps its own states calls them.
    void willChangeValue(std::string_view key);
    void didChangeValue(std::string_view key);

private:
    friend class OperationQueue;
    // Set by the queue the operation was added to; the closures hold the queue weakly.
    struct QueueLink {
        std::function<void(Operation*)> finished; // removes the operation and frees its slot
        std::function<void()> wake;               // re-examines which operations are ready
    };

    void setState(std::atomic<bool>& flag, const char* key, bool value);
    void handleFinish();
    void wakeQueue() const;

    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<QueuePriority> priority_{QueuePriority::normal};
    // Set once the finish has been handled: the operation has left its queue and dependants may start.
    std::atomic<bool> done_{false};
    std::atomic<bool> finishHandled_{false};

    mutable std::mutex mutex_;
    std::condition_variable doneChanged_;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::weak_ptr<Operation>> dependants_;
    std::vector<StateObserver> observers_;
    std::function<void()> completion_;
    std::string name_;
    std::shared_ptr<QueueLink> queue_;
};

// An operation that runs a closure.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void main() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};

} // namespace platform::foundation
