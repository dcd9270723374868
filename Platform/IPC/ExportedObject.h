// What one side of a connection offers the other: the calls that passed the exported interface's check arrive here,
// on the connection's thread, one after another in the order they were sent.
#pragma once

#include <functional>
#include <vector>

#include "Platform/IPC/Message.h"
#include "Platform/IPC/Value.h"

namespace platform::ipc {

class ExportedObject {
public:
    // Sends the reply of one call; the first use counts, later ones are ignored. May be called from any thread, also
    // after receive() returned; once the connection has ended it sends nothing.
    using Reply = std::function<void(std::vector<Value> arguments)>;

    virtual ~ExportedObject() = default;
    // reply is empty for a method without a reply.
    virtual void receive(const Message& call, Reply reply) = 0;
};

} // namespace platform::ipc
