#include "SurfkitCore/Export/ExportServiceClient.h"

#include "Platform/Foundation/Bundle.h"
#include "SurfkitCore/Export/ExportServiceInterfaces.h"
#include "SurfkitCore/Export/RemoteExportDelegate.h"

namespace surfkit {

using platform::ipc::Connection;
using platform::ipc::ConnectionError;
using Wire = platform::ipc::Value;

std::shared_ptr<Connection>
ExportServiceClient::exportWithService(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       const std::string& format, const std::optional<ExportUserInfo>& userInfo,
                                       std::shared_ptr<ExportDelegate> listener, Reply reply, ErrorHandler errorHandler,
                                       const std::optional<std::filesystem::path>& program) {
    const auto service =
        program ? program : platform::foundation::Bundle::helperProgram(ExportServiceInterfaces::serviceProgram);
    if (!service)
        throw ConnectionError(ConnectionError::Code::cannotStart,
                              std::string(ExportServiceInterfaces::serviceProgram) + " is not installed");
    // Checked before anything starts, so that options without a wire form fail here and not in the service.
    Wire options = ExportServiceInterfaces::wireOptions(userInfo);

    auto connection = Connection::spawn(*service);
    connection->setRemoteObjectInterface(ExportServiceInterfaces::lumatexExportProtocol());
    connection->setExportedInterface(ExportServiceInterfaces::exportDelegate());
    connection->setExportedObject(std::make_shared<ExportDelegateReceiver>(std::move(listener)));
    connection->resume();
    std::weak_ptr<Connection> weak = connection;
    // The service has a working folder of its own: relative paths are this process's.
    const auto inThisFolder = [](const std::filesystem::path& path) {
        return path.empty() ? path : std::filesystem::absolute(path);
    };
    connection->send(
        ExportServiceInterfaces::exportMethod,
        {Wire(platform::ipc::FileURL{inThisFolder(source)}), Wire(platform::ipc::FileURL{inThisFolder(destination)}),
         Wire(format), std::move(options)},
        [weak, reply = std::move(reply)](const std::vector<Wire>&) {
            // The reply ends the export's connection; the service ends with it.
            if (const auto ended = weak.lock()) ended->invalidate();
            if (reply) reply();
        },
        [errorHandler = std::move(errorHandler)](const ConnectionError& error) {
            if (errorHandler) errorHandler(error);
        });
    return connection;
}

} // namespace surfkit
