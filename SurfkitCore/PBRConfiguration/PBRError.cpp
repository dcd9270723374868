#include "SurfkitCore/PBRConfiguration/PBRError.h"

#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

PBRError::PBRError(Code code, std::string payload, std::string description, std::string reason)
    : Error("PBRError", static_cast<int>(code), std::move(description), std::move(reason)),
      payload_(std::move(payload)) {}

PBRError PBRError::fileError(const std::string& file) {
    std::string name = text::lastPathComponent(file);
    return PBRError(Code::fileError, file, "File operation error " + name + ".",
                    "A problem happend while processing file: " + name + ".");
}

PBRError PBRError::internalError(const std::string& reason) {
    return PBRError(Code::internalError, reason, "Internal error. " + reason,
                    "A problem happend while processing internal structures: " + reason + ".");
}

} // namespace surfkit
