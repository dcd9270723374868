// What the export service does for its client: one export request. The service's object implements it;
// LumatexExportReceiver is the service's exported object, which turns each request message into a call of it with
// the reply that ends the request.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/IPC/ExportedObject.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"

namespace surfkit {

class LumatexExportProtocol {
public:
    virtual ~LumatexExportProtocol() = default;
    // Exports the document at source to destination as the format (a raw value of PBRDocument::FileType) with the
    // options; the completion handler is the reply, called once the service is done with the request.
    virtual void exportTo(const std::filesystem::path& source, const std::filesystem::path& destination,
                          const std::string& format, std::optional<ExportUserInfo> userInfo,
                          std::function<void()> completionHandler) = 0;
};

class LumatexExportReceiver : public platform::ipc::ExportedObject {
public:
    explicit LumatexExportReceiver(std::shared_ptr<LumatexExportProtocol> object) : object_(std::move(object)) {}

    void receive(const platform::ipc::Message& call, Reply reply) override;

private:
    std::shared_ptr<LumatexExportProtocol> object_;
};

} // namespace surfkit
