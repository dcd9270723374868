#include "Platform/IPC/ServiceListener.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"

namespace platform::ipc {

ServiceListener& ServiceListener::serviceListener() {
    static ServiceListener listener;
    return listener;
}

bool ServiceListener::resume() {
    using platform::foundation::MainQueue;
    if (::fcntl(Connection::kServiceDescriptor, F_GETFD) < 0) {
        platform::foundation::logError("IPC", "no connection: this program is started by its client only");
        return false;
    }
    auto connection = Connection::adopt(platform::foundation::FileDescriptor(Connection::kServiceDescriptor));
    auto ended = std::make_shared<std::atomic<bool>>(false);
    connection->addInvalidationHandler([ended](const ConnectionError&) {
        ended->store(true);
        MainQueue::async([] {}); // wakes the run loop
    });
    if (!delegate_ || !delegate_->shouldAcceptNewConnection(connection)) {
        connection->invalidate();
        return false;
    }
    connection.reset();
    while (!ended->load())
        MainQueue::runUntil([&] { return ended->load(); }, std::chrono::hours(24));
    return true;
}

} // namespace platform::ipc
