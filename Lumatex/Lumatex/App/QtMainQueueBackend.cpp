#include "Lumatex/Lumatex/App/QtMainQueueBackend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdint>

#include "Platform/Foundation/Logger.h"

namespace lumatex {

namespace {

using Clock = platform::foundation::MainQueueBackend::Clock;

const QEvent::Type taskEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type endOfTurnEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class TaskEvent final : public QEvent {
public:
    explicit TaskEvent(platform::foundation::MainQueueBackend::Task task)
        : QEvent(taskEventType), task(std::move(task)) {}
    platform::foundation::MainQueueBackend::Task task;
};

// Runs a task; an exception is logged and the loop goes on, as on the built-in loop.
void runLogged(const platform::foundation::MainQueueBackend::Task& task) {
    try {
        if (task) task();
    } catch (const std::exception& error) {
        platform::foundation::logError("MainQueue", std::string("a main-queue task failed: ") + error.what());
    } catch (...) {
        platform::foundation::logError("MainQueue", "a main-queue task failed with an unknown exception");
    }
}

// Whole milliseconds, rounded up, so a timer never fires before the time asked for.
int millisecondsUntil(Clock::time_point when) {
    const auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

} // namespace

QtMainQueueBackend::QtMainQueueBackend() = default;

void QtMainQueueBackend::post(Task task) {
    QCoreApplication::postEvent(this, new TaskEvent(std::move(task)), Qt::NormalEventPriority);
}

void QtMainQueueBackend::postAfter(Clock::duration delay, Task task) {
    const Clock::time_point due = Clock::now() + std::max(delay, Clock::duration::zero());
    // Timers belong to the thread that starts them: the timer is started on the GUI thread.
    post([this, due, task = std::move(task)]() mutable {
        QTimer::singleShot(millisecondsUntil(due), Qt::PreciseTimer, this, [this, due, task = std::move(task)] {
            // A precise timer may still wake a little early on a busy machine; the task waits for its time.
            if (Clock::now() < due) {
                postAfter(due - Clock::now(), task);
                return;
            }
            ++ran_;
            runLogged(task);
        });
    });
}

void QtMainQueueBackend::postAtEndOfTurn(Task task) {
    bool postNow = false;
    {
        std::lock_guard lock(mutex_);
        endOfTurn_.push_back(std::move(task));
        postNow = !endOfTurnPosted_;
        endOfTurnPosted_ = true;
    }
    // Low priority: delivered after the event in hand and after every normal posted event queued before it.
    if (postNow) QCoreApplication::postEvent(this, new QEvent(endOfTurnEventType), Qt::LowEventPriority);
}

void QtMainQueueBackend::runEndOfTurn() {
    std::vector<Task> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(endOfTurn_);
        endOfTurnPosted_ = false;
    }
    // What these register waits for the next turn.
    for (const Task& task : closing) {
        ++ran_;
        runLogged(task);
    }
}

bool QtMainQueueBackend::event(QEvent* event) {
    if (event->type() == taskEventType) {
        ++ran_;
        runLogged(static_cast<TaskEvent*>(event)->task);
        return true;
    }
    if (event->type() == endOfTurnEventType) {
        runEndOfTurn();
        return true;
    }
    return QObject::event(event);
}

bool QtMainQueueBackend::isMainThread() const {
    QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

bool QtMainQueueBackend::processEvents(Clock::time_point deadline) {
    const unsigned long long before = ran_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ran_ != before) return true;
    const int wait = millisecondsUntil(deadline);
    if (wait <= 0) return false;
    // Wakes the loop at the deadline if nothing else does.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(wait);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return ran_ != before;
}

} // namespace lumatex
