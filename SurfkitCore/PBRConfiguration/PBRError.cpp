#include "SurfkitCore/PBRConfiguration/PBRError.h"

#include "Platform/Foundation/Localized.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

PBRError::PBRError(Code code, std::string payload, std::string description, std::string reason)
    : Error("PBRError", static_cast<int>(code), std::move(description), std::move(reason)),
      payload_(std::move(payload)) {}

PBRError PBRError::fileError(const std::string& file) {
    std::string name = text::lastPathComponent(file);
    using platform::foundation::localized;
    // The composed English text is the key; the comment only guides translators.
    return PBRError(Code::fileError, file,
                    localized("File operation error " + name + ".", "Error - File operation - short description"),
                    localized("A problem happend while processing file: " + name + ".",
                              "Error - File operation - long description"));
}

PBRError PBRError::internalError(const std::string& reason) {
    using platform::foundation::localized;
    return PBRError(Code::internalError, reason,
                    localized("Internal error. " + reason, "Error - internalError - short description"),
                    localized("A problem happend while processing internal structures: " + reason + ".",
                              "Error - internalError - long description"));
}

} // namespace surfkit
