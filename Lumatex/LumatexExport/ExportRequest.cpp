#include "Lumatex/LumatexExport/ExportRequest.h"

#include "Platform/Foundation/Logger.h"

namespace lumatex {

namespace {

using surfkit::ExportUserInfoKey;
namespace scn = platform::scene;

constexpr const char* logCategory = "ExportService";

// The option, when it is given in the kind read; an option of another kind is logged as ignored.
template <class Kind>
std::optional<Kind> read(const std::optional<surfkit::ExportUserInfo>& userInfo, ExportUserInfoKey key,
                         const char* kindName) {
    const scn::Value* value = surfkit::option(userInfo, key);
    if (!value) return std::nullopt;
    if (const Kind* given = value->get<Kind>()) return *given;
    if constexpr (std::is_same_v<Kind, double>)
        if (const auto* integer = value->get<std::int64_t>()) return static_cast<double>(*integer);
    platform::foundation::logWarning(logCategory, "The export option \"" + surfkit::rawValue(key) +
                                                      "\" is ignored: it is not " + kindName + ".");
    return std::nullopt;
}

} // namespace

std::variant<ExportRequest, surfkit::ExporterError> readExportRequest(const std::filesystem::path& source,
                                                                      const std::filesystem::path& destination,
                                                                      const std::string& format,
                                                                      std::optional<surfkit::ExportUserInfo> userInfo) {
    const auto fileType = surfkit::fromRawValue<surfkit::PBRDocumentFileType>(format);
    if (!fileType) return surfkit::ExporterError::unsupportedFileFormat(format);
    ExportRequest request;
    request.sourceURL = source;
    request.destinationURL = destination;
    request.fileType = *fileType;
    request.userInfo = std::move(userInfo);
    request.documentType = source.extension() == ".pbrp" ? surfkit::PBRDocument::PBRPackageDocumentType
                                                         : surfkit::PBRDocument::PBRDocumentType;
    return request;
}

RequestOptions readRequestOptions(const std::optional<surfkit::ExportUserInfo>& userInfo) {
    RequestOptions options;
    options.nodeName = read<std::string>(userInfo, ExportUserInfoKey::nodeName, "text");
    options.projectScene = read<std::string>(userInfo, ExportUserInfoKey::projectScene, "text");
    options.material = read<std::string>(userInfo, ExportUserInfoKey::material, "text");
    options.textureSize = read<std::int64_t>(userInfo, ExportUserInfoKey::textureSize, "an integer");
    options.imageQuality = read<double>(userInfo, ExportUserInfoKey::imageQuality, "a number");
    return options;
}

} // namespace lumatex
