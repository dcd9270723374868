// The errors of the document base: an entry point the document class does not implement, a file changed on disk by
// someone else, a type it cannot write or does not know, and an untitled document with nowhere to autosave.
#pragma once

#include <filesystem>
#include <string>

#include "Platform/Foundation/Error.h"

namespace platform::foundation {

class DocumentError : public Error {
public:
    enum class Code { unimplemented, changedOnDisk, unwritableType, noAutosaveLocation, unsupportedType };

    // The domain and code of "not implemented", which hosts test for: domain "NSOSStatusErrorDomain", code -4.
    static constexpr const char* osStatusErrorDomain = "NSOSStatusErrorDomain";
    static constexpr int unimplementedErrorCode = -4;
    static constexpr const char* domainName = "DocumentError";

    static DocumentError unimplemented();
    static DocumentError changedOnDisk(const std::filesystem::path& url);
    static DocumentError unwritableType(const std::string& typeName);
    static DocumentError noAutosaveLocation();
    // A type name the document class has no form for.
    static DocumentError unsupportedType(const std::string& typeName);

    Code errorCode() const noexcept { return errorCode_; }

private:
    DocumentError(Code code, std::string domain, int number, std::string description, std::string reason)
        : Error(std::move(domain), number, std::move(description), std::move(reason)), errorCode_(code) {}
    Code errorCode_;
};

} // namespace platform::foundation
