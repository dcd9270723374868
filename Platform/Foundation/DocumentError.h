// The errors of the document base: an entry point the document class does not implement, a file changed on disk by
// someone else, a type it cannot write or does not know, an untitled document with nowhere to autosave, and a file
// the system would not let it write.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/Foundation/Error.h"

namespace platform::foundation {

class DocumentError : public Error {
public:
    enum class Code { unimplemented, changedOnDisk, unwritableType, noAutosaveLocation, unsupportedType, notWritten };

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
    // The document's file could not be written, in the user's words: its path and, from the system's code, "the
    // folder is read-only" or "the disk is full" (the system's own reason otherwise). Never the items a safe save
    // stages beside the file: they are not the user's.
    static DocumentError notWritten(const std::filesystem::path& url, const std::error_code& code);

    Code errorCode() const noexcept { return errorCode_; }

private:
    DocumentError(Code code, std::string domain, int number, std::string description, std::string reason)
        : Error(std::move(domain), number, std::move(description), std::move(reason)), errorCode_(code) {}
    Code errorCode_;
};

} // namespace platform::foundation
