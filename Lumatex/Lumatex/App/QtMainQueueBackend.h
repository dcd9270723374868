// The main queue on the Qt event loop: closures from any thread run on the GUI thread in the order they were handed
// over (posted events of one receiver keep their order), delayed closures run on a precise timer never before their
// time, and end-of-turn closures run once the event being handled, and the posted work queued before them, is done;
// the undo manager closes the group of a turn there. Installed by the application before any window exists.
#pragma once

#include <QObject>
#include <atomic>
#include <mutex>
#include <vector>

#include "Platform/Foundation/MainQueue.h"

namespace lumatex {

class QtMainQueueBackend final : public QObject, public platform::foundation::MainQueueBackend {
    Q_OBJECT
public:
    // Made on the GUI thread, after the QApplication.
    QtMainQueueBackend();

    void post(Task task) override;
    void postAfter(Clock::duration delay, Task task) override;
    void postAtEndOfTurn(Task task) override;
    bool isMainThread() const override;
    bool processEvents(Clock::time_point deadline) override;

protected:
    bool event(QEvent* event) override;

private:
    void runEndOfTurn();

    std::mutex mutex_;
    std::vector<Task> endOfTurn_;
    bool endOfTurnPosted_ = false;
    // Counts the closures that ran, so processEvents can tell whether work ran.
    std::atomic<unsigned long long> ran_{0};
};

} // namespace lumatex
