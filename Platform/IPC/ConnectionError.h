// Why a connection ended or a message was refused: the peer went away (interrupted), this side ended it
// (invalidated), a frame broke the protocol (malformedMessage, with what was wrong), or the peer's program could not
// be started (cannotStart).
#pragma once

#include <string>

#include "Platform/Foundation/Error.h"

namespace platform::ipc {

class ConnectionError : public platform::foundation::Error {
public:
    enum class Code { interrupted = 1, invalidated, malformedMessage, cannotStart };
    static constexpr const char* domainName = "ConnectionError";

    ConnectionError(Code code, const std::string& detail = {});

    Code errorCode() const noexcept { return static_cast<Code>(code()); }
};

} // namespace platform::ipc
