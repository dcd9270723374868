// The main thread's queue of work: any thread hands closures to the main thread with async(). Programs without Qt
// (the export service, the thumbnailer, tests) turn the built-in run loop; the application installs a backend that
// runs the same closures on the Qt event loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform::foundation {

// What a main-loop implementation provides. All members may be called from any thread except processEvents, which
// runs on the main thread.
class MainQueueBackend {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    virtual ~MainQueueBackend() = default;
    virtual void post(Task task) = 0;
    virtual void postAfter(Clock::duration delay, Task task) = 0;
    // Runs task once the current turn of the loop has run its other work (the end of the event being handled).
    virtual void postAtEndOfTurn(Task task) { post(std::move(task)); }
    virtual bool isMainThread() const = 0;
    // Runs one turn of the loop, first waiting until there is work or the deadline passes; true when work ran.
    virtual bool processEvents(Clock::time_point deadline) = 0;
};

class MainQueue {
public:
    using Task = MainQueueBackend::Task;
    using Clock = MainQueueBackend::Clock;

    // Runs task on the main thread in a later turn of the loop, in the order of the calls.
    static void async(Task task);
    // Runs task on the main thread once delay has passed (not before).
    static void asyncAfter(Clock::duration delay, Task task);
    // Runs task on the main thread at the end of the current turn, after the turn's other work; from outside a
    // turn, at the end of the next one. The undo manager closes its automatic group here.
    static void atEndOfTurn(Task task);

    // Whether the calling thread is the main thread: the thread that started the process, unless the backend in
    // use says otherwise.
    static bool isMain();

    // The run loop, called on the main thread (std::logic_error elsewhere). A turn runs the work that was due when
    // it began, then its end-of-turn work. An exception from a task is logged, and the loop goes on.
    // runUntil turns the loop until predicate is true (checked before each turn) or timeout passes; it answers the
    // predicate's last value.
    static bool runUntil(const std::function<bool()>& predicate, Clock::duration timeout);
    static void runFor(Clock::duration duration);
    // Turns the loop until no work is due, without waiting for delayed work.
    static void drain();

    // Replaces the built-in run loop; work already queued there moves to the new backend. Passing null goes back to
    // the built-in loop.
    static void installBackend(std::shared_ptr<MainQueueBackend> backend);
};

} // namespace platform::foundation
