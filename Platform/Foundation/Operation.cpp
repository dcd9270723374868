/*
 * Carries an operation through its life: start() runs main() between state changes, and setState()
 * stores each flag between two notices to the observers. The notice that isFinished changed leads
 * into handleFinish(), which runs the completion, lets the queue drop the operation, sets done_
 * and wakes the queues of the dependants. mutex_ guards the lists and the queue link, and is
 * released before callbacks and queue calls run.
 */
#include "Platform/Foundation/Operation.h"

#include <algorithm>

#include "Platform/Foundation/Logger.h"

namespace platform::foundation {

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::start() {
    if (isCancelled()) {
        setState(finished_, isFinishedKey, true);
        return;
    }
    setState(executing_, isExecutingKey, true);
    try {
        main();
    } catch (const std::exception& error) {
        logError("Operation", "operation \"" + name() + "\" failed: " + error.what());
    } catch (...) {
        logError("Operation", "operation \"" + name() + "\" failed with an unknown exception");
    }
    // Reached after a throw from main() too, so the operation still finishes and its queue gets
    // the slot back.
    setState(executing_, isExecutingKey, false);
    setState(finished_, isFinishedKey, true);
}

void Operation::setState(std::atomic<bool>& flag, const char* key, bool value) {
    willChangeValue(key);
    flag.store(value);
    didChangeValue(key);
}

void Operation::cancel() {
    if (cancelled_.load()) return;
    setState(cancelled_, isCancelledKey, true);
}

// Looks at done_, not at isFinished(), so a dependant waits until the completion has run and the
// queue has let the dependency go. Without dependencies it is true.
bool Operation::isReady() const {
    std::lock_guard lock(mutex_);
    return std::all_of(dependencies_.begin(), dependencies_.end(),
                       [](const auto& dependency) { return dependency->done_.load(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    if (!operation || operation.get() == this) return;
    {
        std::lock_guard lock(mutex_);
        if (std::find(dependencies_.begin(), dependencies_.end(), operation) != dependencies_.end()) return;
        dependencies_.push_back(operation);
    }
    // Taken after the own lock is released, so two operations that add each other at once cannot
    // deadlock. The back reference is weak, as strong ones both ways could keep a pair alive.
    std::lock_guard lock(operation->mutex_);
    operation->dependants_.push_back(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    {
        std::lock_guard lock(mutex_);
        std::erase(dependencies_, operation);
    }
    // Removing the last unfinished dependency makes this operation ready with no finish to
    // announce it, so the workers must look again.
    wakeQueue();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(block);
}

std::string Operation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Operation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

void Operation::addStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void Operation::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    doneChanged_.wait(lock, [&] { return done_.load(); });
}

void Operation::willChangeValue(std::string_view key) {
    std::vector<StateObserver> observers;
    {
        std::lock_guard lock(mutex_);
        // A copy, so an observer may call methods that lock mutex_; one added meanwhile hears from
        // the next notice on.
        observers = observers_;
    }
    for (auto& observer : observers)
        observer(key, ChangePhase::will);
}

void Operation::didChangeValue(std::string_view key) {
    std::vector<StateObserver> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    for (auto& observer : observers)
        observer(key, ChangePhase::did);
    // The queue, like any observer, learns of the end from the notice, and reads the state the subclass reports.
    if (key == isFinishedKey && isFinished() && !finishHandled_.exchange(true)) handleFinish();
}

// Calls wake() with mutex_ free: it takes the queue's mutex, under which workers call isReady(),
// which takes mutex_. Holding mutex_ here would reverse that order and could deadlock.
void Operation::wakeQueue() const {
    std::shared_ptr<QueueLink> link;
    {
        std::lock_guard lock(mutex_);
        link = queue_;
    }
    if (link) link->wake();
}

void Operation::handleFinish() {
    // The queue may hold the last reference; keep the operation alive until its finish is handled.
    auto self = weak_from_this().lock();

    std::function<void()> completion;
    std::shared_ptr<QueueLink> link;
    std::vector<std::weak_ptr<Operation>> dependants;
    {
        std::lock_guard lock(mutex_);
        completion = std::move(completion_);
        completion_ = nullptr;
        link = queue_;
    }
    if (completion) {
        try {
            completion();
        } catch (const std::exception& error) {
            logError("Operation", std::string("completion of an operation failed: ") + error.what());
        }
    }
    if (link) link->finished(this);
    {
        // done_ changes under the lock that waitUntilFinished() tests it with, so no waiter misses
        // the notice. A dependant registered after this copy already finds done_ true.
        std::lock_guard lock(mutex_);
        done_.store(true);
        dependants = dependants_;
    }
    doneChanged_.notify_all();
    for (const auto& weak : dependants) {
        if (auto dependant = weak.lock()) dependant->wakeQueue();
    }
}

} // namespace platform::foundation
