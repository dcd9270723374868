// What the benchmarks of the interface share: turning the Qt event loop until something is done.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <functional>

namespace bench {

// Turns the event loop until done (false after the time); what deleteLater handed over is deleted on the way, as the
// application's own loop does.
inline bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace bench
