// The service side's start: a service program serves the one connection its client started it with (the socket on
// Connection::kServiceDescriptor). The delegate sets the connection up and resumes it, or refuses it; the listener
// then turns the main run loop until the connection has ended.
#pragma once

#include <memory>

#include "Platform/IPC/Connection.h"

namespace platform::ipc {

class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    // Sets up the exported object and interfaces, resumes the connection and answers true; false refuses it.
    virtual bool shouldAcceptNewConnection(const std::shared_ptr<Connection>& connection) = 0;
};

class ServiceListener {
public:
    // The listener of this service program. Call on the main thread.
    static ServiceListener& serviceListener();

    // Held without ownership; it must outlive resume().
    void setDelegate(ListenerDelegate* delegate) { delegate_ = delegate; }
    // Offers the connection to the delegate and turns the main run loop until it has ended. Answers false when there
    // was no connection to serve or the delegate refused it.
    bool resume();

private:
    ServiceListener() = default;

    ListenerDelegate* delegate_ = nullptr;
};

} // namespace platform::ipc
