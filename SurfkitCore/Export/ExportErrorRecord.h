// An export failure as the export callbacks carry it: a plain record of the error's domain, case, description and
// failure reason, which crosses the export service's connection unchanged.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

namespace surfkit {

struct ExportErrorRecord {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
    // None when the error gives no reason.
    std::optional<std::string> localizedFailureReason;

    static ExportErrorRecord from(const platform::foundation::Error& error);

    friend bool operator==(const ExportErrorRecord&, const ExportErrorRecord&) = default;
};

} // namespace surfkit
