// The client's side of one export through the export service: a connection of its own to a service process started
// for it, the listener exported on that connection for the export's callbacks, and the one request. The listener
// hears begin, processing, progress and then finish or failure, all on the connection's thread; the reply comes last
// and ends the connection. When the connection is lost before the reply (the service crashed or was stopped by
// invalidating the connection), the error handler runs instead of the reply.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/IPC/Connection.h"
#include "SurfkitCore/Export/ExportDelegate.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"

namespace surfkit {

class ExportServiceClient {
public:
    using Reply = std::function<void()>;
    using ErrorHandler = std::function<void(const platform::ipc::ConnectionError& error)>;

    // Sends the request (format: a raw value of PBRDocument::FileType) to a new service process: the installation's
    // export service, or program. Relative paths are taken in this process's working folder. Gives the connection,
    // which the caller may invalidate to stop the export. Throws ConnectionError (cannotStart) at once when no service
    // can be started: the caller then exports in its own process (ExportRunner).
    static std::shared_ptr<platform::ipc::Connection>
    exportWithService(const std::filesystem::path& source, const std::filesystem::path& destination,
                      const std::string& format, const std::optional<ExportUserInfo>& userInfo,
                      std::shared_ptr<ExportDelegate> listener, Reply reply, ErrorHandler errorHandler,
                      const std::optional<std::filesystem::path>& program = std::nullopt);
};

} // namespace surfkit
