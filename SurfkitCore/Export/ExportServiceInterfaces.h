// The wire interface between the application and its export service, which both programs build their connections
// from: LumatexExportProtocol, what the service answers (one request, whose reply comes once the service is done with
// it), and ExportDelegate, the callbacks of a running export that the service sends back over the same connection.
// Also the forms the request's options and the export's errors take on the wire.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/IPC/Interface.h"
#include "Platform/IPC/Value.h"
#include "SurfkitCore/Export/ExportErrorRecord.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"

namespace surfkit {

struct ExportServiceInterfaces {
    // The service program, a helper of the installation (libexec/lumatex).
    static constexpr const char* serviceProgram = "lumatex-export-service";

    // LumatexExportProtocol: source (URL), destination (URL), format (text), options (dictionary or none); the reply
    // carries nothing.
    static constexpr const char* exportMethod = "export:to:format:userInfo:completionHandler:";
    // ExportDelegate: each with the destination's URL first.
    static constexpr const char* beginExportMethod = "beginExportWithUrl:";
    static constexpr const char* processingURLMethod = "processingURLWithUrl:";
    static constexpr const char* progressMethod = "progressWithUrl:progress:"; // float
    static constexpr const char* exportDidFinishedMethod = "exportDidFinishedWithUrl:";
    static constexpr const char* exportDidFailedMethod = "exportDidFailedWithUrl:error:"; // error or none

    static std::shared_ptr<const platform::ipc::Interface> lumatexExportProtocol();
    static std::shared_ptr<const platform::ipc::Interface> exportDelegate();

    // Options as a dictionary of property-list values: flags, integers, floating-point numbers and texts keep their
    // kind. Another kind of value has no wire form: std::invalid_argument.
    static platform::ipc::Value wireOptions(const std::optional<ExportUserInfo>& userInfo);
    // The options of a request; none for none. Entries of a kind options never hold (lists, dictionaries) are left
    // out and logged, as a value of another kind counts as absent.
    static std::optional<ExportUserInfo> options(const platform::ipc::Value& wire);

    static platform::ipc::ErrorValue wireError(const ExportErrorRecord& error);
    static ExportErrorRecord error(const platform::ipc::ErrorValue& wire);
};

} // namespace surfkit
