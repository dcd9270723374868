#include "Platform/Foundation/DocumentError.h"

#include <cerrno>

#include "Platform/Foundation/Localized.h"

namespace platform::foundation {

DocumentError DocumentError::unimplemented() {
    return DocumentError(Code::unimplemented, osStatusErrorDomain, unimplementedErrorCode,
                         localized("The operation could not be completed. (OSStatus error -4.)"), {});
}

DocumentError DocumentError::changedOnDisk(const std::filesystem::path& url) {
    return DocumentError(Code::changedOnDisk, domainName, static_cast<int>(Code::changedOnDisk),
                         localized("The document \"" + url.filename().string() + "\" could not be saved."),
                         localized("The file has been changed by another program since it was opened."));
}

DocumentError DocumentError::unwritableType(const std::string& typeName) {
    return DocumentError(Code::unwritableType, domainName, static_cast<int>(Code::unwritableType),
                         localized("The document could not be saved as \"" + typeName + "\"."),
                         localized("Documents of this type can be opened but not saved."));
}

DocumentError DocumentError::noAutosaveLocation() {
    return DocumentError(Code::noAutosaveLocation, domainName, static_cast<int>(Code::noAutosaveLocation),
                         localized("The document could not be autosaved."),
                         localized("There is no folder for autosaved documents."));
}

DocumentError DocumentError::unsupportedType(const std::string& typeName) {
    return DocumentError(Code::unsupportedType, domainName, static_cast<int>(Code::unsupportedType),
                         localized("The document could not be saved as \"" + typeName + "\"."),
                         localized("The type is not supported."));
}

DocumentError DocumentError::notWritten(const std::filesystem::path& url, const std::error_code& code) {
    const std::string file = "\"" + url.string() + "\" could not be written";
    std::string description;
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
        code == std::errc::read_only_file_system)
        description = file + ": the folder is read-only.";
    else if (code == std::errc::no_space_on_device || code.value() == EDQUOT)
        description = file + ": the disk is full.";
    else if (code)
        description = file + " (" + code.message() + ").";
    else
        description = file + ".";
    return DocumentError(Code::notWritten, domainName, static_cast<int>(Code::notWritten), localized(description),
                         code ? code.message() : std::string());
}

} // namespace platform::foundation
