#include "Platform/IPC/ConnectionError.h"

namespace platform::ipc {

namespace {

std::string describe(ConnectionError::Code code) {
    switch (code) {
    case ConnectionError::Code::interrupted:
        return "The connection was interrupted.";
    case ConnectionError::Code::invalidated:
        return "The connection was invalidated.";
    case ConnectionError::Code::malformedMessage:
        return "The connection received a malformed message.";
    case ConnectionError::Code::cannotStart:
        return "The connection's service could not be started.";
    }
    return "The connection failed.";
}

} // namespace

ConnectionError::ConnectionError(Code code, const std::string& detail)
    : Error(domainName, static_cast<int>(code), describe(code), detail) {}

} // namespace platform::ipc
