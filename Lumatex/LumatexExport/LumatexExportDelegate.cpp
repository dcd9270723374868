#include "Lumatex/LumatexExport/LumatexExportDelegate.h"

#include "Lumatex/LumatexExport/RequestScene.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/Export/ExportRunner.h"
#include "SurfkitCore/Export/ExportServiceInterfaces.h"
#include "SurfkitCore/Export/LumatexExportProtocol.h"
#include "SurfkitCore/Export/RemoteExportDelegate.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace lumatex {

namespace {

using platform::foundation::MainQueue;
using surfkit::ExportServiceInterfaces;

// The exported object of one connection: its requests' callbacks go to that connection's proxy.
class ConnectionExporter : public surfkit::LumatexExportProtocol {
public:
    ConnectionExporter(std::weak_ptr<LumatexExportDelegate> service, std::shared_ptr<surfkit::ExportDelegate> callbacks)
        : service_(std::move(service)), callbacks_(std::move(callbacks)) {}

    void exportTo(const std::filesystem::path& source, const std::filesystem::path& destination,
                  const std::string& format, std::optional<surfkit::ExportUserInfo> userInfo,
                  std::function<void()> completionHandler) override {
        if (const auto service = service_.lock())
            service->takeUpRequest(source, destination, format, std::move(userInfo), callbacks_,
                                   std::move(completionHandler));
    }

private:
    std::weak_ptr<LumatexExportDelegate> service_;
    std::shared_ptr<surfkit::ExportDelegate> callbacks_;
};

surfkit::ExportErrorRecord recordOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::foundation::Error& error) {
        return surfkit::ExportErrorRecord::from(error);
    } catch (...) {
        return surfkit::ExportErrorRecord::from(surfkit::ExporterError::creationFailure());
    }
}

} // namespace

bool LumatexExportDelegate::shouldAcceptNewConnection(const std::shared_ptr<platform::ipc::Connection>& connection) {
    connection->setExportedInterface(ExportServiceInterfaces::lumatexExportProtocol());
    connection->setRemoteObjectInterface(ExportServiceInterfaces::exportDelegate());
    auto callbacks = std::make_shared<surfkit::RemoteExportDelegate>(connection);
    connection->setExportedObject(std::make_shared<surfkit::LumatexExportReceiver>(
        std::make_shared<ConnectionExporter>(weak_from_this(), std::move(callbacks))));
    connection->resume();
    return true;
}

void LumatexExportDelegate::takeUpRequest(const std::filesystem::path& source, const std::filesystem::path& destination,
                                          const std::string& format, std::optional<surfkit::ExportUserInfo> userInfo,
                                          std::shared_ptr<surfkit::ExportDelegate> callbacks,
                                          std::function<void()> reply) {
    auto read = readExportRequest(source, destination, format, std::move(userInfo));
    if (const auto* refusal = std::get_if<surfkit::ExporterError>(&read)) {
        // Nothing is opened for it; it still gets its failure and its reply.
        callbacks->exportDidFailed(destination, surfkit::ExportErrorRecord::from(*refusal));
        reply();
        return;
    }
    auto request = std::make_shared<ExportRequest>(std::move(std::get<ExportRequest>(read)));
    request->callbacks = std::move(callbacks);
    request->reply = std::move(reply);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    MainQueue::async([self = shared_from_this()] { self->startNextRequest(); });
}

bool LumatexExportDelegate::isBusy() const {
    std::lock_guard lock(mutex_);
    return running_ || !queue_.empty();
}

void LumatexExportDelegate::startNextRequest() {
    std::shared_ptr<ExportRequest> request;
    {
        std::lock_guard lock(mutex_);
        if (running_ || queue_.empty()) return;
        running_ = true;
        request = queue_.front();
        queue_.pop_front();
    }
    openRequestDocument(request);
}

void LumatexExportDelegate::openRequestDocument(const std::shared_ptr<ExportRequest>& request) {
    openRequestScene(request, [self = shared_from_this(), request](std::exception_ptr failure) {
        if (failure) return self->finishRequest(request, failure);
        self->startRequestExport(request);
    });
}

void LumatexExportDelegate::startRequestExport(const std::shared_ptr<ExportRequest>& request) {
    const auto& document = request->document;
    surfkit::ExportInfo exportInfo({}, request->destinationURL, document, document, document->currentThumbnail(),
                                   request->fileType);
    surfkit::ExportRunner::run(request->projectScene->scene(), requestExportNode(*request), std::move(exportInfo),
                               request->userInfo, request->callbacks,
                               [self = shared_from_this(), request] { self->finishRequest(request, nullptr); });
}

void LumatexExportDelegate::finishRequest(const std::shared_ptr<ExportRequest>& request, std::exception_ptr failure) {
    if (failure) request->callbacks->exportDidFailed(request->destinationURL, recordOf(failure));
    // The document belongs to the main thread: the export's utility thread hands it back for the clean-up.
    MainQueue::async([self = shared_from_this(), request] {
        closeRequestDocument(*request);
        request->reply();
        {
            std::lock_guard lock(self->mutex_);
            self->running_ = false;
        }
        self->startNextRequest();
    });
}

} // namespace lumatex
