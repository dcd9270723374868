// An export's callbacks across a connection. RemoteExportDelegate is the service's proxy: each call goes out as a
// message of the ExportDelegate interface, in order, on the connection that carried the request. ExportDelegateReceiver
// is the client's exported object: each message that arrives becomes the same call of the client's delegate, on the
// connection's thread.
#pragma once

#include <memory>

#include "Platform/IPC/Connection.h"
#include "Platform/IPC/ExportedObject.h"
#include "SurfkitCore/Export/ExportDelegate.h"

namespace surfkit {

class RemoteExportDelegate : public ExportDelegate {
public:
    // Holds the connection weakly: once it has gone, calls go nowhere.
    explicit RemoteExportDelegate(const std::shared_ptr<platform::ipc::Connection>& connection)
        : connection_(connection) {}

    void beginExport(const std::filesystem::path& url) override;
    void processingURL(const std::filesystem::path& url) override;
    void progress(const std::filesystem::path& url, float progress) override;
    void exportDidFinished(const std::filesystem::path& url) override;
    void exportDidFailed(const std::filesystem::path& url, const ExportErrorRecord& error) override;

private:
    void send(const char* method, std::vector<platform::ipc::Value> arguments);

    std::weak_ptr<platform::ipc::Connection> connection_;
};

class ExportDelegateReceiver : public platform::ipc::ExportedObject {
public:
    // The connection keeps its exported object, and with it the delegate, until it has ended.
    explicit ExportDelegateReceiver(std::shared_ptr<ExportDelegate> delegate) : delegate_(std::move(delegate)) {}

    void receive(const platform::ipc::Message& call, Reply reply) override;

private:
    std::shared_ptr<ExportDelegate> delegate_;
};

} // namespace surfkit
