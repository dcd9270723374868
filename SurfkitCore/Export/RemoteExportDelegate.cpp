#include "SurfkitCore/Export/RemoteExportDelegate.h"

#include <stdexcept>

#include "Platform/Foundation/Logger.h"
#include "SurfkitCore/Export/ExportServiceInterfaces.h"

namespace surfkit {

namespace {

using Wire = platform::ipc::Value;
using S = ExportServiceInterfaces;

Wire url(const std::filesystem::path& path) {
    return Wire(platform::ipc::FileURL{path});
}

} // namespace

void RemoteExportDelegate::send(const char* method, std::vector<Wire> arguments) {
    const auto connection = connection_.lock();
    if (!connection) return;
    try {
        connection->send(method, std::move(arguments));
    } catch (const std::invalid_argument& error) {
        // A destination that is no absolute path, a progress that is no number: nothing the client could read.
        platform::foundation::logError("ExportService", std::string(method) + " not sent: " + error.what());
    }
}

void RemoteExportDelegate::beginExport(const std::filesystem::path& destination) {
    send(S::beginExportMethod, {url(destination)});
}

void RemoteExportDelegate::processingURL(const std::filesystem::path& file) {
    send(S::processingURLMethod, {url(file)});
}

void RemoteExportDelegate::progress(const std::filesystem::path& destination, float value) {
    send(S::progressMethod, {url(destination), Wire(static_cast<double>(value))});
}

void RemoteExportDelegate::exportDidFinished(const std::filesystem::path& destination) {
    send(S::exportDidFinishedMethod, {url(destination)});
}

void RemoteExportDelegate::exportDidFailed(const std::filesystem::path& destination, const ExportErrorRecord& error) {
    send(S::exportDidFailedMethod, {url(destination), Wire(S::wireError(error))});
}

void ExportDelegateReceiver::receive(const platform::ipc::Message& call, Reply) {
    const auto& delegate = delegate_;
    if (!delegate) return;
    // The interface table has checked the arguments' count and kinds.
    const std::filesystem::path& destination = call.arguments[0].url()->path;
    if (call.method == S::beginExportMethod)
        delegate->beginExport(destination);
    else if (call.method == S::processingURLMethod)
        delegate->processingURL(destination);
    else if (call.method == S::progressMethod)
        delegate->progress(destination, static_cast<float>(*call.arguments[1].number()));
    else if (call.method == S::exportDidFinishedMethod)
        delegate->exportDidFinished(destination);
    else if (call.method == S::exportDidFailedMethod) {
        const platform::ipc::ErrorValue* error = call.arguments[1].error();
        delegate->exportDidFailed(destination, error ? S::error(*error) : ExportErrorRecord{});
    }
}

} // namespace surfkit
