// The export service's one object: the listener's delegate, which gives every connection an exported object of its
// own that carries that connection's callback proxy, and the request road that drives the core for each request.
// Requests run one at a time, in the order they arrived, so that the service-wide settings one request stores
// ("ExportImageSize", "JPGQuality") never change another's export midway. Every request gets its reply, last; a
// failure before the export is reported through exportDidFailed first.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lumatex/LumatexExport/ExportRequest.h"
#include "Platform/IPC/ServiceListener.h"

namespace lumatex {

class LumatexExportDelegate : public platform::ipc::ListenerDelegate,
                              public std::enable_shared_from_this<LumatexExportDelegate> {
public:
    bool shouldAcceptNewConnection(const std::shared_ptr<platform::ipc::Connection>& connection) override;

    // Takes up one request (on the thread that delivered it): its arguments are copied and it joins the queue,
    // which runs on the main queue. A format outside the file types is refused at once with an
    // unsupportedFileFormat failure and the reply.
    void takeUpRequest(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const std::string& format, std::optional<surfkit::ExportUserInfo> userInfo,
                       std::shared_ptr<surfkit::ExportDelegate> callbacks, std::function<void()> reply);

    // Whether a request has been taken up and has not had its reply yet.
    bool isBusy() const;

private:
    void startNextRequest();
    void openRequestDocument(const std::shared_ptr<ExportRequest>& request);
    void startRequestExport(const std::shared_ptr<ExportRequest>& request);
    // Reports the failure (when there is one), cleans up on the main queue, replies, and starts the next request.
    void finishRequest(const std::shared_ptr<ExportRequest>& request, std::exception_ptr failure);

    // Guards the queue and the running flag.
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<ExportRequest>> queue_;
    bool running_ = false;
};

} // namespace lumatex
