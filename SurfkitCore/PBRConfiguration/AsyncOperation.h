// The base of the system's background operations: start() marks the operation executing, runs execute() on the
// calling thread, then marks it no longer executing and finished, announcing each write to state observers.
#pragma once

#include <atomic>

#include "Platform/Foundation/Operation.h"

namespace surfkit {

class AsyncOperation : public platform::foundation::Operation {
public:
    AsyncOperation() = default;

    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return isExecuting_.load(); }
    bool isFinished() const override { return isFinished_.load(); }

    // Runs the operation; returns once it is finished. It does not look at the flags, so a second call would run
    // execute() again; a queue calls it once. A cancelled operation still runs execute(): subclasses that can skip
    // superseded work look at isCancelled() themselves.
    void start() override;

    // The work; the base does nothing.
    virtual void execute() {}

protected:
    // Each write sends the will-change notice, stores the value and sends the did-change notice for "isExecuting"
    // (or "isFinished"), also when the value does not change.
    virtual void setExecuting(bool value);
    virtual void setFinished(bool value);

private:
    // Written only by start() on the running thread, read by queues on other threads.
    std::atomic<bool> isFinished_{false};
    std::atomic<bool> isExecuting_{false};
};

} // namespace surfkit
