#include "Platform/Foundation/DocumentError.h"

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

} // namespace platform::foundation
