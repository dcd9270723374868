#include "Platform/Foundation/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Foundation/Logger.h"

namespace platform::foundation {
namespace {

// Static initialisation runs on the thread that starts the process, before main().
const std::thread::id processMainThread = std::this_thread::get_id();

void runLogged(MainQueueBackend::Task& task) {
    try {
        task();
    } catch (const std::exception& error) {
        logError("MainQueue", std::string("a main-queue task failed: ") + error.what());
    } catch (...) {
        logError("MainQueue", "a main-queue task failed with an unknown exception");
    }
}

// The run loop of programs without Qt.
class BuiltInLoop final : public MainQueueBackend {
public:
    void post(Task task) override {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(task));
        }
        wake_.notify_all();
    }

    void postAfter(Clock::duration delay, Task task) override {
        {
            std::lock_guard lock(mutex_);
            // Equal times keep their order: multimap inserts after equal keys.
            timers_.emplace(Clock::now() + std::max(delay, Clock::duration::zero()), std::move(task));
        }
        wake_.notify_all();
    }

    void postAtEndOfTurn(Task task) override {
        {
            std::lock_guard lock(mutex_);
            endOfTurn_.push_back(std::move(task));
        }
        wake_.notify_all();
    }

    bool isMainThread() const override { return std::this_thread::get_id() == processMainThread; }

    bool processEvents(Clock::time_point deadline) override {
        std::deque<Task> batch;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                moveDueTimers(Clock::now());
                if (!ready_.empty() || !endOfTurn_.empty()) break;
                auto wakeAt = deadline;
                if (!timers_.empty()) wakeAt = std::min(wakeAt, timers_.begin()->first);
                if (Clock::now() >= deadline) return false;
                wake_.wait_until(lock, wakeAt);
            }
            batch.swap(ready_);
        }
        for (auto& task : batch)
            runLogged(task);
        // End-of-turn work registered by this turn's tasks (or before the turn) runs now; what that work registers
        // in turn waits for the next turn.
        std::vector<Task> closing;
        {
            std::lock_guard lock(mutex_);
            closing.swap(endOfTurn_);
        }
        for (auto& task : closing)
            runLogged(task);
        return true;
    }

    // Hands every queued task to another backend, keeping the remaining delay of timers.
    void transferTo(MainQueueBackend& other) {
        std::deque<Task> ready;
        std::multimap<Clock::time_point, Task> timers;
        std::vector<Task> closing;
        {
            std::lock_guard lock(mutex_);
            ready.swap(ready_);
            timers.swap(timers_);
            closing.swap(endOfTurn_);
        }
        for (auto& task : ready)
            other.post(std::move(task));
        for (auto& task : closing)
            other.postAtEndOfTurn(std::move(task));
        auto now = Clock::now();
        for (auto& [when, task] : timers)
            other.postAfter(when - now, std::move(task));
    }

private:
    void moveDueTimers(Clock::time_point now) {
        while (!timers_.empty() && timers_.begin()->first <= now) {
            ready_.push_back(std::move(timers_.begin()->second));
            timers_.erase(timers_.begin());
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::multimap<Clock::time_point, Task> timers_;
    std::vector<Task> endOfTurn_;
};

std::mutex backendMutex;

// Never destroyed: worker threads (image previews, renders) may still post while the process exits, after static
// destructors have run; a destroyed loop would take that post into freed memory.
BuiltInLoop& builtInLoop() {
    static BuiltInLoop* loop = new BuiltInLoop;
    return *loop;
}

std::shared_ptr<MainQueueBackend>& installedBackend() {
    static auto* backend = new std::shared_ptr<MainQueueBackend>;
    return *backend;
}

// The backend in use; the built-in loop is never destroyed before the process ends, so it is handed out without
// ownership.
std::shared_ptr<MainQueueBackend> backend() {
    std::lock_guard lock(backendMutex);
    if (auto& installed = installedBackend()) return installed;
    return std::shared_ptr<MainQueueBackend>(std::shared_ptr<MainQueueBackend>{}, &builtInLoop());
}

void requireMain(const char* what) {
    if (!MainQueue::isMain()) throw std::logic_error(std::string("MainQueue::") + what + " called off the main thread");
}

} // namespace

void MainQueue::async(Task task) {
    backend()->post(std::move(task));
}

void MainQueue::asyncAfter(Clock::duration delay, Task task) {
    backend()->postAfter(delay, std::move(task));
}

void MainQueue::atEndOfTurn(Task task) {
    backend()->postAtEndOfTurn(std::move(task));
}

bool MainQueue::isMain() {
    return backend()->isMainThread();
}

bool MainQueue::runUntil(const std::function<bool()>& predicate, Clock::duration timeout) {
    requireMain("runUntil");
    auto deadline = Clock::now() + timeout;
    auto loop = backend();
    for (;;) {
        if (predicate()) return true;
        if (Clock::now() >= deadline) return false;
        loop->processEvents(deadline);
    }
}

void MainQueue::runFor(Clock::duration duration) {
    requireMain("runFor");
    auto deadline = Clock::now() + duration;
    auto loop = backend();
    while (Clock::now() < deadline)
        loop->processEvents(deadline);
}

void MainQueue::drain() {
    requireMain("drain");
    auto loop = backend();
    while (loop->processEvents(Clock::now())) {
    }
}

void MainQueue::installBackend(std::shared_ptr<MainQueueBackend> newBackend) {
    std::lock_guard lock(backendMutex);
    if (newBackend) builtInLoop().transferTo(*newBackend);
    installedBackend() = std::move(newBackend);
}

} // namespace platform::foundation
