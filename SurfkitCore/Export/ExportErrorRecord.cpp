/*
 * Flattens an error into the plain record that callbacks carry, turning an empty failure reason
 * into none.
 */
#include "SurfkitCore/Export/ExportErrorRecord.h"

namespace surfkit {

ExportErrorRecord ExportErrorRecord::from(const platform::foundation::Error& error) {
    ExportErrorRecord record{error.domain(), error.code(), error.errorDescription(), std::nullopt};
    if (!error.failureReason().empty()) record.localizedFailureReason = error.failureReason();
    return record;
}

} // namespace surfkit
