#include "SurfkitCore/Export/ExportServiceInterfaces.h"

#include <stdexcept>

#include "Platform/Foundation/Logger.h"

namespace surfkit {

namespace {

using platform::ipc::ArgumentType;
using platform::ipc::Interface;
using platform::ipc::MethodSignature;
using Kind = platform::ipc::Value::Kind;
using Wire = platform::ipc::Value;
using S = ExportServiceInterfaces;

} // namespace

std::shared_ptr<const Interface> ExportServiceInterfaces::lumatexExportProtocol() {
    static const auto table = std::make_shared<const Interface>(
        "LumatexExportProtocol",
        std::vector<MethodSignature>{{S::exportMethod,
                                      {{Kind::url}, {Kind::url}, {Kind::text}, {Kind::dictionary, true}},
                                      std::vector<ArgumentType>{}}});
    return table;
}

std::shared_ptr<const Interface> ExportServiceInterfaces::exportDelegate() {
    static const auto table = std::make_shared<const Interface>(
        "ExportDelegate", std::vector<MethodSignature>{
                              {S::beginExportMethod, {{Kind::url}}, std::nullopt},
                              {S::processingURLMethod, {{Kind::url}}, std::nullopt},
                              {S::progressMethod, {{Kind::url}, {Kind::number}}, std::nullopt},
                              {S::exportDidFinishedMethod, {{Kind::url}}, std::nullopt},
                              {S::exportDidFailedMethod, {{Kind::url}, {Kind::error, true}}, std::nullopt},
                          });
    return table;
}

Wire ExportServiceInterfaces::wireOptions(const std::optional<ExportUserInfo>& userInfo) {
    if (!userInfo) return Wire();
    Wire::Dictionary entries;
    for (const auto& [key, value] : *userInfo) {
        if (const auto* flag = value.get<bool>())
            entries.emplace(key, Wire(*flag));
        else if (const auto* integer = value.get<std::int64_t>())
            entries.emplace(key, Wire(*integer));
        else if (const auto* number = value.get<double>())
            entries.emplace(key, Wire(*number));
        else if (const auto* text = value.text())
            entries.emplace(key, Wire(*text));
        else
            throw std::invalid_argument("the export option \"" + key + "\" has no wire form");
    }
    return Wire(std::move(entries));
}

std::optional<ExportUserInfo> ExportServiceInterfaces::options(const Wire& wire) {
    const Wire::Dictionary* entries = wire.dictionary();
    if (!entries) return std::nullopt;
    ExportUserInfo userInfo;
    for (const auto& [key, value] : *entries) {
        if (const bool* flag = value.flag())
            userInfo.emplace(key, *flag);
        else if (const std::int64_t* integer = value.integer())
            userInfo.emplace(key, *integer);
        else if (const double* number = value.number())
            userInfo.emplace(key, *number);
        else if (const std::string* text = value.text())
            userInfo.emplace(key, *text);
        else
            platform::foundation::logWarning("ExportService",
                                             "The export option \"" + key + "\" is dropped: no option holds its kind.");
    }
    return userInfo;
}

platform::ipc::ErrorValue ExportServiceInterfaces::wireError(const ExportErrorRecord& error) {
    return {error.domain, error.code, error.localizedDescription, error.localizedFailureReason};
}

ExportErrorRecord ExportServiceInterfaces::error(const platform::ipc::ErrorValue& wire) {
    return {wire.domain, static_cast<int>(wire.code), wire.description, wire.failureReason};
}

} // namespace surfkit
