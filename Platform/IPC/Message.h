// One message of a connection: a call of a method of the peer's exported object with its arguments (and, when the
// caller waits for an answer, the number its reply will carry), or the reply to such a call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/IPC/Value.h"

namespace platform::ipc {

struct Message {
    enum class Kind { call, reply };

    Kind kind = Kind::call;
    // The method called; empty for a reply.
    std::string method;
    std::vector<Value> arguments;
    // A call that waits for a reply, and every reply, carry the call's number.
    std::optional<std::int64_t> replyID;

    friend bool operator==(const Message&, const Message&) = default;
};

} // namespace platform::ipc
