// The state of one export request, shared by its steps from taking it up to its reply: what was asked, where its
// callbacks and reply go, and the document, project scene and node rules filled in on the way. Each request owns its
// document; nothing of it outlives the reply.
//
// A request is read and checked here, in one place: readExportRequest() takes what came off the connection (the
// options dictionary as the wire reader kept it, which logs what it drops), readRequestOptions() the options the
// service itself acts on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "SurfkitCore/Export/ExportDelegate.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"

namespace lumatex {

struct ExportRequest {
    std::filesystem::path sourceURL;
    std::filesystem::path destinationURL;
    // PBRDocument::PBRPackageDocumentType for a source whose extension is exactly "pbrp", else the flat type.
    std::string documentType;
    surfkit::PBRDocumentFileType fileType = surfkit::PBRDocumentFileType::unknown;
    std::optional<surfkit::ExportUserInfo> userInfo;
    // The callbacks go back over the connection that carried the request.
    std::shared_ptr<surfkit::ExportDelegate> callbacks;
    std::function<void()> reply;

    std::shared_ptr<surfkit::PBRDocument> document;
    std::shared_ptr<surfkit::PBRProjectScene> projectScene;
    std::optional<surfkit::NodeConfig> nodeConfig;
    // The scene options handed to the document: "rootNode", "previewMode", and "nodeConfig" once found.
    surfkit::PBRScene::UserInfo sceneOptions;
};

// Reads a request as it came: both URLs and the options as they are; the format looked up exactly among the raw
// values of the file types ("unknown" included); the document type PBRDocument::PBRPackageDocumentType for a source
// whose extension is exactly "pbrp", else the flat type. A format outside the table gives the failure that refuses
// the request, ExporterError::unsupportedFileFormat of the format, instead. Callbacks and reply are the caller's.
std::variant<ExportRequest, surfkit::ExporterError> readExportRequest(const std::filesystem::path& source,
                                                                      const std::filesystem::path& destination,
                                                                      const std::string& format,
                                                                      std::optional<surfkit::ExportUserInfo> userInfo);

// The options the service acts on, each read in the kind its key takes: "nodeName", "projectScene" and "material"
// as text, "textureSize" as an integer, "imageQuality" as a number (an integer counts). A value of another kind counts
// as absent and is logged; every option, these and the rest, still reaches the exporter as it is.
struct RequestOptions {
    std::optional<std::string> nodeName;
    std::optional<std::string> projectScene;
    std::optional<std::string> material;
    std::optional<std::int64_t> textureSize;
    std::optional<double> imageQuality;
};
RequestOptions readRequestOptions(const std::optional<surfkit::ExportUserInfo>& userInfo);

} // namespace lumatex
