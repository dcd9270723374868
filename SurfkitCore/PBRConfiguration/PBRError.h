// The core package's error: a file that could not be processed, or an internal inconsistency.
#pragma once

#include <string>

#include "Platform/Foundation/Error.h"

namespace surfkit {

class PBRError : public platform::foundation::Error {
public:
    enum class Code { fileError, internalError };

    static PBRError fileError(const std::string& file);
    static PBRError internalError(const std::string& reason);

    Code errorCode() const noexcept { return static_cast<Code>(code()); }
    // The file of a fileError, the reason of an internalError.
    const std::string& payload() const noexcept { return payload_; }

private:
    PBRError(Code code, std::string payload, std::string description, std::string reason);
    std::string payload_;
};

} // namespace surfkit
